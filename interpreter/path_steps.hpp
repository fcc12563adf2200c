// Paths of a word and one element (`b/4`, `o/x`, `m/key`, `b/4: value`) taken without the walk of
// the path, where what the word holds is known to answer as the walk would: the walk's own quick
// paths and decoded forms both take them. Each answers false, or null, with nothing done, where
// the walk must be taken (it would call a function reached, raise, or tell an owner).
#pragma once
#include <cstdint>

#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/cell.hpp"

namespace tav::interpreter::path_steps {

// A bit of a block's buffer flags that no series flag takes: the block is code a decoded form was
// made from. A store into it is left to the walk, which counts it as a change of code (a copy may
// keep the bit: a store into the copy is then only walked).
inline constexpr uint32_t decoded_code = 0x04000000;

// The cell of a block that an integer element picks, when it lies within the block; null
// otherwise (the walk answers none there, or raises).
[[gnu::always_inline]] inline cell* picked_cell(const cell& series, const cell& element) {
  if (series.type() != TYPE_BLOCK || element.type() != TYPE_INTEGER) return nullptr;
  const int32_t at = series::head_of(series), index = integer::get(element);
  series_buffer* buffer = series::buffer(series);
  if (at < 0 || index <= 0 || int64_t{at} + index > detail::cells_in(buffer)) return nullptr;
  return buffer->cells() + at + index - 1;
}

// The field of an object that a word element names, when it holds a value the walk answers as it
// is: no function (which the walk calls), no unset (which it refuses).
const cell* field_cell(const cell& object, const cell& element);

// The cell of a block that an index above zero picks, when it lies within the block.
[[gnu::always_inline]] inline cell* indexed_cell(const cell& series, uint32_t index) {
  if (series.type() != TYPE_BLOCK || index == 0) return nullptr;
  const int32_t at = series::head_of(series);
  series_buffer* buffer = series::buffer(series);
  if (at < 0 || uint64_t{static_cast<uint32_t>(at)} + index > detail::cells_in(buffer)) return nullptr;
  return buffer->cells() + at + index - 1;
}

// Where a word element was last found among the fields of an object, so that the next read of the
// same path finds it without a search while the object is the same. An object's context only ever
// gains words, so the slot stays its field's; a memo is forgotten at every collection, after which
// a context's node may be another's (forget_field).
struct field_memo {
  node_id context = 0;
  uint32_t slot = 0;
};
inline void forget_field(field_memo& memo) { memo.context = 0; }

// The field the memo found, when the object is the one it was found in and the field holds a value
// the walk answers as it is; null otherwise. A memo is made only for an object, whose context
// keeps its values on the heap and never fewer of them.
[[gnu::always_inline]] inline const cell* memo_field(const cell& object, const field_memo& memo) {
  if (object.type() != TYPE_OBJECT || object.payload1 != memo.context) return nullptr;
  const cell* found = buffer_of(context::values_reference(*context::cell_of(memo.context)))->cells() + memo.slot;
  return detail::pushed_as_value.types[found->type()] ? found : nullptr;
}

// The value of `held/element` for an element written in the path (an integer or a word), as the
// walk answers it: a block picked or searched, an object's field, a map's value. False where the
// walk must be taken.
bool read(const cell& held, const cell& element, field_memo& memo, cell& out);

// The cell `held/index: value` stores into for a block and an index above zero within it, where
// the block tells no owner of its changes and is no decoded form's code, so that a store there is
// the walk's; null where the walk must be taken.
[[gnu::always_inline]] inline cell* quietly_stored_cell(const cell& held, uint32_t index) {
  cell* target = indexed_cell(held, index);
  if (!target || (series::buffer(held)->flags & (series_flag::owned | decoded_code))) [[unlikely]]
    return nullptr;
  return target;
}

// `object/word: value` for an object no owner watches and a field it has, as the walk stores it
// (the field marked as set), where the field holds no function, which a form may rely on, and the
// value is none either. False, with nothing written, where the walk must be taken.
bool store_field(const cell& held, const cell& element, field_memo& memo, const cell& value);

}  // namespace tav::interpreter::path_steps
