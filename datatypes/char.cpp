// char!: one Unicode code point, made from numbers, text and UTF-8 bytes, with integer
// arithmetic that must stay within 0..10FFFF and its caret-escaped source form.
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/vector.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::char_ {
namespace {

// Wraps a type id as a datatype! value so that it can be handed to an error as an argument.
cell datatype_of(uint8_t type) {
  cell result;
  datatype::make_at(result, type);
  return result;
}

// Every spec that cannot become a char ends here, with char! and the spec as the error's
// arguments.
[[gnu::cold, noreturn]] void bad_to_arg(const cell& spec) {
  fire(error_id::script_bad_to_arg, datatype_of(TYPE_CHAR), spec);
}

// Negative values fail before the unsigned cast, so -1 is rejected and does not wrap to a huge
// code point.
bool in_range_p(int32_t value) { return value >= 0 && static_cast<uint32_t>(value) <= max_code_point; }

// Reads the code unit at the text's index (payload1) in its buffer (payload2), at the buffer's own
// unit width. An index at or past the tail, as in an empty text, is a bad argument.
uint32_t first_of_text(const cell& text) {
  series_buffer* buffer = buffer_of(text.payload2);
  if (text.payload1 >= buffer->count()) bad_to_arg(text);
  return unicode::get_unit(buffer->head(), text.payload1, buffer->unit());
}

// The UTF-8 sequence at the binary's head; its length comes from the lead byte alone. No
// bytes, a sequence cut short or a code point past 10FFFF cannot make a char.
uint32_t first_of_binary(const cell& binary) {
  series_buffer* buffer = buffer_of(binary.payload2);
  uint32_t count = buffer->count(), head = binary.payload1;
  // A head past the count gives 0 instead of wrapping, so that binary is refused like an empty
  // one.
  uint32_t available = head < count ? count - head : 0;
  if (available == 0) bad_to_arg(binary);
  const uint8_t* bytes = buffer->head() + head;
  uint8_t lead = bytes[0];
  // For example, lead E2 gives 3. Any byte below C0, continuation bytes 80..BF included, is taken
  // as a one-byte value.
  uint32_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > available) bad_to_arg(binary);
  // Indexed by length: length 1 keeps all eight bits, while 2, 3 and 4 keep the low 5, 4 and 3
  // bits of the lead. For E2 82 AC: 2, then (2<<6)|02 = 82, then (82<<6)|2C = 20AC.
  constexpr uint8_t lead_mask[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
  uint32_t cp = lead & lead_mask[length];
  for (uint32_t i = 1; i < length; ++i) cp = (cp << 6) | (bytes[i] & 0x3F);
  // Four bytes can encode up to 1FFFFF, so this check cannot be dropped.
  if (cp > max_code_point) bad_to_arg(binary);
  return cp;
}

}  // namespace

cell* push(uint32_t cp) { return stack::push_copy(value_of(cp)); }

// The right operand becomes a signed int32, and a float is truncated after its range check. The
// answer overwrites the left char's payload in place, so the call's first cell stays a char!. For
// example, #"a" + 1 gives 98, which is #"b", while #"^@" - 1 gives -1 and raises math overflow.
cell* do_math(int32_t op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  int32_t operand;
  switch (right->type()) {
    case TYPE_CHAR:
    case TYPE_INTEGER: operand = static_cast<int32_t>(right->payload2); break;
    case TYPE_FLOAT:
      if (!float_::int32_range_p(float_::get(*right))) fire(error_id::math_overflow);
      operand = static_cast<int32_t>(float_::get(*right));
      break;
    // With a vector, the vector's math runs with the char as its number operand, and its answer is
    // copied into the result slot.
    case TYPE_VECTOR: return stack::set_last(*vector::do_math_number_first(op, right, left));
    default: fire(error_id::script_invalid_type, datatype_of(right->type()));
  }
  int32_t result = integer::do_math_op(op, static_cast<int32_t>(left->payload2), operand, nullptr);
  if (!in_range_p(result)) fire(error_id::math_overflow);
  left->payload2 = static_cast<uint32_t>(result);
  return left;
}

// ---- Actions --------------------------------------------------------------------------------

cell* make(cell*, cell* spec, int32_t) {
  // make and to share this path. Float and percent values truncate toward zero (65.9 gives 65,
  // #"A"). Binaries and strings yield their first code point.
  uint8_t type = spec->type();
  int32_t value;
  switch (type) {
    case TYPE_INTEGER:
    case TYPE_CHAR: value = static_cast<int32_t>(spec->payload2); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
      if (!float_::int32_range_p(float_::get(*spec))) fire(error_id::script_out_of_range, *spec);
      value = static_cast<int32_t>(float_::get(*spec));
      break;
    case TYPE_BINARY: return push(first_of_binary(*spec));
    default:
      if (any_string_p(type)) return push(first_of_text(*spec));
      bad_to_arg(*spec);
  }
  if (!in_range_p(value)) fire(error_id::script_out_of_range, *spec);
  return push(static_cast<uint32_t>(value));
}

// The limit drops by one per character, whatever its encoded length.
int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  text::append_char(*buffer, get(*value));
  return limit - 1;
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  text::append_c_string(*buffer, "#\"");
  string::append_escaped_char(*buffer, get(*value), options.all);
  text::append_char(*buffer, '"');
  // Two characters for #" and one for the closing quote, plus one for the char, whatever its
  // escape adds.
  return limit - 4;
}

// Strict equality, find and same accept only another char. The other comparisons also take an
// integer, compared by code point, so #"a" and 97 compare equal. The answer is -1, 0 or 1.
int32_t compare(cell* value1, cell* value2, int32_t op) {
  uint8_t type = value2->type();
  if (op == actions::op::strict_equal || op == actions::op::find || op == actions::op::same) {
    if (type != TYPE_CHAR) return actions::not_comparable;
  } else if (type != TYPE_CHAR && type != TYPE_INTEGER) {
    return actions::not_comparable;
  }
  int64_t a = get(*value1), b = static_cast<int32_t>(value2->payload2);
  return (a > b) - (a < b);
}

cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }
cell* remainder() { return do_math(math_op::remainder); }
cell* subtract() { return do_math(math_op::subtract); }
cell* and_() { return do_math(math_op::and_); }
cell* or_() { return do_math(math_op::or_); }
cell* xor_() { return do_math(math_op::xor_); }

// to reuses make. Negate, power, round and complement are unsupported for char!.
void init() {
  datatype::register_type(TYPE_CHAR, datatype::actions_row{
      .make = &make, .to = &make, .form = &form, .mold = &mold, .compare = &compare,
      .add = &add, .divide = &divide, .multiply = &multiply, .negate = unsupported, .power = unsupported,
      .remainder = &remainder, .round = unsupported, .subtract = &subtract,
      .and_ = &and_, .complement = unsupported, .or_ = &or_, .xor_ = &xor_});
}

}  // namespace tav::char_
