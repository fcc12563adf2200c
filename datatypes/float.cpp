// float!: the 64-bit double, its conversions, the tolerant comparison, and the mixed
// arithmetic of integer!, float!, percent! and time! that decides each result's type.
#include "datatypes/float.hpp"

#include <climits>
#include <cmath>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/number_handoff.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/vector.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"

namespace tav::float_ {
namespace {

using scalar_support::math_words;
using scalar_support::word_named;
using scalar_support::datatype_of;

// Cold and noreturn, so the converters below can use it as the exit of a switch or a check. It
// names the requested type, not the type of the spec.
[[gnu::cold, noreturn]] void bad_to_arg(int32_t type, const cell& spec) {
  fire(error_id::script_bad_to_arg, datatype_of(static_cast<uint8_t>(type)), spec);
}

// The three types whose cells hold a double in payloads 2 and 3; integer! and char! carry a signed
// 32-bit value in payload 2 instead.
bool float_based_p(uint8_t type) { return type == TYPE_FLOAT || type == TYPE_PERCENT || type == TYPE_TIME; }

// The text from the head to the tail, read by the lexer's number reader: no percent sign.
double from_text(const cell& text, int32_t type) {
  // A head at or past the tail is refused before the reader runs, so empty text is a bad-to-arg
  // error and not 0.0.
  series_buffer* buffer = buffer_of(text.payload2);
  uint32_t count = buffer->count(), head = text.payload1;
  if (head >= count) bad_to_arg(type, text);
  handoff::float_reader read = handoff::need(handoff::installed().string_to_float);
  uint32_t unit = buffer->unit();
  int32_t error = 0;
  // The reader gets the address of the head character, the number of characters left, and the byte
  // width of one character, so one reader serves every string width. Any nonzero error code
  // becomes bad-to-arg.
  double x = read(buffer->head() + head * unit, static_cast<int32_t>(count - head), static_cast<int32_t>(unit), &error);
  if (error) bad_to_arg(type, text);
  return x;
}

// The first value the lexer loads from the text: 50% and 0.5 both give 0.5.
double from_scanned_text(const cell& text, int32_t type) {
  // The scanner is fetched through the handoff table each time. The cell starts unset, so text
  // that loads nothing, or loads a type other than float!, percent! or integer!, ends in
  // bad-to-arg.
  handoff::text_scanner scan = handoff::need(handoff::installed().transcode_first);
  cell first{unset_header, 0, 0, 0};
  scan(text, first);
  switch (first.type()) {
    case TYPE_FLOAT:
    case TYPE_PERCENT: return get(first);
    case TYPE_INTEGER: return integer::get(first);
    default: bad_to_arg(type, text);
  }
}

// Up to 8 bytes from the head, big-endian, as the low bytes of the bit image.
double from_binary(const cell& binary) {
  // Bytes past the eighth are ignored, and a head at or past the tail gives no bytes and so 0.0.
  // The bytes fill the low end of the image: #{3FF0} gives the image 0x3FF0, a tiny subnormal, not
  // 1.0.
  series_buffer* buffer = buffer_of(binary.payload2);
  uint32_t count = buffer->count(), head = binary.payload1;
  uint32_t n = head < count ? count - head : 0;
  if (n > 8) n = 8;
  const uint8_t* bytes = buffer->head() + head;
  uint64_t image = 0;
  for (uint32_t i = 0; i < n; ++i) image = (image << 8) | bytes[i];
  return from_bits(image);
}

// Only integer! and float! are accepted; the error always names float!, whatever type is being
// made.
double from_number(const cell& value) {
  if (value.type() == TYPE_INTEGER) return integer::get(value);
  if (value.type() == TYPE_FLOAT) return get(value);
  bad_to_arg(TYPE_FLOAT, value);
}

// [mantissa exponent]: mantissa x 10^exponent, the exponent truncated to a whole number.
double from_block(const cell& block, int32_t type) {
  // Exactly two values must stand between head and tail. [15 -1] gives 15 x 10^-1 = 1.5, and an
  // exponent of 2.7 is used as 2.
  series_buffer* buffer = buffer_of(block.payload2);
  uint32_t count = buffer->count(), head = block.payload1;
  if (head >= count || count - head != 2) bad_to_arg(type, block);
  cell mantissa = buffer->cells()[head];
  cell exponent = buffer->cells()[head + 1];
  double m = from_number(mantissa);
  double e = std::trunc(from_number(exponent));
  return m * std::pow(10.0, e);
}

// Pair and point values on the right: the operands change places, the number keeping its
// type, and the other type's arithmetic runs.
cell* swapped_math(int32_t op, cell* (*math)(int32_t op)) {
  // Subtract and divide are refused because swapping their operands would change the result; add,
  // multiply and remainder go on. After the swap the pair or point sits in argument 0, which is
  // where the other type's do_math reads its left operand.
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  if (op == math_op::subtract || op == math_op::divide)
    fire(error_id::script_not_related, word_named(math_words[op]), datatype_of(right->type()));
  cell number = *left;
  *left = *right;
  *right = number;
  return math(op);
}

// Order of two doubles where a NaN makes every ordering test false.
int32_t order(double x, double y, int32_t op) {
  // With a NaN, the answer is chosen so that the caller's test fails: 1 for lesser and
  // lesser-or-equal, -1 for greater and greater-or-equal. Other codes get 0.
  if (nan_p(x) || nan_p(y)) {
    switch (op) {
      case actions::op::lesser:
      case actions::op::lesser_or_equal: return 1;
      case actions::op::greater:
      case actions::op::greater_or_equal: return -1;
      default: return 0;
    }
  }
  // Without a NaN: 2.0 against 3.0 gives 0 - 1 = -1, and 3.0 against 2.0 gives 1.
  return (x > y) - (x < y);
}

// A key that orders all doubles as unsigned integers.
uint64_t ordered_key(double x) {
  // A negative double's image is negated modulo 2^64, and a positive one gets its top bit set, so
  // keys rise with the value. 1.0 (0x3FF0...) maps to 0xBFF0..., while -1.0 maps to 0x4010...,
  // below it. +0.0 and -0.0 both map to 0x8000000000000000.
  uint64_t image = bits_of(x);
  return (image >> 63) ? 0 - image : image | (uint64_t{1} << 63);
}

}  // namespace

double get(const cell& value) { return scalar::float_value(value); }

void make_at(cell& target, double x, uint8_t type) { target = scalar::float_cell(x, type); }

cell* push(double x) { return stack::push_copy(scalar::float_cell(x)); }

// Only payloads 2 and 3 are written: the low 32 bits of the image go into payload 2, the high 32
// into payload 3.
void set(cell& target, double x) {
  uint64_t image = bits_of(x);
  target.payload2 = static_cast<uint32_t>(image);
  target.payload3 = static_cast<uint32_t>(image >> 32);
}

// memcpy reads the bit image without breaking aliasing rules; from_bits is its exact inverse.
uint64_t bits_of(double x) {
  uint64_t image;
  std::memcpy(&image, &x, sizeof image);
  return image;
}

double from_bits(uint64_t image) {
  double x;
  std::memcpy(&x, &image, sizeof x);
  return x;
}

double abs(double x) { return from_bits(bits_of(x) & ~(uint64_t{1} << 63)); }

bool nan_p(double x) {
  uint64_t image = bits_of(x);
  // All exponent bits set and a nonzero fraction; an infinity has a zero fraction and so is not a
  // NaN here.
  return (image & 0x7FF0000000000000) == 0x7FF0000000000000 && (image & 0x000FFFFFFFFFFFFF) != 0;
}

// Under IEEE rules only a NaN compares unequal to itself.
bool nan32_p(float x) { return x != x; }

bool special_p(double x) { return (bits_of(x) & 0x7FF0000000000000) == 0x7FF0000000000000; }

// The exact test also matches +0.0 against -0.0. The absolute test catches values near zero, such
// as 1e-20 against 2e-20. Otherwise the ordered keys count units in the last place. 1.0 against
// 1.0 + 5 x 2^-52 differs by more than epsilon but lies 5 units apart and is equal; at 11 units it
// is not. The high-word check and the 2^32 limit reject far-apart values early.
bool almost_equal_p(double a, double b) {
  if (nan_p(a) || nan_p(b)) return false;
  if (a == b) return true;
  if (std::fabs(a - b) < epsilon) return true;
  uint64_t ka = ordered_key(a), kb = ordered_key(b);
  uint32_t high_a = static_cast<uint32_t>(ka >> 32), high_b = static_cast<uint32_t>(kb >> 32);
  if ((high_a > high_b ? high_a - high_b : high_b - high_a) > 1) return false;
  uint64_t distance = ka > kb ? ka - kb : kb - ka;
  if (distance > (uint64_t{1} << 32)) return false;
  return distance <= 10;
}

bool almost_equal32_p(float a, float b) {
  if (nan32_p(a) || nan32_p(b)) return false;
  if (a == b) return true;
  uint32_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  uint32_t ma = ia & 0x7FFFFFFF, mb = ib & 0x7FFFFFFF;
  // At or above the largest finite float magnitude, that is at the infinities, the two values
  // match only with the same sign and magnitude bits closer than 0x100000.
  if (ma >= 0x7F7FFFFF || mb >= 0x7F7FFFFF)
    return (ia >> 31) == (ib >> 31) && (ma > mb ? ma - mb : mb - ma) < 0x100000;
  if (ma == 0 && mb == 0) return true;
  // Negative images map to 0x80000000 minus the image, so -0.0 maps to 0 and other negatives fall
  // below it. Equal means at most 10 steps apart.
  auto mapped = [](uint32_t image) -> int64_t {
    return (image >> 31) ? int64_t{0x80000000} - image : int64_t{image};
  };
  int64_t difference = mapped(ia) - mapped(ib);
  return difference >= -10 && difference <= 10;
}

// The cast truncates toward zero: 2147483647.9 gives 2147483647, while 2147483648.0 falls outside
// the range and gives INT32_MIN.
int32_t truncate_to_int32(double x) {
  if (!int32_range_p(x)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Both bounds are exclusive: -2147483648.9 passes, since it truncates to INT32_MIN, but
// -2147483649.0 does not. A NaN fails both comparisons.
bool int32_range_p(double x) { return x > -2147483649.0 && x < 2147483648.0; }

double do_math_op(double x, double y, int32_t op) {
  switch (op) {
    case math_op::add: return x + y;
    case math_op::subtract: return x - y;
    case math_op::multiply: return x * y;
    case math_op::divide: return x / y;
    case math_op::remainder:
      // A finite divisor uses fmod, which gives NaN for a divisor of zero.
      if (!special_p(y)) return std::fmod(x, y);
      if (nan_p(y) || special_p(x)) return std::numeric_limits<double>::quiet_NaN();
      return x;
    default: {
      // The error names the action from math_words when the code is between 0 and 7, and "add"
      // otherwise.
      const char* action = op >= 0 && op <= 7 ? math_words[op] : "add";
      fire(error_id::script_cannot_use, word_named(action), datatype_of(TYPE_FLOAT));
    }
  }
}

cell* do_math(int32_t op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  uint8_t left_type = left->type(), right_type = right->type();
  // The right operand's type is checked first. tuple!, money! and vector! take over the whole
  // operation. pair! and point! swap the operands unless the left is a time!; a time! then falls
  // to the scalar check below and is refused there.
  switch (right_type) {
    case TYPE_TUPLE: return tuple::do_math(op);
    case TYPE_MONEY: return money::do_math(op);
    case TYPE_PAIR:
      if (left_type != TYPE_TIME) return swapped_math(op, &pair::do_math);
      break;
    case TYPE_POINT2D:
      if (left_type != TYPE_TIME) return swapped_math(op, &point2D::do_math);
      break;
    case TYPE_POINT3D:
      if (left_type != TYPE_TIME) return swapped_math(op, &point3D::do_math);
      break;
    case TYPE_VECTOR: return stack::set_last(*vector::do_math_number_first(op, right, left));
    default: break;
  }
  // Only integer!, char! and the three float-based types are accepted on the right. A char! is
  // refused when the left is a time! or a percent!.
  bool scalar_p = right_type == TYPE_INTEGER || right_type == TYPE_CHAR || float_based_p(right_type);
  bool char_refused = right_type == TYPE_CHAR && (left_type == TYPE_TIME || left_type == TYPE_PERCENT);
  if (!scalar_p || char_refused) fire(error_id::script_invalid_type, datatype_of(right_type));

  double x = left_type == TYPE_INTEGER ? static_cast<double>(integer::get(*left)) : get(*left);
  // A float-based right operand gives its double; an integer! or char! gives payload 2 read as
  // signed 32-bit.
  double y = float_based_p(right_type) ? get(*right) : static_cast<double>(static_cast<int32_t>(right->payload2));
  // An integer! on the left yields a float!, and other left types keep their type. A percent!
  // meeting a non-percent becomes float! at first, then percent! below, unless a time! takes over.
  // For example, 50% * 2 gives 0.5 * 2 = 1.0 as a percent!, that is 100%.
  uint8_t result_type = left_type == TYPE_INTEGER ? TYPE_FLOAT : left_type;
  bool percent_left = left_type == TYPE_PERCENT && right_type != TYPE_PERCENT;
  if (percent_left) result_type = TYPE_FLOAT;
  double result = do_math_op(x, y, op);
  // Dividing a time! by a time! keeps the time! type, but it is the one time result exempt from
  // the overflow check below.
  const bool time_ratio = left_type == TYPE_TIME && right_type == TYPE_TIME && op == math_op::divide;
  if ((left_type == TYPE_TIME) != (right_type == TYPE_TIME))
    result_type = TYPE_TIME;
  else if (percent_left)
    result_type = TYPE_PERCENT;
  // A time has no text for an infinity or a NaN.
  if (result_type == TYPE_TIME && !time_ratio && !std::isfinite(result)) fire(error_id::math_overflow);
  // Only the type bits of the header change; other header flags stay. The result is written into
  // the left argument slot, which is returned.
  left->header = (left->header & ~cell_flag::type_mask) | result_type;
  set(*left, result);
  return left;
}

// ---- Actions --------------------------------------------------------------------------------

cell* make(cell*, cell* spec, int32_t type) {
  double x;
  // make and to share this converter. char! and integer! read payload 2 as signed; time!, float!
  // and percent! copy their double unchanged. Block, paren and hash! use the [mantissa exponent]
  // form. For strings, a percent! target uses the scanner, so "50%" gives 0.5; other targets use
  // the number reader.
  switch (spec->type()) {
    case TYPE_CHAR:
    case TYPE_INTEGER: x = static_cast<int32_t>(spec->payload2); break;
    case TYPE_MONEY: x = money::to_float(*spec); break;
    case TYPE_TIME:
    case TYPE_FLOAT:
    case TYPE_PERCENT: x = get(*spec); break;
    case TYPE_BINARY: x = from_binary(*spec); break;
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: x = from_block(*spec, type); break;
    default:
      if (!any_string_p(spec->type())) bad_to_arg(type, *spec);
      x = type == TYPE_PERCENT ? from_scanned_text(*spec, type) : from_text(*spec, type);
  }
  // The new cell gets the requested type, so making a percent! from 0.5 stores 0.5.
  return stack::push_copy(scalar::float_cell(x, static_cast<uint8_t>(type)));
}

cell* random(cell* value, random_options options) {
  double x = get(*value);
  // Seeding XORs the two halves of the double's bit image into a 32-bit seed, and the argument
  // becomes unset.
  if (options.seed) {
    uint64_t image = bits_of(x);
    rng::seed(static_cast<int32_t>(static_cast<uint32_t>(image) ^ static_cast<uint32_t>(image >> 32)));
    *value = unset::value;
    return value;
  }
  if (options.secure) {
    double a = rng::secure_next();
    double b = rng::secure_next();
    // The secure branch combines two draws into one scale factor for x. The plain branch scales x
    // by next() divided by 2147483647.
    x = (b + a / 2147483647.0) / (2147483648.0 / x);
  } else {
    x = x * (rng::next() / 2147483647.0);
  }
  set(*value, x);
  return value;
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  uint8_t type = value2->type();
  bool identity = op == actions::op::strict_equal || op == actions::op::same || op == actions::op::find;
  // The identity codes treat values of different types as unequal without looking at the numbers.
  if (identity && type != value1->type()) return 1;
  double x = get(*value1), y;
  switch (type) {
    case TYPE_MONEY: {
      // Beyond the money range the sign of the difference decides.
      double magnitude = abs(x);
      // A float of magnitude 1e17 or more is decided by its own sign.
      if (magnitude >= 1e17) return x < 0 ? -1 : 1;
      // A nonzero magnitude under 1e-5 is decided by the money's sign when that is nonzero, and
      // otherwise by the float's own sign: 1e-6 against $0 gives 1. Everything else is converted
      // to money and compared as money.
      if (magnitude > 0.0 && magnitude < 1e-5) {
        int32_t money_sign = money::sign_p(*value2);
        if (money_sign) return -money_sign;
        return x < 0 ? -1 : 1;
      }
      cell money = money::make_float(x, true);
      return money::compare(&money, value2, op);
    }
    case TYPE_INTEGER: y = integer::get(*value2); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: y = get(*value2); break;
    default: return actions::not_comparable;
  }
  switch (op) {
    case actions::op::equal:
    // equal uses the tolerant test; strict_equal uses exact ==, so 0.0 and -0.0 match; same
    // compares bit images, so those two differ, while a NaN is the same as a NaN with identical
    // bits.
    case actions::op::not_equal: return almost_equal_p(x, y) ? 0 : 1;
    case actions::op::strict_equal: return x == y ? 0 : 1;
    case actions::op::same: return bits_of(x) == bits_of(y) ? 0 : 1;
    default: return order(x, y, op);
  }
}

cell* absolute() {
  // The argument is changed in place and keeps its type, so a percent! or time! stays one.
  cell* value = stack::argument(0);
  set(*value, abs(get(*value)));
  return value;
}

cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }

cell* negate(cell* number) {
  set(*number, 0.0 - get(*number));
  return number;
}

cell* power() {
  cell* base = stack::argument(0);
  cell* exponent = stack::argument(1);
  uint8_t type = exponent->type();
  // The exponent must be an integer! or a float!; other types go to expect_arg.
  if (type != TYPE_INTEGER && type != TYPE_FLOAT)
    actions::expect_arg(static_cast<uint32_t>(action_slot::power), type, "exponent");
  // An integer! exponent is rewritten in place as a float! cell so that get reads a double from
  // it. The result keeps the base's type.
  if (type == TYPE_INTEGER) make_at(*exponent, integer::get(*exponent));
  set(*base, std::pow(get(*base), get(*exponent)));
  return base;
}

cell* remainder() { return do_math(math_op::remainder); }
cell* subtract() { return do_math(math_op::subtract); }

// The parity of the whole part; above 2^53 every double is even, and so count NaN and the
// infinities.
bool odd_whole_p(double x) { return std::isfinite(x) && std::fmod(std::trunc(x), 2.0) != 0.0; }

// even_p is the negation of the odd test, so NaN and the infinities report even. A negative odd
// value works too: -3.7 truncates to -3.0, and fmod gives -1.0, which is nonzero, so it is odd.
bool even_p(cell* number) { return !odd_whole_p(get(*number)); }
bool odd_p(cell* number) { return odd_whole_p(get(*number)); }

void init() {
  // to reuses make. form, mold and round are defined outside this file.
  datatype::register_type(TYPE_FLOAT, datatype::actions_row{
      .make = &make, .random = &random, .to = &make, .form = &form, .mold = &mold, .compare = &compare,
      .absolute = &absolute, .add = &add, .divide = &divide, .multiply = &multiply, .negate = &negate, .power = &power,
      .remainder = &remainder, .round = &round, .subtract = &subtract,
      .even_p = &even_p, .odd_p = &odd_p});
}

}  // namespace tav::float_
