// Paths of a word and one element taken without the walk of the path (see path_steps.hpp).
#include "interpreter/path_steps.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/word.hpp"
#include "interpreter/library_steps.hpp"

namespace tav::interpreter::path_steps {

namespace {

// The slot of the field a word element names in an object's context; false for no field, or for
// the word of the object itself.
bool field_slot(node_id context, const cell& element, uint32_t& slot) {
  if (word::context_of(element) == context && word::index_of(element) < 0) return false;  // self
  const int32_t found = context::find_word(context, word::symbol_of(element), true);
  if (found < 0) return false;
  const int32_t index = word::index_of(*context::word_at(context, static_cast<uint32_t>(found)));
  if (index < 0) return false;
  slot = static_cast<uint32_t>(index);
  return true;
}

// A value as the walk answers it at the end of a path: no function, which it would call, and no
// unset, which it refuses.
inline const cell* as_answered(const cell* found) {
  return found && detail::pushed_as_value.types[found->type()] ? found : nullptr;
}

// The object's field the element names, found through the memo, or searched and remembered.
const cell* remembered_field(const cell& object, const cell& element, field_memo& memo) {
  if (object.type() != TYPE_OBJECT || element.type() != TYPE_WORD) return nullptr;
  const node_id context = object::context_of(object);
  if (context != memo.context) {
    uint32_t slot;
    if (!field_slot(context, element, slot)) return nullptr;
    memo = {context, slot};
  }
  return as_answered(context::value_at(context, memo.slot));
}

}  // namespace

const cell* field_cell(const cell& object, const cell& element) {
  if (object.type() != TYPE_OBJECT || element.type() != TYPE_WORD) return nullptr;
  const node_id context = object::context_of(object);
  uint32_t slot;
  if (!field_slot(context, element, slot)) return nullptr;
  return as_answered(context::value_at(context, slot));
}

bool store_field(const cell& held, const cell& element, field_memo& memo, const cell& value) {
  if (held.type() != TYPE_OBJECT || object::info_of(held) || element.type() != TYPE_WORD ||
      !detail::pushed_as_value.types[value.type()])
    return false;
  const node_id context = object::context_of(held);
  if (context != memo.context) {
    uint32_t slot;
    if (!field_slot(context, element, slot)) return false;
    memo = {context, slot};
  }
  cell* target = context::value_at(context, memo.slot);
  if (!detail::pushed_as_value.types[target->type()]) return false;
  context::word_at(context, memo.slot)->header |= cell_flag::field_set;
  *target = value;
  return true;
}

bool read(const cell& held, const cell& element, field_memo& memo, cell& out) {
  const uint8_t type = held.type();
  const uint8_t kind = element.type();
  if (kind != TYPE_INTEGER && kind != TYPE_WORD) return false;
  const cell* found = nullptr;
  if (type == TYPE_OBJECT) {
    found = remembered_field(held, element, memo);
  } else if (type == TYPE_BLOCK || type == TYPE_MAP) {
    // The walk's own step for these, which neither raises nor runs other code on a read.
    cell parent = held, selector = element;
    const auto handler = actions::lookup_path(&parent, nullptr, &selector, 0);
    found = as_answered(handler(&parent, &selector, nullptr, nullptr, nullptr, nullptr, 1, {.last = true}));
  } else if (kind == TYPE_INTEGER && type == TYPE_STRING) {
    // A string's path with an index picks, as `pick` does (a file's or url's adds to it).
    const cell operands[] = {held, element};
    return library_steps::quick_value(library_steps::quick::pick, operands, out);
  }
  if (!found) return false;
  out = *found;
  return true;
}

}  // namespace tav::interpreter::path_steps
