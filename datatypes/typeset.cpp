// typeset!: the bit layout, the constructors of function-spec processing, the set operations
// and the text forms.
#include "datatypes/typeset.hpp"

#include <algorithm>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav::typeset {
namespace {

// A word stands for its value; an unset value raises script/no-value.
cell resolved(const cell& value) {
  // A non-word is answered as it is. For a word, its value is copied out before one stack cell is
  // popped, so the answer stays valid after the stack returns to its depth on entry.
  if (value.type() != TYPE_WORD) return value;
  cell result = *word::get(value);
  stack::pop_cells(1);
  return result;
}

// Union of two sets, word by word over all 96 bits; the header of `set` is left as it is.
void join(cell& set, const cell& other) {
  set.payload1 |= other.payload1;
  set.payload2 |= other.payload2;
  set.payload3 |= other.payload3;
}

// Lets a datatype! on the right of a set operation act as a typeset holding only that type.
cell only_type(uint8_t type) {
  cell set = empty();
  add_bit(set, type);
  return set;
}

// A datatype! cell for the type id, used as the type argument of script/bad-to-arg.
cell datatype_value(uint8_t type) {
  cell value;
  datatype::make_at(value, type);
  return value;
}

// Moves the tail back by one character unit, whatever the buffer's character width. An empty
// buffer is left alone. mold uses it to drop the space after the last name.
void drop_last_char(cell& output) {
  series_buffer* b = buffer_of(output.payload2);
  if (b->tail > b->offset) b->tail -= b->unit();
}

// Runs the set operation, which pushes its answer, then copies that answer into the result slot.
cell* combine(int32_t code) {
  cell* answer = do_bitwise(code);
  return stack::set_last(*answer);
}

}  // namespace

// The 12 payload bytes are copied out, one bit is set, and the bytes are copied back. For example,
// type 13 sets mask 0x80 >> 5 = 0x04 in byte 13 >> 3 = 1. The type must be below 96 so that the
// byte index stays under 12.
void add_bit(cell& set, uint8_t type) {
  uint8_t bytes[12];
  std::memcpy(bytes, &set.payload1, sizeof bytes);
  bytes[type >> 3] |= static_cast<uint8_t>(0x80u >> (type & 7));
  std::memcpy(&set.payload1, bytes, sizeof bytes);
}

// Bit 0 and bits above max_type_id are never counted, so a complemented or default set counts only
// real types.
int32_t count(const cell& set) {
  int32_t n = 0;
  for (uint32_t type = 1; type <= datatype::max_type_id(); ++type) n += has_type(set, static_cast<uint8_t>(type));
  return n;
}

// Every bit is set, even those above max_type_id, and then unset!'s bit is cleared.
cell* make_default(cell& block) {
  cell set{TYPE_TYPESET, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  set.payload1 &= ~uint32_t{0x20};  // unset! is mask 0x20 of the first byte
  return block::append_cell(block, set);
}

cell* from_block(cell& block, const cell& spec) {
  cell set = empty();
  cell types = spec;
  // The count covers the whole buffer. The loop starts at the head index clamped to 0, so an index
  // at or past the tail appends an empty set.
  int32_t total = static_cast<int32_t>(buffer_of(types.payload2)->count());
  for (int32_t i = std::max(series::head_of(types), 0); i < total; ++i) {
    cell element = resolved(buffer_of(types.payload2)->cells()[i]);
    switch (element.type()) {
      case TYPE_DATATYPE: add_bit(set, static_cast<uint8_t>(element.payload1)); break;
      case TYPE_TYPESET: join(set, element); break;
      // Reached only when the word's value is itself a word.
      case TYPE_WORD: add_bit(set, TYPE_OBJECT); break;
      case TYPE_BLOCK: break;
      default: fire(error_id::script_invalid_type_spec, element);
    }
  }
  return block::append_cell(block, set);
}

// On error, the original value is reported, not what the word resolved to.
void add_type(cell& set, const cell& value) {
  cell element = resolved(value);
  if (element.type() == TYPE_TYPESET)
    join(set, element);
  else if (element.type() == TYPE_DATATYPE)
    add_bit(set, static_cast<uint8_t>(element.payload1));
  else
    fire(error_id::script_invalid_arg, value);
}

// The set is copied first because make_at overwrites `result`, and `result` may be the same cell
// as `set`.
void to_block(const cell& set, cell& result) {
  cell source = set;
  block::make_at(result, 4);
  for (uint32_t type = 1; type <= datatype::max_type_id(); ++type)
    if (has_type(source, static_cast<uint8_t>(type))) datatype::make_in(result, static_cast<uint8_t>(type));
}

// unique answers a copy of the first argument without looking at the second. For example, exclude
// of {integer! string!} with string! leaves {integer!}.
cell* do_bitwise(int32_t code) {
  cell a = *stack::argument(0);
  if (code == block::set_op::unique) return stack::push_copy(a);
  cell b = *stack::argument(1);
  if (b.type() == TYPE_DATATYPE)
    b = only_type(static_cast<uint8_t>(b.payload1));
  else if (b.type() != TYPE_TYPESET)
    fire(error_id::script_invalid_arg, b);
  // Codes 5 and 6 share the union and intersect branches. Every other code, such as 7 for xor~ or
  // difference, falls to xor.
  auto apply = [code](uint32_t x, uint32_t y) -> uint32_t {
    switch (code) {
      case 5:
      case block::set_op::union_: return x | y;
      case 6:
      case block::set_op::intersect: return x & y;
      case block::set_op::exclude: return x & ~y;
      default: return x ^ y;  // xor~ and difference
    }
  };
  // The answer is a new typeset! cell. The first argument's header is never used for it.
  return stack::push_copy(cell{TYPE_TYPESET, apply(a.payload1, b.payload1), apply(a.payload2, b.payload2),
                               apply(a.payload3, b.payload3)});
}

// A typeset! spec is answered as the same cell, neither copied nor pushed. A block gives a new set
// pushed on the stack, with each element resolved through add_type.
cell* make(cell*, cell* spec, int32_t) {
  if (spec->type() == TYPE_TYPESET) return spec;
  if (spec->type() != TYPE_BLOCK) fire(error_id::script_bad_to_arg, datatype_value(TYPE_TYPESET), *spec);
  cell set = empty();
  cell types = *spec;
  int32_t total = static_cast<int32_t>(buffer_of(types.payload2)->count());
  for (int32_t i = std::max(series::head_of(types), 0); i < total; ++i)
    add_type(set, buffer_of(types.payload2)->cells()[i]);
  return stack::push_copy(set);
}

// form is mold with only `part` given; the other options keep their defaults.
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  return mold(value, buffer, {.part = part}, limit);
}

// `limit` counts down the characters written. The prefix "make typeset! [" is 15 characters, and
// each name costs its length plus 2 for the "!" and the space. The part check runs before each
// name, so output can run one name past the limit, and an early return leaves the bracket
// unwritten.
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  cell set = *value;
  if (!options.only) {
    text::append_c_string(*buffer, "make typeset! [");
    limit -= 15;
  }
  bool written = false;
  for (uint32_t type = 1; type <= datatype::max_type_id(); ++type) {
    if (!has_type(set, static_cast<uint8_t>(type))) continue;
    if (options.part && limit < 0) return limit;
    const datatype::type_name_entry& entry = datatype::type_name(type);
    text::append_c_part(*buffer, entry.name, entry.length + 1);
    text::append_char(*buffer, ' ');
    limit -= static_cast<int32_t>(entry.length) + 2;
    written = true;
  }
  // The trailing space is removed, and the character it cost is given back to the limit.
  if (written) {
    drop_last_char(*buffer);
    ++limit;
  }
  if (!options.only) {
    text::append_char(*buffer, ']');
    --limit;
  }
  return limit;
}

// The equality-style operations all answer 0 for identical bits and 1 otherwise, not_equal
// included; callers read 0 as "same".
int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != TYPE_TYPESET) return actions::not_comparable;
  switch (op) {
    case actions::op::equal:
    case actions::op::not_equal:
    case actions::op::strict_equal:
    case actions::op::same:
    case actions::op::find:
      return value1->payload1 == value2->payload1 && value1->payload2 == value2->payload2 &&
                     value1->payload3 == value2->payload3
                 ? 0
                 : 1;
    // Sorting orders by the number of types only, so two different sets of equal size compare as
    // 0.
    case actions::op::sort:
    case actions::op::case_sort: {
      int32_t a = count(*value1), b = count(*value2);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    default: return actions::not_comparable;
  }
}

// Code 6 reaches the intersect branch, code 5 the union branch, and code 7 the xor default.
cell* and_() { return combine(6); }

// Flips the bits in place, so bits past max_type_id flip as well; count ignores them.
cell* complement(cell* value) {
  value->payload1 = ~value->payload1;
  value->payload2 = ~value->payload2;
  value->payload3 = ~value->payload3;
  return value;
}

cell* or_() { return combine(5); }

cell* xor_() { return combine(7); }

// Only a datatype! can be searched for. The answer is the shared logic cell, not a pushed copy.
cell* find(cell* series, cell* value, const find_options&) {
  if (value->type() != TYPE_DATATYPE) fire(error_id::script_invalid_arg, *value);
  return logic::shared(has_type(*series, static_cast<uint8_t>(value->payload1)));
}

// to typeset! runs make, so it accepts the same specs.
void init() {
  datatype::register_type(TYPE_TYPESET, datatype::actions_row{
      .make = &make, .to = &make, .form = &form, .mold = &mold, .compare = &compare,
      .and_ = &and_, .complement = &complement, .or_ = &or_, .xor_ = &xor_,
      .find = &find});
}

}  // namespace tav::typeset
