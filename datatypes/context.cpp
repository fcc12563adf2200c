// Contexts: word lists and value slots, lookup and binding of words, the global context
// and the root block.
#include "datatypes/context.hpp"

#include <algorithm>

#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/series.hpp"

namespace tav::context {


namespace {

// The hook that `set_change_notifier` installs. While it is null, `set_slow` writes object fields
// without calling any hook.
change_notifier notify_change = nullptr;
// Incremented by each call to `init_global`. `global_generation` returns it, so a different count
// means the global context was remade.
uint32_t globals_made = 0;


// A context flagged `stack_values` keeps its values on the argument stack, not in a values series.
// Several functions below branch on this flag.
bool frame_p(const cell& context) { return (context.header & cell_flag::stack_values) != 0; }

// For a frame, the word count serves as the length, since its stack slots are laid out one per
// word. Otherwise the length is the values series' count, or 0 while the context has no series.
uint32_t values_length(node_id context) {
  const cell& record = *cell_of(context);
  if (frame_p(record)) return word_count(context);
  return record.payload2 ? buffer_of(record.payload2)->count() : 0;
}

// Frames get nothing appended, because their slot count is fixed by their words. For any other
// context a values series must already exist.
void append_value(node_id context, const cell& value) {
  const cell& record = *cell_of(context);
  if (frame_p(record)) return;
  cell copy = value;  // the value may live in the buffer that grows
  *alloc_tail(buffer_of(record.payload2)) = copy;
}

// The slot of the word found at `position` of the word list: its own index, which for a
// global word added for a case variant is the slot of that variant.
int32_t slot_at(node_id context, int32_t position) {
  return word::index_of(*word_at(context, static_cast<uint32_t>(position)));
}

// The block of word cells of a word list. The list's record is read in place: this is on the
// path of every word access.
series_buffer* words_of(const cell& record) {
  return buffer_of(reinterpret_cast<const hashtable::record*>(buffer_of(record.payload1)->head())->block);
}

// The word's cached index when the word list holds the word's symbol (or a case variant)
// there, else -1. A cached index is never trusted alone: the word may belong elsewhere.
int32_t cached_slot(const cell& word, const cell& record) {
  // Yields -1 when the word carries no index.
  int32_t index = word::index_of(word);
  if (index < 0) return -1;
  series_buffer* words = words_of(record);
  // An index taken from a longer word list would otherwise read past this list's block.
  if (static_cast<uint32_t>(index) >= words->count()) return -1;
  uint32_t stored = word::symbol_of(words->cells()[index]);
  // Example: a word `Foo` with cached index 3 is accepted when the list holds `foo` at 3, because
  // `same_p` matches case variants.
  return symbol::same_p(stored, word::symbol_of(word)) ? index : -1;
}

// The slot a word names in the context: the cached index when it holds, else the slot found
// by looking the symbol up, else -1.
int32_t checked_slot(const cell& word, node_id context) {
  // The fast path succeeds when the word was bound to this context earlier or to a copy of its
  // word list.
  int32_t slot = cached_slot(word, *cell_of(context));
  if (slot >= 0) return slot;
  // A case-insensitive lookup. `slot_at` then turns the list position into the value slot.
  int32_t position = find_word(context, word::symbol_of(word), true);
  return position < 0 ? -1 : slot_at(context, position);
}

// A values block shorter than the slot (values not yet written by their creator) is
// extended with unset cells, so that a write never lands past its tail.
void reach_slot(node_id context, int32_t slot) {
  // A frame's slots are already there on the stack, so there is nothing to extend.
  if (frame_p(*cell_of(context))) return;
  while (values_length(context) <= static_cast<uint32_t>(slot)) append_value(context, unset_cell);
}

// Interned on each call, not cached.
uint32_t self_symbol() { return symbol::make("self"); }

// These are the types whose cells carry a series in payload2 and a head in payload1, so
// `bind_block` descends into them.
bool block_like_p(uint8_t type) {
  switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH: return true;
    default: return false;
  }
}

// One bit per case-folded symbol of a small context: a word whose bit is clear is none of its
// words, and is passed over without probing the context's word table (most words of a body are
// not in its function's context). A large context would set every bit and is not filtered.
constexpr uint32_t filtered_words_max = 40;
constexpr uint64_t unfiltered = ~uint64_t{0};

uint64_t filter_bit(uint32_t symbol) {
  // A multiplicative hash of the resolved symbol. Shifting right by 58 keeps the top six bits,
  // which picks one of 64 filter bits. Case variants resolve alike and so share a bit.
  return uint64_t{1} << ((symbol::resolve(symbol) * 0x9E3779B97F4A7C15ull) >> 58);
}

uint64_t words_filter(node_id context) {
  // Above 40 words so many of the 64 bits would be set that the filter would reject little, so no
  // filter is built.
  const uint32_t count = word_count(context);
  if (count > filtered_words_max) return unfiltered;
  uint64_t bits = 0;
  for (uint32_t i = 0; i < count; ++i) bits |= filter_bit(word::symbol_of(*word_at(context, i)));
  return bits;
}

bool may_hold_p(uint64_t filter, const cell& word) {
  // Two symbols can share a bit. A false match only costs the lookup in `bind_word`, while a clear
  // bit never drops a word of the context.
  return filter == unfiltered || (filter & filter_bit(word::symbol_of(word)));
}

void bind_block(node_id series, uint32_t head, node_id context, uint32_t self, uint64_t filter) {
  // A null series, or one already on the cycle stack, is skipped. This keeps a block that contains
  // itself from recursing without end.
  if (!series || cycles::find(series)) return;
  // The guard keeps the series marked as being walked until this call returns.
  cycles::guard walking(series);
  uint32_t count = buffer_of(series)->count();
  for (uint32_t i = head; i < count; ++i) {
    // The buffer is fetched again on each pass rather than held across the recursive calls.
    cell& value = buffer_of(series)->cells()[i];
    uint8_t type = value.type();
    if (block_like_p(type)) {
      // Nested blocks and paths are bound from their own head (payload1), not from their start.
      bind_block(value.payload2, value.payload1, context, self, filter);
    } else if (type >= TYPE_WORD && type <= TYPE_REFINEMENT) {
      // With self handling, a plain word `self` gets the context but no slot. `get_in` then
      // returns the context's self cell for it.
      if (type == TYPE_WORD && self && word::symbol_of(value) == self) {
        value.payload1 = context;
        value.payload3 = word::unresolved;
      } else if (may_hold_p(filter, value)) {
        // A word absent from the context keeps whatever binding it had before.
        bind_word(context, value);
      }
    }
  }
}

}  // namespace

int32_t word_slot(const cell& word, node_id context) { return checked_slot(word, context); }

void init_global() {
  ++globals_made;
  cell& root = runtime_roots::root_;
  // On a repeated call the existing root block is kept, along with its collector registration. It
  // is only emptied, by moving its tail back to its offset.
  if (root.payload2) {
    series_buffer* kept = buffer_of(root.payload2);
    kept->tail = kept->offset;
  } else {
    // Both roots are registered before anything is allocated into them, and only on the first
    // call.
    collector::add_root(&root);
    collector::add_root(&runtime_roots::global_);
    root = cell{TYPE_BLOCK, 0, alloc_fixed_series(root_capacity, sizeof(cell), 0), 0};
  }
  // The old global context is dropped before the new one is made.
  runtime_roots::global_ = 0;
  // The global context holds its values in a series, not on the stack, and is not flagged as an
  // object context.
  runtime_roots::global_ = create(global_capacity, false, false, 0, kind_global);
}

uint32_t global_generation() { return globals_made; }

node_id word_list(node_id context) { return word_list_of(*cell_of(context)); }

// The word cells sit in the block of the word list's hash table record.
node_id words_block(node_id context) { return hashtable::record_of(word_list(context)).block; }

uint32_t word_count(node_id context) { return buffer_of(words_block(context))->count(); }

cell* word_at(node_id context, uint32_t index) { return buffer_of(words_block(context))->cells() + index; }

cell* values(node_id context) {
  const cell& record = *cell_of(context);
  // For a frame, payload2 holds the stack index plus one, and 0 means the function is not running.
  // Example: payload2 = 5 gives `stack::bottom() + 4`.
  if (frame_p(record)) return record.payload2 ? stack::bottom() + (record.payload2 - 1) : nullptr;
  return record.payload2 ? buffer_of(record.payload2)->cells() : nullptr;
}

// The index is not checked against the values length. Null comes back only when the context has no
// values at all.
cell* value_at(node_id context, uint32_t index) {
  cell* first = values(context);
  return first ? first + index : nullptr;
}

node_id create(uint32_t size, bool frame, bool flag, node_id source, uint32_t kind) {
  // Even an empty context gets room for one word and one value.
  if (size == 0) size = 1;
  // A context series has two cells: index 0 is the context! cell and index 1 is `self`.
  node_id context = alloc_unset_cells(2);
  // The tail is moved past both cells so the series counts them.
  buffer_of(context)->tail = buffer_of(context)->offset + 2 * sizeof(cell);
  // A frame gets no values series. `make` and `clone` set the series' length afterwards, and
  // otherwise it grows through `append_value`.
  node_id value_block = frame ? 0 : alloc_unset_cells(size);
  // With a source, its word list is copied, so the new context starts with the same words in the
  // same positions.
  node_id words = source ? hashtable::copy(word_list(source)) : hashtable::create(size, 0, hashtable::symbol_kind);
  // The kind occupies the header bits from `kind_shift` (11) upward, and `kind_of` reads them back
  // the same way.
  uint32_t header = TYPE_CONTEXT | (kind << kind_shift);
  if (frame) header |= cell_flag::stack_values;
  if (flag) header |= cell_flag::object_context;
  *cell_of(context) = cell{header, words, value_block, 0};
  return context;
}

node_id make(const cell& spec, bool frame, bool flag, uint32_t kind) {
  auto word_type_p = [](uint8_t type) {
    return type == TYPE_WORD || type == TYPE_GET_WORD || type == TYPE_LIT_WORD || type == TYPE_REFINEMENT;
  };
  // Only word, get-word, lit-word and refinement entries count; set-words do not. Example: a spec
  // of `a 'b /c 1` gives 3.
  uint32_t met = 0;
  series_buffer* spec_buffer = buffer_of(spec.payload2);
  for (uint32_t i = spec.payload1; i < spec_buffer->count(); ++i)
    if (word_type_p(spec_buffer->cells()[i].type())) ++met;
  node_id context = create(met, frame, flag, 0, kind);
  for (uint32_t i = spec.payload1; i < buffer_of(spec.payload2)->count(); ++i) {
    const cell value = buffer_of(spec.payload2)->cells()[i];
    if (!word_type_p(value.type())) continue;
    int32_t added;
    // Adding case-insensitively means a repeated word or a case variant shares one entry.
    find_or_add(context, word::symbol_of(value), true, added);
  }
  if (!frame) {
    series_buffer* value_block = buffer_of(cell_of(context)->payload2);
    // The values series takes `met` cells at once, so every slot can be read by index right away.
    value_block->tail = value_block->offset + met * sizeof(cell);
  }
  return context;
}

node_id clone(cell& owner, uint32_t kind) {
  node_id source = owner.payload1;
  uint32_t count = word_count(source);
  const cell& record = *cell_of(source);
  // The copy keeps the source's frame and object flags and copies its word list.
  node_id copy = create(count, frame_p(record), (record.header & cell_flag::object_context) != 0, source, kind);
  // Each copied word cell is bound to the new context rather than to the source.
  for (uint32_t i = 0; i < count; ++i) word_at(copy, i)->payload1 = copy;
  // Values written by index stay reachable: the block has its full length from the start.
  if (!frame_p(*cell_of(copy))) {
    series_buffer* value_block = buffer_of(cell_of(copy)->payload2);
    value_block->tail = value_block->offset + count * sizeof(cell);
  }
  // From here on the owner refers to the copy. The source's values are not carried over.
  owner.payload1 = copy;
  return copy;
}

int32_t find_word(node_id context, uint32_t symbol, bool case_insensitive) {
  return hashtable::find_symbol(word_list(context), symbol, case_insensitive, 0, nullptr);
}

// When the symbol is absent, the table adds it (given the context) and reports the new word's
// index through `index`. A negative return means it was added.
int32_t find_or_add(node_id context, uint32_t symbol, bool case_insensitive, int32_t& index) {
  return hashtable::find_symbol(word_list(context), symbol, case_insensitive, context, &index);
}

int32_t add_word(node_id context, const cell& word) {
  int32_t index;
  int32_t found = find_or_add(context, word::symbol_of(word), true, index);
  // An existing word yields its slot, which for a case variant can differ from its position.
  if (found >= 0) return slot_at(context, found);
  // Appending a value for each new word keeps the values series in step with the word list.
  append_value(context, unset_cell);
  return index;
}

cell* add_with(node_id context, const cell& word, const cell& value) {
  int32_t index;
  // Returns null and writes nothing when the word is already present.
  if (find_or_add(context, word::symbol_of(word), true, index) >= 0) return nullptr;
  append_value(context, value);
  return value_at(context, static_cast<uint32_t>(index));
}

cell* put(node_id context, const cell& word, const cell& value) {
  int32_t index;
  int32_t found = find_or_add(context, word::symbol_of(word), true, index);
  // An existing word is overwritten in place. For a frame whose function is not running, the slot
  // is null and nothing is written.
  if (found >= 0) {
    cell* slot = value_at(context, static_cast<uint32_t>(slot_at(context, found)));
    if (slot) *slot = value;
    return slot;
  }
  append_value(context, value);
  return value_at(context, static_cast<uint32_t>(index));
}

cell* add_global(uint32_t symbol, bool case_insensitive, bool fresh_copy) {
  // A spelling added for a case variant shares the variant's slot; find it before adding.
  int32_t match = -1;
  // Only for a case-sensitive add of a symbol that has a case alias.
  if (!case_insensitive && symbol::get_alias(symbol) > 0) {
    int32_t position = find_word(global(), symbol, true);
    if (position >= 0) match = slot_at(global(), position);
  }
  int32_t index;
  int32_t found = find_or_add(global(), symbol, case_insensitive, index);
  if (found >= 0) {
    cell* word = word_at(global(), static_cast<uint32_t>(found));
    // The stored word is returned unless the caller wants a case-insensitive match under its own
    // spelling and the stored spelling differs.
    if (!(case_insensitive && fresh_copy && word::symbol_of(*word) != symbol)) return word;
    // The copy carries the requested symbol and is kept in the root block, so the collector still
    // reaches it. The word list is unchanged.
    cell copy = *word;
    copy.payload2 = symbol;
    cell* kept = alloc_block_tail(root());
    *kept = copy;
    return kept;
  }
  // The new spelling takes the slot of its variant. A value is still appended, so the values
  // series stays as long as the word list.
  if (match >= 0) word_at(global(), static_cast<uint32_t>(index))->payload3 = static_cast<uint32_t>(match);
  append_value(global(), unset_cell);
  return word_at(global(), static_cast<uint32_t>(index));
}

cell* find_value(node_id context, uint32_t symbol) {
  // A frame is never searched: the lookup goes to the global context instead.
  if (frame_p(*cell_of(context))) context = global();
  int32_t position = find_word(context, symbol, true);
  if (position < 0) return nullptr;
  return value_at(context, static_cast<uint32_t>(slot_at(context, position)));
}

cell* get_in(const cell& word, node_id context) {
  // A word with no slot is an error unless it is a `self` that `bind_block` attached to a context.
  if (word::index_of(word) == -1) [[unlikely]] {
    if (word::symbol_of(word) == self_symbol() && word.payload1) return self_of(word.payload1);
    fire(error_id::script_no_value, word);
  }
  if (!context) [[unlikely]] fire(error_id::script_not_defined, word);
  const cell& record = *cell_of(context);
  uint32_t length;
  cell* first;
  // This repeats `values` and `values_length` inline, since every word read takes this path.
  if (frame_p(record)) {
    first = record.payload2 ? stack::bottom() + (record.payload2 - 1) : nullptr;
    length = word_count(context);
  } else {
    series_buffer* value_block = record.payload2 ? buffer_of(record.payload2) : nullptr;
    first = value_block ? value_block->cells() : nullptr;
    length = value_block ? value_block->count() : 0;
  }
  // A frame whose function is not running has no values to read.
  if (!first) [[unlikely]] fire(error_id::script_not_in_context, word);
  int32_t slot = cached_slot(word, record);
  if (slot < 0) [[unlikely]] slot = checked_slot(word, context);
  // A slot past the values series' length has not been written yet. Example: 3 words but 2 values
  // written, so slot 2 fires `script_no_value`.
  if (slot < 0 || static_cast<uint32_t>(slot) >= length) [[unlikely]] fire(error_id::script_no_value, word);
  return first + slot;
}

cell* get(const cell& word) { return get_in(word, word.payload1); }

namespace {

cell* set_slow(cell& word, const cell& value, node_id context, bool notify) {
  int32_t slot = checked_slot(word, context);
  // Setting a word the context lacks adds it, and its slot gets a value.
  if (slot < 0) slot = add_word(context, word);
  // The slot is cached in the word, so the next `set_in` or `get_in` takes the fast path.
  word.payload3 = static_cast<uint32_t>(slot);
  if (!values(context)) fire(error_id::script_not_defined, word);
  // The values series is filled out with unset cells up to the slot before the write.
  reach_slot(context, slot);
  cell* target = values(context) + slot;
  // Frame slots are written directly, with no field flag and no hook.
  if (frame_p(*cell_of(context))) return &copy_cell(value, *target);
  if (kind_of(context) == kind_object) {
    // Marks the field as written once in an object context.
    word_at(context, static_cast<uint32_t>(slot))->header |= cell_flag::field_set;
    const cell& owner = *self_of(context);
    // The hook runs only when one is installed and the owner's payload3 is nonzero.
    if (notify && notify_change && owner.payload3 != 0) {
      cell* saved_top = stack::top();
      // The old value is parked on the stack while the hook runs. The stack top is restored
      // afterwards, which drops it.
      cell* old_value = stack::push_copy(*target);
      cell new_value = value;
      *value_at(context, static_cast<uint32_t>(slot)) = new_value;
      notify_change(context, word, *old_value, new_value);
      stack::top() = saved_top;
      return value_at(context, static_cast<uint32_t>(slot));
    }
  }
  return &copy_cell(value, *target);
}

}  // namespace

cell* set_in(cell& word, const cell& value, node_id context, bool notify) {
  if (!context) [[unlikely]] fire(error_id::script_not_defined, word);
  const cell& record = *cell_of(context);
  int32_t slot = cached_slot(word, record);
  // The plain case: a global or function-less context, the word at its slot.
  if (slot >= 0 && !frame_p(record) && ((record.header & cell_flag::context_kind_mask) >> kind_shift) != kind_object &&
      record.payload2) {
    series_buffer* value_block = buffer_of(record.payload2);
    if (static_cast<uint32_t>(slot) < value_block->count()) return &copy_cell(value, value_block->cells()[slot]);
  }
  return set_slow(word, value, context, notify);
}

cell* set(cell& word, const cell& value) { return set_in(word, value, word.payload1, true); }

int32_t bind_word(node_id context, cell& word) {
  int32_t position = find_word(context, word::symbol_of(word), true);
  // An absent word is left as it was, and -1 is returned.
  if (position < 0) return -1;
  int32_t slot = slot_at(context, position);
  word.payload1 = context;
  word.payload3 = static_cast<uint32_t>(slot);
  return slot;
}

cell* bind(cell& block, node_id context, bool self_handling) {
  // The filter is computed once per call and shared by the whole recursive walk.
  bind_block(block.payload2, block.payload1, context, self_handling ? self_symbol() : 0, words_filter(context));
  return &block;
}

bool collect_set_words(node_id context, cell& block) {
  uint32_t count = buffer_of(block.payload2)->count();
  // A head past the tail is clamped in the caller's cell itself.
  if (block.payload1 > count) block.payload1 = count;
  uint32_t before = word_count(context);
  for (uint32_t i = block.payload1; i < buffer_of(block.payload2)->count(); ++i) {
    const cell value = buffer_of(block.payload2)->cells()[i];
    // Only set-words are collected. Duplicates and case variants of existing words add nothing.
    if (value.type() == TYPE_SET_WORD) add_word(context, value);
  }
  // True when at least one new word was added.
  return word_count(context) > before;
}

void set_change_notifier(change_notifier notifier) { notify_change = notifier; }

void init() {
  // The context type is registered with an empty action row.
  datatype::register_type(TYPE_CONTEXT, datatype::actions_row{});
}

}  // namespace tav::context
