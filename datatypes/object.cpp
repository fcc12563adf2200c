// object!: class ids, the on-change info and its handlers, making, construct, copying with
// rebinding, set on many fields, path access, the text forms, comparison and reflection.
#include "datatypes/object.hpp"

#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav::object {

namespace {

// Both hooks stay null until set_spec_evaluator or set_function_caller installs them;
// evaluate_spec and call_function raise internal/not-done before then.
spec_evaluator evaluate_spec_hook = nullptr;
function_caller call_function_hook = nullptr;

// next_class_id pre-increments, so the first id handed out is class_counter_start + 1.
uint32_t class_counter = class_counter_start;

// Initial slot capacity of an object made without a prototype.
constexpr uint32_t empty_slots = 4;
constexpr uint32_t info_cells = 2;
// An info entry packs the handler's slot into the high 16 bits of payload2 and its local count
// into the low 16 bits; slot 3 with 2 locals gives (3 << 16) | 2 = 0x30002.
constexpr uint32_t position_shift = 16;
constexpr uint32_t locals_mask = 0xFFFF;

// ---- Fields ---------------------------------------------------------------------------------

uint32_t field_count(node_id context) { return context::word_count(context); }

// Callers below treat a null answer as an unset field.
cell* field_at(node_id context, uint32_t index) { return context::value_at(context, index); }

// The slot of the field named by the symbol (case variants match), or -1.
int32_t find_field(node_id context, uint32_t symbol) {
  // The position indexes the word list; the slot is the index stored in the word found there.
  int32_t position = context::find_word(context, symbol, true);
  return position < 0 ? -1 : word::index_of(*context::word_at(context, static_cast<uint32_t>(position)));
}

uint32_t on_change_symbol() { return word::symbol_of(words::on_change); }
uint32_t on_deep_change_symbol() { return word::symbol_of(words::on_deep_change); }

// True for fields named on-change or on-deep-change; serialize and set_many skip these.
bool handler_word_p(const cell& word) {
  uint32_t name = word::symbol_of(word);
  return symbol::same_p(name, on_change_symbol()) || symbol::same_p(name, on_deep_change_symbol());
}

// Discovery accepts routines as handlers, but fire_on_change and fire_on_deep_change act only on
// function!.
bool callable_p(uint8_t type) { return type == TYPE_FUNCTION || type == TYPE_ROUTINE; }

// Sets a field by slot, marking its word as set.
void store_field(node_id context, uint32_t slot, const cell& value) {
  const cell copy = value;
  *field_at(context, slot) = copy;
  // The field-set flag is what reflect's changed answer reports and what make and modify clear.
  context::word_at(context, slot)->header |= cell_flag::field_set;
}

cell datatype_of(const cell& value) {
  cell type;
  datatype::make_at(type, value.type());
  return type;
}

// The word `part`, as copy/part's refusal names it.
cell part_word() {
  // The refinement is retyped to word! so the error shows a plain word.
  cell word = refinements::part;
  set_type(word, TYPE_WORD);
  return word;
}

// ---- The on-change info ---------------------------------------------------------------------

cell info_entry(node_id context, int32_t slot) {
  // A missing handler gets position no_handler, zero locals and no spec node.
  if (slot < 0) return cell{TYPE_PAIR, 0, no_handler << position_shift, 0};
  const cell handler = *field_at(context, static_cast<uint32_t>(slot));
  node_id spec = function::spec_of(handler);
  auto locals = static_cast<uint32_t>(function::count_locals(spec, 0, false));
  // The spec node is kept in payload3 so handler_locals can notice when the field now holds a
  // different handler.
  return cell{TYPE_PAIR, 0, (static_cast<uint32_t>(slot) << position_shift) | (locals & locals_mask), spec};
}

node_id new_info(const cell& on_change, const cell& on_deep_change) {
  node_id info = alloc_unset_cells(info_cells);
  series_buffer* buffer = buffer_of(info);
  // The tail is set by hand so the series counts both cells as used.
  buffer->tail = buffer->offset + info_cells * static_cast<uint32_t>(sizeof(cell));
  buffer->cells()[on_change_info] = on_change;
  buffer->cells()[on_deep_change_info] = on_deep_change;
  return info;
}

// The handler's local slots; a handler with another spec than the one counted before is
// counted again and the info rewritten.
int32_t handler_locals(node_id info, uint32_t which, const cell& handler) {
  cell& entry = buffer_of(info)->cells()[which];
  node_id spec = function::spec_of(handler);
  // Only the low 16 bits are rewritten, so the handler's slot in the high bits stays as
  // discover_handlers set it.
  if (entry.payload3 != spec) {
    auto locals = static_cast<uint32_t>(function::count_locals(spec, 0, false));
    entry.payload2 = (entry.payload2 & ~locals_mask) | (locals & locals_mask);
    entry.payload3 = spec;
  }
  return static_cast<int32_t>(entry.payload2 & locals_mask);
}

// ---- Copying --------------------------------------------------------------------------------

bool copied_series_p(uint8_t type) {
  // Series types copied by a deep copy without /types, and by extend_from even when shallow.
  switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH:
    case TYPE_STRING:
    case TYPE_FILE:
    case TYPE_URL:
    case TYPE_TAG:
    case TYPE_EMAIL:
    case TYPE_REF: return true;
    default: return false;
  }
}

// The wider set a copy with /types may copy: the series above plus hash, binary, vector, image,
// bitset, object, error and map.
bool copyable_p(uint8_t type) {
  return copied_series_p(type) || type == TYPE_HASH || type == TYPE_BINARY || type == TYPE_VECTOR ||
         type == TYPE_IMAGE || type == TYPE_BITSET || type == TYPE_OBJECT || type == TYPE_ERROR || type == TYPE_MAP;
}

bool in_types_p(const cell& types, uint8_t type) {
  // The /types argument may be a single datatype or a typeset.
  if (types.type() == TYPE_DATATYPE) return types.payload1 == type;
  return typeset::has_type(types, type);
}

// The copy action's answer for the value, made on the stack and left in `value`.
void copy_value(cell& value, bool deep, cell* types) {
  // The copy action writes into a fresh stack cell; the answer is read back and the cell popped,
  // leaving the stack as it was.
  cell* result = stack::push_cell();
  *result = unset::value;
  cell* answer = actions::copy(&value, result, nullptr, deep, types);
  value = *answer;
  stack::pop_cells(1);
}

// The target gets a copy of the object with a new context holding the same values.
void copy_fields(const cell& source, cell& target) {
  // Starting from the source cell keeps its class id, while payload3, the on-change info, is
  // cleared for discover_handlers to rebuild.
  target = source;
  target.payload3 = 0;
  node_id from = source.payload1;
  node_id to = context::clone(target, context::kind_object);
  // Each value is copied into the cloned context, and a null field becomes unset.
  for (uint32_t i = 0; i < field_count(from); ++i) {
    const cell* value = field_at(from, i);
    *field_at(to, i) = value ? *value : unset::value;
  }
  *context::self_of(to) = target;
}

void rebind_functions(node_id context) {
  for (uint32_t i = 0; i < field_count(context); ++i) {
    cell value = *field_at(context, i);
    if (value.type() != TYPE_FUNCTION) continue;
    // Each function's body is copied and bound to this context, so the copy's functions see the
    // copy's fields, not the source's.
    rebind_function(value, context);
    *field_at(context, i) = value;
  }
}

void copy_series_fields(node_id context, bool deep, cell* types) {
  for (uint32_t i = 0; i < field_count(context); ++i) {
    cell value = *field_at(context, i);
    // With /types a field is copied only when its type is in the filter and copyable; without it
    // only the plain series types are.
    bool copied = types ? in_types_p(*types, value.type()) && copyable_p(value.type()) : copied_series_p(value.type());
    if (!copied) continue;
    copy_value(value, deep, types);
    *field_at(context, i) = value;
  }
}

void copy_into(const cell& object, cell& target, bool deep, cell* types) {
  const cell source = object;
  copy_fields(source, target);
  node_id context = target.payload1;
  rebind_functions(context);
  // With /types the source must not already be on the cycle stack, or internal/no-cycle is raised;
  // the guard holds it there while fields are copied.
  if (types) {
    if (cycles::find(source.payload1)) fire(error_id::internal_no_cycle);
    cycles::guard walking(source.payload1);
    copy_series_fields(context, deep, types);
  } else if (deep) {
    copy_series_fields(context, true, nullptr);
  }
}

// Adds the fields of `source` to the object by name with its values, series copied; answers
// whether fields were added. Functions are rebound by the caller once every field is there.
bool extend_from(const cell& object, const cell& source_value) {
  const cell source = source_value;
  node_id context = context_of(object), from = context_of(source);
  uint32_t before = field_count(context);
  for (uint32_t i = 0; i < field_count(from); ++i) {
    const cell word = *context::word_at(from, i);
    cell value = *field_at(from, i);
    // Series values are copied shallowly so the extended object does not share them with the
    // source.
    if (copied_series_p(value.type())) copy_value(value, false, nullptr);
    // put overwrites an existing field of that name or appends a new one.
    context::put(context, word, value);
  }
  // Overwrites don't count: an object with a and b extended from one with b and c goes from 2 to 3
  // fields and answers true.
  return field_count(context) > before;
}

// ---- construct --------------------------------------------------------------------------------

cell constructed_value(const cell& value, bool only) {
  // With only, or for anything but a word!, the spec value is kept as written; none of it is
  // evaluated.
  if (only || value.type() != TYPE_WORD) return value;
  uint32_t name = word::symbol_of(value);
  if (symbol::same_p(name, symbols::true_) || symbol::same_p(name, symbols::yes) || symbol::same_p(name, symbols::on))
    return logic::value_of(true);
  if (symbol::same_p(name, symbols::false_) || symbol::same_p(name, symbols::no) || symbol::same_p(name, symbols::off))
    return logic::value_of(false);
  // A word named none becomes the none value; true/yes/on and false/no/off become logic values,
  // and other words stay words.
  if (symbol::same_p(name, symbols::none)) return none::value;
  return value;
}

// ---- Text forms -------------------------------------------------------------------------------

int32_t append_text(cell& output, const char* text, int32_t limit) {
  text::append_c_string(output, text);
  // The limit drops by the byte length of the appended text.
  return limit - static_cast<int32_t>(std::strlen(text));
}

int32_t new_line(cell& output, int32_t indent, int32_t limit) {
  limit = append_text(output, "\n", limit);
  // Each indent level writes four spaces.
  for (int32_t i = 0; i < indent; ++i) limit = append_text(output, "    ", limit);
  return limit;
}

int32_t write_value(const cell& field_value, cell& output, const mold_options& options, int32_t limit,
                    text_action action) {
  cell value = field_value;
  // A cell with an all-zero header is written as the word unset.
  if (value.header == 0) return append_text(output, "unset", limit);
  // A value cycles::detect reports is not written further.
  if (cycles::detect(value, output.payload2, limit, action)) return limit;
  if (action == text_action::form) return actions::form(&value, &output, options.part, limit);
  // When molding, a word field gets a leading quote so that loading the text back does not
  // evaluate it.
  if (value.type() == TYPE_WORD) limit = append_text(output, "'", limit);
  return actions::mold(&value, &output, options.nested(options.indent), limit);
}

// ---- Comparison -------------------------------------------------------------------------------

bool number_p(uint8_t type) { return type == TYPE_INTEGER || type == TYPE_FLOAT || type == TYPE_PERCENT; }

int32_t sign(int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// The caller has checked that both contexts hold the same number of fields.
int32_t compare_fields(node_id context1, node_id context2, int32_t op) {
  for (uint32_t i = 0; i < field_count(context1); ++i) {
    uint32_t name1 = symbol::resolve(word::symbol_of(*context::word_at(context1, i)));
    uint32_t name2 = symbol::resolve(word::symbol_of(*context::word_at(context2, i)));
    // Names are ordered by resolved symbol id, not alphabetically.
    if (name1 != name2) return name1 < name2 ? -1 : 1;
    cell value1 = *field_at(context1, i), value2 = *field_at(context2, i);
    uint8_t type1 = value1.type(), type2 = value2.type();
    // Any two word kinds, or any two of integer, float and percent, are compared by value; other
    // type pairs order by type code.
    bool alike = type1 == type2 || (any_word_p(type1) && any_word_p(type2)) || (number_p(type1) && number_p(type2));
    if (!alike) return type1 < type2 ? -1 : 1;
    int32_t order = actions::compare_value(&value1, &value2, op);
    // The first field that differs decides.
    if (order != 0) return order;
  }
  return 0;
}

// ---- Path access ------------------------------------------------------------------------------

[[gnu::cold, noreturn]] void path_error(error_id id, const cell* path, const cell& element) {
  fire(id, path ? *path : none::value, element);
}

// What a missing or unset field gives: unset for a get-path at its last element, an error
// otherwise.
cell* missing_field(const cell* path, const cell& element, path_step_options options) {
  // Only a get-path at its last element answers unset; elsewhere a missing field is an error.
  if (options.get && options.last) return unset::shared();
  // At the last element this raises invalid-path, in the middle unset-path.
  path_error(options.last ? error_id::script_invalid_path : error_id::script_unset_path, path, element);
}

// The slot the element names in the context, binding the element to it; -1 when absent.
int32_t element_slot(cell& element, node_id context) {
  // A word already bound to this context whose index is in range and names the same symbol is
  // reused without rebinding.
  if (element.payload1 == context && word::index_of(element) >= 0 &&
      static_cast<uint32_t>(word::index_of(element)) < field_count(context) &&
      symbol::same_p(word::symbol_of(*context::word_at(context, static_cast<uint32_t>(word::index_of(element)))),
                    word::symbol_of(element)))
    return word::index_of(element);
  // A word bound here with index -1 stands for self and names no field.
  if (element.payload1 == context && word::index_of(element) == -1) return -1;  // self
  // Otherwise bind_word binds the element to this context and answers its slot, or -1.
  return context::bind_word(context, element);
}

// ---- Reflection -------------------------------------------------------------------------------

cell new_block(uint32_t capacity) { return cell{TYPE_BLOCK, 0, alloc_cells(capacity ? capacity : 1), 0}; }

void append(const cell& block, const cell& value) {
  const cell copy = value;
  *alloc_block_tail(block) = copy;
}

// The field's word is retyped and bound to this context at its own index.
cell field_word(node_id context, uint32_t index, uint8_t type) {
  cell word = *context::word_at(context, index);
  word.header = type;
  word.payload1 = context;
  word.payload3 = index;
  return word;
}

}  // namespace

uint32_t next_class_id() { return ++class_counter; }

void make_at(cell& target, uint32_t slots) {
  node_id context = context::create(slots, false, true, 0, context::kind_object);
  // The self cell is set so handlers and the change notifier can find the owning object from its
  // context.
  target = make_cell(context, next_class_id(), 0);
  *context::self_of(context) = target;
}

cell* select_word(const cell& object, const cell& word) {
  int32_t slot = find_field(context_of(object), word::symbol_of(word));
  // An absent field answers the shared none value.
  return slot < 0 ? none::shared() : field_at(context_of(object), static_cast<uint32_t>(slot));
}

void fire_on_change(const cell& object_value, const cell& word_value, const cell& old_value, const cell& new_value) {
  const cell object = object_value;
  node_id info = info_of(object);
  if (!info) return;
  uint32_t position = buffer_of(info)->cells()[on_change_info].payload2 >> position_shift;
  // Without info or without an on-change field nothing is called.
  if (position == no_handler) return;
  node_id context = context_of(object);
  const cell handler = *field_at(context, position);
  // A handler field holding anything but a function raises invalid-obj-evt, routines included.
  if (handler.type() != TYPE_FUNCTION) fire(error_id::script_invalid_obj_evt, handler);
  int32_t locals = handler_locals(info, on_change_info, handler);
  cell word = word_value;
  // A word bound elsewhere is rebound here, so the handler gets a word bound to this object.
  if (word.payload1 != context) context::bind_word(context, word);
  // The handler gets the word, then the old value, then the new one.
  const cell arguments[3] = {word, old_value, new_value};
  call_function(handler, words::on_change, arguments, 3, locals);
}

void fire_on_deep_change(const cell& owner_value, const cell& word, const cell& target, const cell& action,
                         const cell& new_value, int32_t index, int32_t part) {
  const cell owner = owner_value;
  node_id info = info_of(owner);
  // Unlike on-change, a missing info here is an error, while a non-function handler below is
  // skipped without one.
  if (!info) fire(error_id::script_invalid_obj_evt, owner);
  uint32_t position = buffer_of(info)->cells()[on_deep_change_info].payload2 >> position_shift;
  if (position == no_handler) return;
  const cell handler = *field_at(context_of(owner), position);
  if (handler.type() != TYPE_FUNCTION) return;
  int32_t locals = handler_locals(info, on_deep_change_info, handler);
  // An unset new value reaches the handler as none, and index and part go as integers.
  const cell added = new_value.type() == TYPE_UNSET ? none::value : new_value;
  const cell arguments[7] = {owner, word, target, action, added, scalar::integer(index), scalar::integer(part)};
  call_function(handler, words::on_deep_change, arguments, 7, locals);
}

void discover_handlers(cell& object) {
  node_id context = context_of(object);
  int32_t on_change = find_field(context, on_change_symbol());
  int32_t on_deep_change = find_field(context, on_deep_change_symbol());
  for (int32_t slot : {on_change, on_deep_change}) {
    if (slot < 0) continue;
    const cell handler = *field_at(context, static_cast<uint32_t>(slot));
    // Every handler field found must hold a function or routine, else bad-field-set names the
    // field and the value's type.
    if (!callable_p(handler.type()))
      fire(error_id::script_bad_field_set, field_word(context, static_cast<uint32_t>(slot), TYPE_WORD),
           datatype_of(handler));
  }
  // The info is rebuilt from scratch, and only when at least one handler field exists.
  object.payload3 = 0;
  if (on_change >= 0 || on_deep_change >= 0)
    object.payload3 = new_info(info_entry(context, on_change), info_entry(context, on_deep_change));
  *context::self_of(context) = object;
  // Objects with an on-deep-change handler take ownership of their fields.
  if (on_deep_change >= 0) ownership::own_fields(object);
}

int32_t serialize(const cell& object_value, cell& output, const mold_options& options, int32_t limit,
                  text_action action) {
  const cell object = object_value;
  node_id context = context_of(object);
  cycles::guard walking(context);
  bool first = true;
  // Writing stops once the limit falls to zero or below, even mid-object.
  for (uint32_t i = 0; i < field_count(context) && limit > 0; ++i) {
    cell word = *context::word_at(context, i);
    // Handler fields are left out unless options.all is set.
    if (!options.all && handler_word_p(word)) continue;
    if (options.flat) {
      if (!first) limit = append_text(output, " ", limit);
    } else if (!first || (action == text_action::mold && !options.only)) {
      limit = new_line(output, options.indent, limit);
    } else {
      for (int32_t k = 0; k < options.indent; ++k) limit = append_text(output, "    ", limit);
    }
    first = false;
    // The word is written as a plain word followed by ": ".
    word.header = TYPE_WORD;
    limit = actions::form(&word, &output, options.part, limit);
    limit = append_text(output, ": ", limit);
    const cell* value = field_at(context, i);
    limit = write_value(value ? *value : unset::value, output, options, limit, action);
  }
  return limit;
}

void set_many(const cell& object_value, const cell& value_given, bool any, bool only, bool some) {
  const cell object = object_value, source = value_given;
  node_id context = context_of(object);
  bool from_block = !only && source.type() == TYPE_BLOCK;
  bool from_object = !only && source.type() == TYPE_OBJECT;
  // The value for field i, or null when an object source lacks the field.
  auto value_for = [&](uint32_t i) -> const cell* {
    if (from_block) {
      uint32_t at = source.payload1 + i;
      return at < buffer_of(source.payload2)->count() ? buffer_of(source.payload2)->cells() + at : none::shared();
    }
    if (from_object) {
      int32_t slot = find_field(context_of(source), word::symbol_of(*context::word_at(context, i)));
      return slot < 0 ? nullptr : field_at(context_of(source), static_cast<uint32_t>(slot));
    }
    return &source;
  };
  // Without any, only or some, an unset value raises need-value before any field has changed.
  if (!any && !only && !some) {
    for (uint32_t i = 0; i < field_count(context); ++i) {
      const cell* value = value_for(i);
      if (value && value->type() == TYPE_UNSET)
        fire(error_id::script_need_value, field_word(context, i, TYPE_WORD));
    }
  }
  // Objects with events skip their handler fields and report each change to on-change.
  bool notify = info_of(object) != 0;
  for (uint32_t i = 0; i < field_count(context); ++i) {
    const cell word = field_word(context, i, TYPE_WORD);
    if (notify && handler_word_p(word)) continue;
    const cell* found = value_for(i);
    // With some, none values leave their field unchanged, as do fields an object source lacks.
    if (!found || (some && found->type() == TYPE_NONE)) continue;
    const cell value = *found;
    if (!notify) {
      store_field(context, i, value);
      continue;
    }
    // The old value is kept on the stack until the handler has run, then popped.
    cell* old_value = stack::push_copy(*field_at(context, i));
    store_field(context, i, value);
    fire_on_change(object, word, *old_value, value);
    stack::pop_cells(1);
  }
}

cell* construct(const cell& spec_value, const cell* prototype, bool only) {
  const cell spec = spec_value;
  cell* result = stack::push_cell();
  *result = unset::value;
  if (prototype) {
    const cell source = *prototype;
    copy_fields(source, *result);
  } else {
    make_at(*result, empty_slots);
  }
  node_id context = context_of(*result);
  uint32_t before = field_count(context);
  uint32_t tail = buffer_of(spec.payload2)->count();
  // Each set-word in the spec from its index becomes a field.
  for (uint32_t i = spec.payload1; i < tail; ++i) {
    const cell word = buffer_of(spec.payload2)->cells()[i];
    if (word.type() != TYPE_SET_WORD) continue;
    uint32_t next = i + 1;
    while (next < tail && buffer_of(spec.payload2)->cells()[next].type() == TYPE_SET_WORD) ++next;
    const cell value = next < tail ? constructed_value(buffer_of(spec.payload2)->cells()[next], only) : none::value;
    context::put(context, word, value);
  }
  if (prototype) {
    rebind_functions(context);
    // A copy of a prototype gets a new class id only when the spec added fields.
    if (field_count(context) > before) result->payload2 = next_class_id();
  }
  discover_handlers(*result);
  return result;
}

cell* copy_object(const cell& object, bool deep, const cell* types) {
  const cell source = object;
  cell filter = types ? *types : unset::value;
  cell* result = stack::push_cell();
  *result = unset::value;
  copy_into(source, *result, deep, types ? &filter : nullptr);
  discover_handlers(*result);
  return result;
}

// Answers a new function with the same spec and trace flags whose body is a deep copy bound to the
// context; a body that is not a block raises bad-func-def.
void rebind_function(cell& function_value, node_id context) {
  const cell function = function_value;
  const cell body = *function::more_cell(function, function::more_body);
  if (body.type() != TYPE_BLOCK) fire(error_id::script_bad_func_def, function);
  cell copy = function::copy_deep(body);
  context::bind(copy, context, true);
  const cell spec{TYPE_BLOCK, 0, function::spec_of(function), 0};
  uint32_t flags = function.header & (function::flag_trace | function::flag_no_trace);
  function::push(spec, copy, 0, flags);
  // function::push leaves the new function on the stack; it is read from there and popped.
  function_value = *(stack::top() - 1);
  stack::pop_cells(1);
}

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell* prototype, cell* spec_value, int32_t) {
  const cell spec = *spec_value;
  bool from_prototype = prototype->type() == TYPE_OBJECT;
  cell* result = stack::push_cell();
  *result = unset::value;
  if (from_prototype) {
    const cell source = *prototype;
    copy_fields(source, *result);
  } else {
    make_at(*result, empty_slots);
  }
  node_id context = context_of(*result);
  if (spec.type() == TYPE_OBJECT) {
    // An object spec extends the result by name; a prototype copy gets a new class id only when
    // fields were added.
    if (extend_from(*result, spec) && from_prototype) result->payload2 = next_class_id();
    rebind_functions(context);
  } else if (spec.type() == TYPE_BLOCK) {
    cell block = spec;
    // Set-words in the block become fields before binding, so the evaluated body can refer to all
    // of them.
    bool added = context::collect_set_words(context, block);
    if (from_prototype) {
      rebind_functions(context);
      if (added) result->payload2 = next_class_id();
    }
    *context::self_of(context) = *result;
    context::bind(block, context, true);
    // An empty block, its index at or past the tail, is not evaluated.
    if (block.payload1 < buffer_of(block.payload2)->count()) {
      evaluate_spec(block);
    }
    for (uint32_t i = 0; i < field_count(context); ++i) {
      // Field-set flags from evaluating the spec are cleared, so changed reports only later sets;
      // new-line marks on values are cleared too.
      context::word_at(context, i)->header &= ~cell_flag::field_set;
      if (cell* value = field_at(context, i)) clear_new_line(*value);
    }
  } else {
    cell type;
    datatype::make_at(type, TYPE_OBJECT);
    // Any spec but an object or block raises malconstruct.
    fire(error_id::syntax_malconstruct, type, spec);
  }
  discover_handlers(*result);
  return result;
}

cell* reflect(cell* value, int32_t field) {
  const cell object = *value;
  node_id context = context_of(object);
  // The field argument is a symbol id naming the reflector.
  auto name = static_cast<uint32_t>(field);
  uint32_t count = field_count(context);
  cell answer;
  if (symbol::same_p(name, word::symbol_of(words::changed))) {
    answer = new_block(count);
    for (uint32_t i = 0; i < count; ++i)
      if (context::word_at(context, i)->header & cell_flag::field_set) append(answer, field_word(context, i, TYPE_WORD));
  } else if (symbol::same_p(name, symbols::class_)) {
    answer = scalar::integer(static_cast<int32_t>(class_of(object)));
  } else if (symbol::same_p(name, symbols::words)) {
    answer = new_block(count);
    for (uint32_t i = 0; i < count; ++i) append(answer, field_word(context, i, TYPE_WORD));
  } else if (symbol::same_p(name, symbols::values)) {
    // values answers a block over the context's own value series rather than a copy.
    answer = cell{TYPE_BLOCK, 0, context::cell_of(context)->payload2, 0};
  } else if (symbol::same_p(name, symbols::body)) {
    answer = new_block(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
      // body pairs a set-word starting a new line with its value; word and path values become lit
      // forms so loading the body back does not evaluate them.
      cell word = field_word(context, i, TYPE_SET_WORD);
      word.header |= cell_flag::new_line;
      append(answer, word);
      cell field = *field_at(context, i);
      clear_new_line(field);
      if (field.type() == TYPE_WORD) set_type(field, TYPE_LIT_WORD);
      if (field.type() == TYPE_PATH) set_type(field, TYPE_LIT_PATH);
      append(answer, field);
    }
  } else if (symbol::same_p(name, symbols::owner)) {
    // owner reports the context's owned flag, and events? whether the object has on-change info.
    answer = logic::value_of((context::cell_of(context)->header & cell_flag::owned) != 0);
  } else if (symbol::same_p(name, symbols::events_p)) {
    answer = logic::value_of(info_of(object) != 0);
  } else {
    fire(error_id::internal_not_done);
  }
  return stack::set_last(answer);
}

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  return serialize(*value, *buffer, {.part = part}, limit, text_action::form);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  if (cycles::detect(*value, buffer->payload2, limit, text_action::mold)) return limit;
  // With only, neither the opening text nor the closing bracket is written.
  if (!options.only) limit = append_text(*buffer, "make object! [", limit);
  mold_options fields = options;
  // Fields are indented one level deeper than the brackets.
  fields.indent = options.indent + 1;
  limit = serialize(*value, *buffer, fields, limit, text_action::mold);
  if (options.only) return limit;
  // A flat mold closes on the same line.
  if (!options.flat) limit = new_line(*buffer, options.indent, limit);
  return append_text(*buffer, "]", limit);
}

cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                path_step_options options) {
  // Path elements into an object must be plain words, else invalid-path.
  if (!plain_word_p(element->type())) path_error(error_id::script_invalid_path, path, *element);
  const cell object = *parent;
  node_id context = context_of(object);
  int32_t slot = element_slot(*element, context);
  if (value) {
    // Setting a field the object lacks raises invalid-path; no field is added.
    if (slot < 0) path_error(error_id::script_invalid_path, path, *element);
    const cell new_value = *value;
    cell word = *element;
    // Without events the set answers whatever set_in answers; with events the old value is held on
    // the stack, on-change runs, and the field's slot is answered.
    if (!info_of(object)) return context::set_in(word, new_value, context, false);
    cell* old_value = stack::push_copy(*field_at(context, static_cast<uint32_t>(slot)));
    context::set_in(word, new_value, context, false);
    fire_on_change(object, word, *old_value, new_value);
    stack::pop_cells(1);
    return field_at(context, static_cast<uint32_t>(slot));
  }
  if (slot < 0) return missing_field(path, *element, options);
  cell* found = field_at(context, static_cast<uint32_t>(slot));
  // Reading an absent field or an unset one goes through missing_field.
  if (found->type() == TYPE_UNSET) return missing_field(path, *element, options);
  return found;
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != value1->type()) return actions::not_comparable;
  node_id context1 = context_of(*value1), context2 = context_of(*value2);
  // The same context is equal; for the same op nothing else is.
  if (context1 == context2) return 0;
  if (op == actions::op::same) return -1;
  bool inside1 = cycles::find(context1), inside2 = cycles::find(context2);
  // If either context is already being walked, two contexts both on the cycle stack compare equal,
  // and otherwise the result is -1.
  if (inside1 || inside2) return inside1 && inside2 ? 0 : -1;
  uint32_t count1 = field_count(context1), count2 = field_count(context2);
  // Different field counts decide first: 3 fields against 5 gives sign(-2) = -1.
  if (count1 != count2) return sign(int64_t{count1} - count2);
  // Both contexts stay on the cycle stack while their fields are compared.
  cycles::guard walking1(context1);
  cycles::guard walking2(context2);
  return compare_fields(context1, context2, op);
}

cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types) {
  // copy/part is refused, naming the part refinement and its argument.
  if (part) fire(error_id::script_invalid_refine_arg, part_word(), *part);
  const cell source = *value;
  copy_into(source, *result, deep, types);
  discover_handlers(*result);
  return result;
}

cell* put(cell* series, cell* key, cell* value, bool) {
  if (key->type() != TYPE_WORD) fire(error_id::script_invalid_key_type, datatype_of(*key));
  cell element = *key;
  // put sets the field as the last element of a set-path with no path, so an absent key raises
  // invalid-path and events fire.
  eval_path(series, &element, value, nullptr, nullptr, nullptr, -1, {.last = true});
  return value;
}

cell* select(cell* series, cell* value, const find_options&) {
  // Only plain words select; an absent field answers none.
  if (!plain_word_p(value->type())) fire(error_id::script_invalid_type, datatype_of(*value));
  return select_word(*series, *value);
}

cell* modify(cell* target, cell* field, cell* value, bool) {
  const cell object = *target;
  node_id context = context_of(object);
  uint32_t name = any_word_p(field->type()) ? word::symbol_of(*field) : 0;
  // changed accepts only none, which clears every field-set flag.
  if (name && symbol::same_p(name, word::symbol_of(words::changed))) {
    if (value->type() != TYPE_NONE) fire(error_id::script_invalid_arg, *value);
    for (uint32_t i = 0; i < field_count(context); ++i) context::word_at(context, i)->header &= ~cell_flag::field_set;
  } else if (name && symbol::same_p(name, symbols::owner)) {
    // owner makes the object own its fields, whatever the value given.
    ownership::own_fields(object);
  } else if (name && symbol::same_p(name, symbols::owned)) {
    // owned with none unbinds ownership, with a block binds it from that spec, and with other
    // values does nothing.
    if (value->type() == TYPE_NONE) {
      ownership::unbind(object);
    } else if (value->type() == TYPE_BLOCK) {
      ownership::bind_spec(object, *value);
    }
  }
  return target;
}

void init() {
  // Context changes reach an object's on-change through the context's self cell; owners of other
  // types are not notified.
  context::set_change_notifier([](node_id context, const cell& word, const cell& old_value, const cell& new_value) {
    const cell owner = *context::self_of(context);
    if (owner.type() == TYPE_OBJECT) fire_on_change(owner, word, old_value, new_value);
  });
  // scalar_support gets a route to fire on-change for an owning object.
  scalar_support::install_object_change([](cell& owner, const cell& word, const cell& old_value, const cell& new_value) {
    fire_on_change(owner, word, old_value, new_value);
  });
  datatype::register_type(TYPE_OBJECT, datatype::actions_row{
      .make = &make, .reflect = &reflect, .form = &form, .mold = &mold, .eval_path = &eval_path, .compare = &compare,
      .copy = &copy,
      .put = &put, .select = &select,
      .modify = &modify});
}

void set_spec_evaluator(spec_evaluator evaluator) { evaluate_spec_hook = evaluator; }

void evaluate_spec(const cell& block) {
  if (!evaluate_spec_hook) fire(error_id::internal_not_done);
  evaluate_spec_hook(block);
}

void set_function_caller(function_caller caller) { call_function_hook = caller; }

void call_function(const cell& function, const cell& name, const cell* arguments, uint32_t count, int32_t locals) {
  if (!call_function_hook) fire(error_id::internal_not_done);
  call_function_hook(function, name, arguments, count, locals);
}

}  // namespace tav::object
