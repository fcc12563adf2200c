// tuple!: construction from blocks, text, issues and binaries, text forms, comparison,
// clamped byte arithmetic, path access and the byte-order actions.
#include "datatypes/tuple.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/number_handoff.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"

namespace tav::tuple {
namespace {

using scalar_support::datatype_of;
using scalar_support::math_words;
using scalar_support::word_named;

// Raises script/bad-to-arg naming tuple! and the whole spec rather than the failing value; being
// noreturn, it lets callers such as byte_from fall out of a switch without setting a result.
[[gnu::cold, noreturn]] void bad_to_arg(const cell& spec) {
  fire(error_id::script_bad_to_arg, datatype_of(TYPE_TUPLE), spec);
}

[[gnu::cold, noreturn]] void invalid_type(uint8_t type) { fire(error_id::script_invalid_type, datatype_of(type)); }

// One value of a construction block as a byte.
uint8_t byte_from(const cell& value, const cell& spec) {
  // Integers and chars read payload 2 as a signed 32-bit value; floats are truncated toward zero
  // first, so 255.9 gives 255 and -0.5 gives -0.0, which passes the range test as 0.
  double number;
  switch (value.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR: number = static_cast<double>(static_cast<int32_t>(value.payload2)); break;
    case TYPE_FLOAT: number = std::trunc(float_::get(value)); break;
    default: bad_to_arg(spec);
  }
  if (!(number >= 0.0 && number <= 255.0)) bad_to_arg(spec);  // a NaN fails too
  return static_cast<uint8_t>(number);
}

// Reads the values from the block's head to its tail, one byte each; more than max_length raises.
// Unused bytes stay zero, and make_at raises a short length to min_length.
cell* from_block(const cell& spec) {
  series_buffer* buffer = buffer_of(spec.payload2);
  uint32_t count = buffer->count(), head = spec.payload1;
  uint32_t n = head < count ? count - head : 0;
  if (n > max_length) bad_to_arg(spec);
  uint8_t bytes[max_length] = {};
  const cell* values = buffer->cells() + head;
  for (uint32_t i = 0; i < n; ++i) bytes[i] = byte_from(values[i], spec);
  return make_at(*stack::push_cell(), n, bytes);
}

// Scans only the first value of the text with the installed transcoder; a text whose first value
// is not a tuple raises with the original spec.
cell* from_text(const cell& spec) {
  handoff::text_scanner scan = handoff::need(handoff::installed().transcode_first);
  cell* first = stack::push_cell();
  *first = unset::value;
  scan(spec, *first);
  if (first->type() != TYPE_TUPLE) bad_to_arg(spec);
  return first;
}

// ORing 0x20 folds ASCII upper case onto lower case: 'F' (0x46) becomes 'f' (0x66) and gives 15.
// Any other byte answers -1.
int32_t hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Out of range or NaN results of the float arithmetic clamp like any other.
uint8_t clamp_float(double r) {
  // The negated test sends NaN as well as zero and negatives to 0; values inside the range are
  // truncated, so 12.7 gives 12.
  if (!(r > 0.0)) return 0;
  if (r >= 255.0) return 255;
  return static_cast<uint8_t>(r);
}

uint8_t clamp_int(int32_t r) { return static_cast<uint8_t>(std::clamp(r, 0, 255)); }

// One byte combined with an integer operand by the integer arithmetic. Add, subtract and
// multiply past 32 bits saturate by the sign of the exact result; divide and remainder
// truncate and raise what integer division raises.
uint8_t combine(int32_t op, int32_t a, int32_t b) {
  // The ops up to multiply in math_op order report overflow through the status cell, which then
  // turns float!; its sign picks the end of the byte range, so 200 times a product past 32 bits
  // gives 255.
  if (op <= math_op::multiply) {
    cell status = scalar::integer(0);
    int32_t r = integer::do_math_op(op, a, b, &status);
    if (status.type() == TYPE_FLOAT) return float_::get(status) > 0.0 ? 255 : 0;
    return clamp_int(r);
  }
  // Divide, remainder and the bit ops take no status; their integer result is clamped like any
  // other.
  return clamp_int(integer::do_math_op(op, a, b, nullptr));
}

[[gnu::cold, noreturn]] void out_of_range(const cell& index) { fire(error_id::script_out_of_range, index); }

using series::invalid_refine_arg;

// The count of a /part or /skip refinement.
int32_t refinement_count(const char* refinement, const cell& value) {
  if (value.type() != TYPE_INTEGER) invalid_refine_arg(refinement, value);
  return integer::get(value);
}

// Reverses the order of groups of `size` bytes among the first `count`, each group keeping
// its own byte order.
void reverse_groups(uint8_t* bytes, uint32_t count, uint32_t size) {
  // The groups are read from a copy because writing them in place would overwrite groups not yet
  // moved. With count 6 and size 2, 1 2 3 4 5 6 becomes 5 6 3 4 1 2.
  uint8_t copy[max_length];
  std::memcpy(copy, bytes, count);
  uint32_t groups = count / size;
  for (uint32_t g = 0; g < groups; ++g) std::memcpy(bytes + g * size, copy + (groups - 1 - g) * size, size);
}

}  // namespace

// The cell is zeroed before the bytes go in, so every byte past the length reads 0; compare,
// do_math and poke rely on that. `bytes` must hold at least the capped n.
cell* make_at(cell& target, uint32_t n, const uint8_t* bytes) {
  n = std::min(n, max_length);
  target = cell{TYPE_TUPLE, 0, 0, 0};
  set_length(target, std::max(n, min_length));
  std::memcpy(bytes_of(target), bytes, n);
  return &target;
}

// A binary longer than max_length is cut to its first max_length bytes from the head, not refused.
cell* from_binary(const cell& binary, cell& target) {
  series_buffer* buffer = buffer_of(binary.payload2);
  uint32_t count = buffer->count(), head = binary.payload1;
  uint32_t n = std::min(head < count ? count - head : 0, max_length);
  uint8_t bytes[max_length] = {};
  std::memcpy(bytes, buffer->head() + head, n);
  return make_at(target, n, bytes);
}

// Three digits give three bytes with each digit doubled into both nibbles (digit times 17, so F
// becomes 255); six or eight digits give three or four bytes, two digits each.
cell* from_issue(const cell& issue) {
  uint32_t symbol = word::symbol_of(issue);
  const auto* name = reinterpret_cast<const uint8_t*>(symbol::name(symbol));
  size_t length = symbol::name_length(symbol);
  if (length != 3 && length != 6 && length != 8) fire(error_id::script_invalid_data, issue);
  // Every byte of a character beyond ASCII is above 127 and no digit, so such a character
  // is refused rather than read as the ASCII letter sharing its low bits.
  uint8_t digits[8];
  for (size_t i = 0; i < length; ++i) {
    int32_t digit = hex_digit(name[i]);
    if (digit < 0) fire(error_id::script_invalid_data, issue);
    digits[i] = static_cast<uint8_t>(digit);
  }
  uint8_t bytes[4];
  uint32_t n;
  if (length == 3) {
    for (uint32_t i = 0; i < 3; ++i) bytes[i] = static_cast<uint8_t>(digits[i] * 17);
    n = 3;
  } else {
    n = static_cast<uint32_t>(length / 2);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  }
  return make_at(*stack::push_cell(), n, bytes);
}

// The result is written into the left argument and returned. A tuple on the right is swapped to
// the left, which only suits the commutative ops, so subtract and divide with a non-tuple on the
// left are refused first.
cell* do_math(int32_t op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  if (left->type() != TYPE_TUPLE) {
    if (op == math_op::subtract || op == math_op::divide)
      fire(error_id::script_not_related, word_named(math_words[op]), datatype_of(left->type()));
    std::swap(*left, *right);
    if (left->type() != TYPE_TUPLE) invalid_type(left->type());
  }
  uint8_t* bytes = bytes_of(*left);
  uint32_t n = length_of(*left);
  switch (right->type()) {
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      double operand = float_::get(*right);
      // Each byte is combined as a double and clamped: 10.20.30 times 1.5 gives 15.30.45, and a
      // negative result becomes 0.
      for (uint32_t i = 0; i < n; ++i) bytes[i] = clamp_float(float_::do_math_op(bytes[i], operand, op));
      return left;
    }
    case TYPE_INTEGER: {
      int32_t operand = integer::get(*right);
      for (uint32_t i = 0; i < n; ++i) bytes[i] = combine(op, bytes[i], operand);
      return left;
    }
    case TYPE_TUPLE: {
      const uint8_t* operands = bytes_of(*right);
      uint32_t longest = std::max(n, length_of(*right));
      // Bytes past either length are zero in the cell, so both can be read up to the longer.
      for (uint32_t i = 0; i < longest; ++i) bytes[i] = combine(op, bytes[i], operands[i]);
      set_length(*left, longest);
      return left;
    }
    default: invalid_type(right->type());
  }
}

bool zero_p(const cell& value) {
  const uint8_t* bytes = bytes_of(value);
  return std::all_of(bytes, bytes + length_of(value), [](uint8_t b) { return b == 0; });
}

// An integer is clamped into the byte (300 stores 255, -5 stores 0). Any other value cuts the
// tuple before the index: the bytes from there are zeroed to keep the zero-tail rule, and the
// length becomes index - 1, raised to min_length.
void poke(cell& value, int32_t index, const cell& new_value) {
  uint32_t n = length_of(value);
  if (index < 1 || static_cast<uint32_t>(index) > n) out_of_range(scalar::integer(index));
  uint8_t* bytes = bytes_of(value);
  if (new_value.type() == TYPE_INTEGER) {
    bytes[index - 1] = clamp_int(integer::get(new_value));
    return;
  }
  std::fill(bytes + index - 1, bytes + n, uint8_t{0});
  set_length(value, std::max(static_cast<uint32_t>(index - 1), min_length));
}

// make answers through this too, so both accept the same specs; a tuple spec is answered as it
// stands.
cell* to(cell*, cell* spec, int32_t) {
  switch (spec->type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: return from_block(*spec);
    case TYPE_ISSUE: return from_issue(*spec);
    case TYPE_BINARY: return from_binary(*spec, *stack::push_cell());
    case TYPE_TUPLE: return spec;
    default:
      if (any_string_p(spec->type())) return from_text(*spec);
      bad_to_arg(*spec);
  }
}

cell* make(cell* prototype, cell* spec, int32_t type) { return to(prototype, spec, type); }

// With /seed, the three payloads XORed together seed the generator and the value becomes unset.
// Otherwise each byte b is redrawn with a bound of b + 1, so a zero byte asks for a bound of 1.
cell* random(cell* value, random_options options) {
  if (options.seed) {
    rng::seed(static_cast<int32_t>(value->payload1 ^ value->payload2 ^ value->payload3));
    *value = unset::value;
    return value;
  }
  uint8_t* bytes = bytes_of(*value);
  for (uint32_t i = 0; i < length_of(*value); ++i)
    bytes[i] = static_cast<uint8_t>(rng::random_int(options.secure, bytes[i] + 1) - 1);
  return value;
}

// Room for each byte as up to three digits and a dot, plus the NUL. The answer is the budget less
// the characters written; mold writes the same text.
int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  char text[max_length * 4 + 1];
  int32_t written = 0;
  const uint8_t* bytes = bytes_of(*value);
  for (uint32_t i = 0; i < length_of(*value); ++i)
    written += std::snprintf(text + written, sizeof text - static_cast<size_t>(written), i ? ".%u" : "%u",
                             unsigned{bytes[i]});
  text::append_c_string(*buffer, text);
  return limit - written;
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return form(value, buffer, options.part, limit);
}

// Only integer elements are accepted. Reading picks the byte; setting takes an integer or none and
// hands the old and new value to notify_owner so a containing value can be updated.
cell* eval_path(cell* parent, cell* element, cell* value, cell*, cell* container, cell* previous, int32_t,
                path_step_options options) {
  if (element->type() != TYPE_INTEGER) invalid_type(element->type());
  int32_t index = integer::get(*element);
  if (!value) return pick(parent, index, element);
  if (value->type() != TYPE_INTEGER && value->type() != TYPE_NONE) invalid_type(value->type());
  cell old_value = *parent;
  poke(*parent, index, *value);
  scalar_support::notify_owner(container, previous, old_value, *parent, *value, index, options.store_back);
  return value;
}

int32_t compare(cell* value1, cell* value2, int32_t) {
  if (value2->type() != TYPE_TUPLE) return actions::not_comparable;
  const uint8_t* a = bytes_of(*value1);
  const uint8_t* b = bytes_of(*value2);
  uint32_t longest = std::max(length_of(*value1), length_of(*value2));
  for (uint32_t i = 0; i < longest; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }
cell* remainder() { return do_math(math_op::remainder); }
cell* subtract() { return do_math(math_op::subtract); }
cell* and_() { return do_math(math_op::and_); }

// Each byte b becomes 255 - b, so 0.128.255 becomes 255.127.0.
cell* complement(cell* value) {
  uint8_t* bytes = bytes_of(*value);
  for (uint32_t i = 0; i < length_of(*value); ++i) bytes[i] = static_cast<uint8_t>(255 - bytes[i]);
  return value;
}

cell* or_() { return do_math(math_op::or_); }
cell* xor_() { return do_math(math_op::xor_); }

int32_t length_p(cell* series) { return static_cast<int32_t>(length_of(*series)); }

// Answers the byte as an integer! pushed on the stack; the index cell, when given, names the
// error.
cell* pick(cell* series, int32_t index, cell* index_cell) {
  if (index < 1 || static_cast<uint32_t>(index) > length_of(*series))
    out_of_range(index_cell ? *index_cell : scalar::integer(index));
  return stack::push_copy(scalar::integer(bytes_of(*series)[index - 1]));
}

// /part limits the bytes reversed to its count. A /skip equal to that count leaves the tuple as it
// is; a size below 1, or one that exceeds or does not divide the count, raises.
cell* reverse(cell* series, cell* part, cell* skip) {
  uint8_t* bytes = bytes_of(*series);
  uint32_t count = length_of(*series);
  if (part) {
    int32_t limit = refinement_count("part", *part);
    if (limit < 0) out_of_range(*part);
    count = std::min(count, static_cast<uint32_t>(limit));
  }
  if (skip) {
    int32_t size = refinement_count("skip", *skip);
    if (static_cast<uint32_t>(size) == count) return series;
    if (size < 1) out_of_range(*skip);
    if (static_cast<uint32_t>(size) > count || count % static_cast<uint32_t>(size) != 0)
      invalid_refine_arg("skip", *skip);
    reverse_groups(bytes, count, static_cast<uint32_t>(size));
    return series;
  }
  std::reverse(bytes, bytes + count);
  return series;
}

// Registers the tuple! actions; make and to share one entry, and mold reuses form.
void init() {
  datatype::register_type(TYPE_TUPLE, datatype::actions_row{
      .make = &make, .random = &random, .to = &to, .form = &form, .mold = &mold, .eval_path = &eval_path,
      .compare = &compare,
      .add = &add, .divide = &divide, .multiply = &multiply, .remainder = &remainder, .subtract = &subtract,
      .and_ = &and_, .complement = &complement, .or_ = &or_, .xor_ = &xor_,
      .length_p = &length_p,
      .pick = &pick, .reverse = &reverse});
}

}  // namespace tav::tuple
