// Ownership tracking: the owners table, deep binding and unbinding of owned values, and the
// change reports that reach an owner's on-deep-change* handler.
#include "datatypes/ownership.hpp"

#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"

namespace tav::ownership {

namespace {

// The owners table: a hash table of the owners kind keyed by the node of each owned series (an
// object's context node for an object), with three cells per entry: the value as it was bound,
// the owner object! and the word of the owner's field that holds it. A collector root.
node_id table = 0;

constexpr uint32_t initial_entries = 64;
constexpr uint32_t entry_cells = 3;  // the value as bound, the owner, the word

bool ownable_p(uint8_t type) { return any_series_p(type) || type == TYPE_BITSET || type == TYPE_OBJECT; }

bool owner_mark_p(node_id context) { return (context::cell_of(context)->header & cell_flag::owned) != 0; }

void mark_table() {
  if (!table) return;
  hashtable::mark(table, hashtable::marker{collector::mark_node, [](cell* first, cell* last) {
                                             collector::mark_values(first, last);
                                           }});
}

void sweep_table() {
  if (table) hashtable::sweep(table);
}

// Calls visit(field, &word) for each field of the context, each a copy: the visit may move them.
template <class Visit>
void for_each_field(node_id context, Visit visit) {
  for (uint32_t i = 0; i < context::word_count(context); ++i) {
    const cell* slot = context::value_at(context, i);
    if (!slot) break;
    const cell field = *slot;
    const cell field_word = *context::word_at(context, i);
    visit(field, &field_word);
  }
}

// Calls visit(item, nullptr) for each cell of a block from its head, visit(field, &word) for each
// field of an object, once per walk: a value met again inside itself is passed over, and so is
// an object that owns its own fields.
template <class Visit>
void for_each_held(const cell& value, node_id node, Visit visit) {
  if (any_block_p(value.type())) {
    if (cycles::find(node)) return;
    cycles::guard walking(node);
    for (uint32_t i = value.payload1; i < buffer_of(node)->count(); ++i) {
      const cell item = buffer_of(node)->cells()[i];
      visit(item, nullptr);
    }
  } else if (value.type() == TYPE_OBJECT) {
    if (owner_mark_p(node) || cycles::find(node)) return;
    cycles::guard walking(node);
    for_each_field(node, visit);
  }
}

// The owner's context must not take itself as owned, wherever it is met inside its fields.
void bind_deep(const cell& value, const cell& owner, const cell& word) {
  uint8_t type = value.type();
  if (!ownable_p(type)) return;
  node_id node = key_of(value);
  if (!node || (type == TYPE_OBJECT && node == owner.payload1)) return;
  if (!(buffer_of(node)->flags & series_flag::owned)) {
    buffer_of(node)->flags |= series_flag::owned;
    const cell entry[entry_cells] = {value, owner, word};
    hashtable::put_key(table, node, entry);
  }
  for_each_held(value, node, [&](const cell& item, const cell* field_word) {
    bind_deep(item, owner, field_word ? *field_word : word);
  });
}

void unbind_deep(const cell& value) {
  uint8_t type = value.type();
  if (!ownable_p(type)) return;
  node_id node = key_of(value);
  if (!node) return;
  if (buffer_of(node)->flags & series_flag::owned) {
    buffer_of(node)->flags &= ~series_flag::owned;
    if (cell* entry = lookup(node)) {
      for (uint32_t i = 0; i < entry_cells; ++i) entry[i] = unset::value;
      hashtable::delete_key(table, node);
    }
  }
  for_each_held(value, node, [](const cell& item, const cell*) { unbind_deep(item); });
}

}  // namespace

void init() {
  static bool registered = false;
  if (!registered) {
    collector::register_callback(mark_table);
    collector::register_sweep(sweep_table);
    registered = true;
  }
  table = 0;
  table = hashtable::create(initial_entries, 0, hashtable::owners_kind, entry_cells);
}

node_id key_of(const cell& value) {
  uint8_t type = value.type();
  if (!ownable_p(type)) return 0;
  return type == TYPE_OBJECT ? value.payload1 : value.payload2;
}

cell* lookup(node_id node) { return table && node ? hashtable::get_key(table, node) : nullptr; }

const cell* owner_of(const cell& value) {
  if (!detail::flagged_p(value)) return nullptr;
  cell* entry = lookup(key_of(value));
  return entry ? entry + 1 : nullptr;
}

void bind(const cell& value, const cell& owner, const cell& word) {
  const cell kept_owner = owner;
  bind_deep(value, kept_owner, word);
  context::cell_of(kept_owner.payload1)->header |= cell_flag::owned;
}

void bind_spec(const cell& value, const cell& spec_value) {
  const cell spec = spec_value;
  series_buffer* cells = buffer_of(spec.payload2);
  if (cells->count() < spec.payload1 + 2 || cells->cells()[spec.payload1].type() != TYPE_OBJECT ||
      !any_word_p(cells->cells()[spec.payload1 + 1].type()))
    fire(error_id::script_invalid_arg, spec);
  const cell owner = cells->cells()[spec.payload1], word = cells->cells()[spec.payload1 + 1];
  bind(value, owner, word);
}

void unbind(const cell& value) { unbind_deep(value); }

void set_owned_field(const cell& target, const cell& field, const cell& value) {
  if (!any_word_p(field.type()) || symbol::resolve(word::symbol_of(field)) != symbol::resolve(symbols::owned)) return;
  if (value.type() == TYPE_NONE)
    unbind(target);
  else if (value.type() == TYPE_BLOCK)
    bind_spec(target, value);
}

void own_fields(const cell& owner) {
  const cell kept_owner = owner;
  node_id context = kept_owner.payload1;
  context::cell_of(context)->header |= cell_flag::owned;
  cycles::guard walking(context);
  for_each_field(context,
                 [&](const cell& field, const cell* field_word) { bind_deep(field, kept_owner, *field_word); });
}

namespace detail {

bool report(const cell& value, const cell& action, const cell& new_value, int32_t index, int32_t part) {
  cell* entry = lookup(key_of(value));
  if (!entry) return false;
  // The owner cell kept in its context is the one whose handlers are current.
  const cell owner = *context::self_of(entry[1].payload1);
  if (owner.type() != TYPE_OBJECT || object::info_of(owner) == 0) return false;
  const cell word = entry[2];
  const cell target = value, what = action, added = new_value;
  object::fire_on_deep_change(owner, word, target, what, added, index, part);
  return true;
}

bool report_symbol(const cell& value, uint32_t action, const cell& new_value, int32_t index, int32_t part) {
  if (!lookup(key_of(value))) return false;
  cell word;
  word::make_at(word, action);
  return report(value, word, new_value, index, part);
}

}  // namespace detail

}  // namespace tav::ownership
