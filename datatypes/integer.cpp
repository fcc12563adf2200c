// integer!: the 32-bit integer, its text, its arithmetic (overflow hands over to float!,
// division raises only for a zero divisor or the one quotient that does not fit), its
// conversions and rounding to integer scales.
#include "datatypes/integer.hpp"

#include <climits>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/date.hpp"
#include "datatypes/float.hpp"
#include "datatypes/money.hpp"
#include "datatypes/number_handoff.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/vector.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"
#include "runtime/throw.hpp"

namespace tav::integer {
namespace {

using scalar_support::math_words;
using scalar_support::word_named;
using scalar_support::datatype_of;

// Never returns, so it can end a branch that must not fall through.
[[gnu::cold, noreturn]] void overflow() { fire(error_id::math_overflow); }

[[gnu::cold, noreturn]] void bad_to_arg(const cell& spec) {
  fire(error_id::script_bad_to_arg, datatype_of(TYPE_INTEGER), spec);
}

[[gnu::cold, noreturn]] void not_related(const char* action, uint8_t type) {
  fire(error_id::script_not_related, word_named(action), datatype_of(type));
}

// The integer literal a text holds, read by the lexer's number reader.
int32_t from_text(const cell& text) {
  // The need check comes before read_text, which on its own answers false, not an error, when no
  // reader is installed.
  handoff::need(handoff::installed().string_to_integer);
  int32_t value;
  // Any text the reader rejects raises script/bad-to-arg naming integer! and the text.
  if (!read_text(text, value)) bad_to_arg(text);
  return value;
}

}  // namespace

bool read_text(const cell& text, int32_t& value) {
  // The reader is fetched on each call; without one the answer is false and value is left as it
  // was.
  handoff::integer_reader read = handoff::installed().string_to_integer;
  if (!read) return false;
  series_buffer* buffer = buffer_of(text.payload2);
  // payload1 is the text's head index; a head at or past the tail reads as zero length instead of
  // wrapping the unsigned subtraction.
  uint32_t count = buffer->count(), head = text.payload1;
  uint32_t unit = buffer->unit();
  uint32_t length = head < count ? count - head : 0;
  int32_t error = 0;
  const int32_t read_value =
      read(buffer->head() + head * unit, static_cast<int32_t>(length), static_cast<int32_t>(unit), &error);
  // A nonzero error leaves value unwritten.
  if (error) return false;
  value = read_value;
  return true;
}

namespace {

// Rewrites the cell in place as a float! of the same number, which is exact because every int32
// fits a double.
void to_float_in_place(cell& value) { float_::make_at(value, static_cast<double>(get(value))); }

using type_math = cell* (*)(int32_t op);

// integer with a pair or point on the right: the pair moves into the result slot and the
// integer becomes its right operand.
cell* swapped_math(int32_t op, type_math math) {
  // Swapping is harmless for the ops that commute; callers turn or refuse the order-dependent ones
  // before they get here.
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  cell number = *left;
  *left = *right;
  *right = number;
  return math(op);
}

cell* with_pair_or_point(int32_t op, type_math math) {
  // An integer divided by a pair or point raises script/not-related naming divide.
  if (op == math_op::divide) not_related("divide", TYPE_INTEGER);
  // n - p is turned into (-p) + n: the pair is negated in place before the swap, so the pair
  // handler then adds n to -p.
  if (op == math_op::subtract) {
    actions::negate(stack::argument(1));
    op = math_op::add;
  }
  return swapped_math(op, math);
}

// How far the magnitude moves when rounding to a multiple of `scale`: false down, true up.
bool round_up_p(int32_t value, int32_t magnitude, int32_t scale, int32_t r, int32_t d, const round_options& mode) {
  // The directed modes decide by sign alone: down always moves toward zero, floor moves the
  // magnitude up only for negatives and ceiling only for positives.
  if (mode.down) return false;
  if (mode.floor) return value < 0;
  if (mode.ceiling) return value > 0;
  // Otherwise r, the distance down to the lower multiple, and d, the distance up, pick the nearer
  // multiple; only an exact tie reaches the tie-breaking modes below.
  if (r < d) return false;
  if (r > d) return true;
  // Even rounds up when the quotient is odd, so the result lands on an even multiple: 15 with
  // scale 10 has quotient 1 and goes to 20, while 25 has quotient 2 and goes down to 20.
  if (mode.even) return (magnitude / scale) & 1;
  if (mode.half_down) return false;
  if (mode.half_ceiling) return value > 0;
  // The default tie rule moves the magnitude up, away from zero.
  return true;
}

}  // namespace

void make_at(cell& target, int32_t value) { target = scalar::integer(value); }

cell* push(int32_t value) { return stack::push_copy(scalar::integer(value)); }

const char* to_c_string(int32_t value) {
  // Twelve bytes hold the longest output: a sign, ten digits and the terminator.
  static char text[12];
  // Zero needs its own answer because the digit loop below writes nothing for a zero magnitude.
  if (value == 0) return "0";
  // INT32_MIN is answered as a literal because negating it has no int32 result.
  if (value == INT32_MIN) return "-2147483648";
  uint32_t magnitude = value < 0 ? static_cast<uint32_t>(-value) : static_cast<uint32_t>(value);
  // Digits are written backwards from the terminator, least significant first: 305 writes '5',
  // '0', '3' leftward and p ends on the '3'.
  char* p = text + sizeof text - 1;
  *p = '\0';
  while (magnitude) {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (value < 0) *--p = '-';
  return p;
}

int32_t abs(int32_t value) {
  if (value == INT32_MIN) overflow();
  return value < 0 ? -value : value;
}

bool float_out_of_range_p(const cell& value) {
  double x = float_::get(value);
  // NaN fails both comparisons, so it needs its own test; both bounds are the int32 limits,
  // exactly representable as doubles.
  return x > 2147483647.0 || x < -2147483648.0 || float_::nan_p(x);
}

int32_t from_binary(const cell& binary) {
  series_buffer* buffer = buffer_of(binary.payload2);
  uint32_t count = buffer->count(), head = binary.payload1;
  // Only the bytes from the head to the tail count, at most the first four; fewer than four give a
  // smaller number rather than a padded one, so bytes 01 02 read as 258.
  uint32_t n = head < count ? count - head : 0;
  if (n > 4) n = 4;
  const uint8_t* bytes = buffer->head() + head;
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

int32_t from_issue(const cell& issue) {
  uint32_t symbol = word::symbol_of(issue);
  const char* name = symbol::name(symbol);
  size_t length = symbol::name_length(symbol);
  // Eight hex digits fill 32 bits, so a longer spelling is refused before any digit is read.
  if (length > 8) fire(error_id::script_invalid_data, issue);
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    // A byte above 127 belongs to a character outside ASCII, which is never a digit.
    auto c = static_cast<uint8_t>(name[i]);
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      digit = (c | 0x20) - 'a' + 10;
    else
      fire(error_id::script_invalid_data, issue);
    // Each digit shifts in four bits: #1F gives 0x1 and then 0x1F, which is 31. Eight digits led
    // by 8 to F set the sign bit, so #FFFFFFFF reads as -1.
    value = (value << 4) | digit;
  }
  return static_cast<int32_t>(value);
}

int32_t from_money(const cell& money) { return money::to_integer(money); }

int32_t do_math_op(int32_t op, int32_t left, int32_t right, cell* result) {
  // A 64-bit intermediate holds any sum, difference or product of two int32 values exactly, so
  // overflow is detected afterwards.
  int64_t wide;
  switch (op) {
    case math_op::add: wide = int64_t{left} + right; break;
    case math_op::subtract: wide = int64_t{left} - right; break;
    case math_op::multiply: wide = int64_t{left} * right; break;
    case math_op::divide:
    case math_op::remainder:
      // A zero divisor and INT32_MIN / -1 are refused first; the latter has no int32 quotient, and
      // C++ division or remainder on it is undefined.
      if (right == 0) fire(error_id::math_zero_divide);
      if (left == INT32_MIN && right == -1) overflow();
      if (op == math_op::remainder) {
        // The remainder truncates like C++ %, taking the sign of the left operand: -7 remainder 2
        // is -1.
        wide = left % right;
        break;
      }
      // Only the action path, which passes a result cell, turns an inexact quotient into a float!:
      // 7 / 2 gives 3.5 there and truncates to 3 without a cell.
      if (result && left % right != 0) {
        float_::make_at(*result, static_cast<double>(left) / static_cast<double>(right));
        return 0;
      }
      wide = left / right;
      break;
    case math_op::or_: wide = left | right; break;
    case math_op::and_: wide = left & right; break;
    // Any other op code is taken as xor.
    default: wide = left ^ right; break;
  }
  // Only add, subtract and multiply can get here out of range. With a cell, 2147483647 + 1 becomes
  // the float! 2147483648.0; without one it raises math/overflow.
  if (wide < INT32_MIN || wide > INT32_MAX) {
    if (!result) overflow();
    // Every 64-bit result here converts to the double nearest the exact one.
    float_::make_at(*result, static_cast<double>(wide));
    return 0;
  }
  // Only payload 2 is written; the cell keeps the type it already has.
  if (result) result->payload2 = static_cast<uint32_t>(wide);
  return static_cast<int32_t>(wide);
}

cell* do_math(int32_t op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  uint8_t type = right->type();
  switch (type) {
    case TYPE_CHAR:
    case TYPE_INTEGER:
      // char! keeps its code point in payload 2 as well, so it joins integer arithmetic as its
      // number, and the result stays in argument 0.
      do_math_op(op, get(*left), static_cast<int32_t>(right->payload2), left);
      return left;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    // The whole operation goes to float!'s arithmetic over the same argument cells.
    case TYPE_TIME: return float_::do_math(op);
    case TYPE_VECTOR: return stack::set_last(*vector::do_math_number_first(op, right, left));
    case TYPE_PAIR: return with_pair_or_point(op, &pair::do_math);
    case TYPE_POINT2D: return with_pair_or_point(op, &point2D::do_math);
    case TYPE_POINT3D: return with_pair_or_point(op, &point3D::do_math);
    case TYPE_TUPLE:
      // For a tuple, subtract and divide are refused because the swap below would reverse their
      // operands.
      if (op == math_op::subtract || op == math_op::divide) not_related(math_words[op], TYPE_INTEGER);
      return swapped_math(op, &tuple::do_math);
    case TYPE_DATE:
      // Only integer + date is accepted; the swap turns it into date + integer.
      if (op != math_op::add) not_related(math_words[op], TYPE_INTEGER);
      return swapped_math(op, &date::do_math);
    case TYPE_MONEY: return money::do_math(op);
    default: fire(error_id::script_invalid_type, datatype_of(type));
  }
}

int32_t power_core(int32_t base, int32_t exponent) {
  // Each product is formed in 64 bits and range-checked before narrowing; an out-of-range product
  // throws code::integer_power_overflow, which power() catches.
  auto checked = [](int64_t wide) {
    if (wide < INT32_MIN || wide > INT32_MAX) system_throw(code::integer_power_overflow);
    return static_cast<int32_t>(wide);
  };
  int32_t result = 1;
  // Square-and-multiply over the exponent's bits. For 3^5 (binary 101): result 3 and base 9, then
  // base 81, then result 243.
  while (exponent != 0) {
    if (exponent & 1) result = checked(int64_t{result} * base);
    exponent >>= 1;
    // The final squaring is skipped, so a base whose square would overflow still works when its
    // last bit is used: 46341^1 succeeds.
    if (exponent != 0) base = checked(int64_t{base} * base);
  }
  return result;
}

// ---- Actions --------------------------------------------------------------------------------

cell* make(cell* prototype, cell* spec, int32_t type) {
  // A logic! spec makes 1 or 0; every other spec follows to's rules.
  if (spec->type() == TYPE_LOGIC) return push(logic::get(*spec) ? 1 : 0);
  return to(prototype, spec, type);
}

cell* random(cell* value, random_options options) {
  int32_t n = get(*value);
  if (options.seed) {
    // With /seed the integer seeds the generator and the cell becomes unset.
    rng::seed(n);
    *value = unset::value;
    return value;
  }
  // Zero stays zero; any other value is replaced in place by a draw, a secure one when asked.
  if (n != 0) value->payload2 = static_cast<uint32_t>(rng::random_int(options.secure, n));
  return value;
}

cell* to(cell*, cell* spec, int32_t) {
  uint8_t type = spec->type();
  switch (type) {
    // An integer! spec is answered as the same cell, with no new stack cell.
    case TYPE_INTEGER: return spec;
    case TYPE_CHAR: return push(static_cast<int32_t>(spec->payload2));
    case TYPE_FLOAT:
    case TYPE_PERCENT:
      // Out-of-range values and NaN raise script/type-limit; values in range are cast, which
      // truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
      if (float_out_of_range_p(*spec)) fire(error_id::script_type_limit, datatype_of(TYPE_INTEGER));
      return push(static_cast<int32_t>(float_::get(*spec)));
    case TYPE_ISSUE: return push(from_issue(*spec));
    case TYPE_BINARY: return push(from_binary(*spec));
    case TYPE_TIME:
      // time! rounds by adding 0.5 before truncating, and the range is checked after that shift:
      // 2.5 becomes 3.0 and then 3.
      if (!float_::int32_range_p(float_::get(*spec) + 0.5))
        fire(error_id::script_type_limit, datatype_of(TYPE_INTEGER));
      return push(static_cast<int32_t>(float_::get(*spec) + 0.5));
    case TYPE_DATE: return push(date::to_epoch(*spec));
    case TYPE_MONEY: return push(from_money(*spec));
    default:
      // Any string-family type is read as a literal; everything else raises bad-to-arg.
      if (any_string_p(type)) return push(from_text(*spec));
      bad_to_arg(*spec);
  }
}

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  const char* text = to_c_string(get(*value));
  text::append_c_string(*buffer, text);
  // The answer is the remaining limit, less the digits and sign written: with limit 10, -42 leaves
  // 7.
  return limit - static_cast<int32_t>(std::strlen(text));
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  // Integers mold exactly as they form; only the part cell is passed on.
  return form(value, buffer, options.part, limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  uint8_t type = value2->type();
  // Strict equality, find and same need an integer! on the right. Any other type answers 1,
  // unequal, before char! or float! could match.
  if ((op == actions::op::strict_equal || op == actions::op::find || op == actions::op::same) && type != TYPE_INTEGER)
    return 1;
  switch (type) {
    case TYPE_CHAR:
    case TYPE_INTEGER: {
      int32_t a = get(*value1), b = static_cast<int32_t>(value2->payload2);
      // (a > b) - (a < b) gives -1, 0 or 1 without a subtraction, which could overflow for values
      // far apart.
      return (a > b) - (a < b);
    }
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: {
      // The promoted float! is a local copy, so the argument keeps its integer! type.
      cell promoted = *value1;
      to_float_in_place(promoted);
      return float_::compare(&promoted, value2, op);
    }
    case TYPE_MONEY: {
      // Money is compared against a money! made from the integer.
      cell money = money::make_integer(get(*value1));
      return money::compare(&money, value2, op);
    }
    default: return actions::not_comparable;
  }
}

cell* absolute() {
  cell* value = stack::argument(0);
  // abs raises math/overflow for the most negative value.
  value->payload2 = static_cast<uint32_t>(abs(get(*value)));
  return value;
}

cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }

cell* negate(cell* number) {
  int32_t value = get(*number);
  // Checked before negating, since -INT32_MIN does not fit.
  if (value == INT32_MIN) overflow();
  number->payload2 = static_cast<uint32_t>(-value);
  return number;
}

cell* power() {
  cell* base = stack::argument(0);
  cell* exponent = stack::argument(1);
  uint8_t type = exponent->type();
  // Exponents that are neither integer! nor float! are passed to expect_arg with the power slot,
  // naming the exponent.
  if (type != TYPE_INTEGER && type != TYPE_FLOAT)
    actions::expect_arg(static_cast<uint32_t>(action_slot::power), type, "exponent");
  // A float exponent or a negative integer one goes to float! power, after the base has been
  // turned into a float! in place.
  if (type == TYPE_FLOAT || get(*exponent) < 0) {
    to_float_in_place(*base);
    return float_::power();
  }
  int32_t b = get(*base), e = get(*exponent);
  // The body answers false once power_core finishes. The handler rethrows any other thrown code;
  // for the overflow code it clears it and answers true.
  bool overflowed = catch_slot(
      code::integer_power_overflow,
      [&] {
        // The base cell is written only when power_core returns, so an overflow leaves the integer
        // in place for the float fallback.
        base->payload2 = static_cast<uint32_t>(power_core(b, e));
        return false;
      },
      [](uint32_t thrown) {
        if (thrown != code::integer_power_overflow) system_throw(thrown);
        clear_thrown_code();
        return true;
      });
  if (!overflowed) return base;
  // On overflow the whole power is redone in float!, starting from the original base.
  to_float_in_place(*base);
  return float_::power();
}

cell* remainder() { return do_math(math_op::remainder); }

cell* round(cell* n, const round_options& options) {
  int32_t value = get(*n);
  const cell* scale = options.scale;
  // The most negative value is answered unchanged, since its magnitude below would not fit an
  // int32.
  if (value == INT32_MIN) return n;
  int32_t step = 1;
  if (scale) {
    if (scale->type() == TYPE_MONEY) not_related("round", TYPE_MONEY);
    if (scale->type() != TYPE_INTEGER) {
      // Any scale that is not an integer, such as a float or a percent, turns the value into a
      // float! and rounds there.
      to_float_in_place(*n);
      return float_::round(n, options);
    }
    // The scale's sign is dropped, and abs raises for the most negative scale; a zero scale leaves
    // the value as it is.
    step = abs(get(*scale));
    if (step == 0) return n;
  }
  int32_t magnitude = value < 0 ? -value : value;
  // Example: value -17 with scale 5 gives magnitude 17, r 2 and d 3, so the multiples are 15 and
  // 20; the default mode picks 15 because r < d, giving -15.
  int32_t r = magnitude % step;
  if (r == 0) return n;
  int32_t d = step - r;
  int64_t rounded = magnitude - r;
  if (round_up_p(value, magnitude, step, r, d, options)) {
    rounded = int64_t{magnitude} + d;
    // Only moving up can overflow: 2147483647 with scale 10 has r 7 and would move to 2147483650.
    if (rounded > INT32_MAX) overflow();
  }
  // The sign is restored after rounding the magnitude.
  n->payload2 = static_cast<uint32_t>(value < 0 ? -rounded : rounded);
  return n;
}

cell* subtract() { return do_math(math_op::subtract); }

// Parity reads the lowest bit of the raw payload, which also holds for negative values in two's
// complement: -3 is odd.
bool even_p(cell* number) { return (number->payload2 & 1) == 0; }
bool odd_p(cell* number) { return (number->payload2 & 1) != 0; }

cell* and_() { return do_math(math_op::and_); }

cell* complement(cell* value) {
  // Bitwise not of the payload: 5 becomes -6, and -1 becomes 0.
  value->payload2 = ~value->payload2;
  return value;
}

cell* or_() { return do_math(math_op::or_); }
cell* xor_() { return do_math(math_op::xor_); }

void init() {
  // Registers the handlers under TYPE_INTEGER; actions not named in the row are not set here.
  datatype::register_type(TYPE_INTEGER, datatype::actions_row{
      .make = &make, .random = &random, .to = &to, .form = &form, .mold = &mold, .compare = &compare,
      .absolute = &absolute, .add = &add, .divide = &divide, .multiply = &multiply, .negate = &negate, .power = &power,
      .remainder = &remainder, .round = &round, .subtract = &subtract,
      .even_p = &even_p, .odd_p = &odd_p, .and_ = &and_, .complement = &complement, .or_ = &or_, .xor_ = &xor_});
}

}  // namespace tav::integer
