// money! arithmetic: exact sums, differences, products, quotients and remainders of the
// 22-digit amounts (computed on the digits as one integer, truncating toward zero), the mixed
// arithmetic of money with integers and floats, and rounding.
#include <cmath>

#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/values.hpp"
#include "runtime/errors.hpp"

namespace tav::money {
namespace {

using scalar_support::datatype_of;

// Raises script/type-limit naming money!; the overflow and cut-to-zero checks below all end here.
[[gnu::cold, noreturn]] void type_limit() { fire(error_id::script_type_limit, datatype_of(TYPE_MONEY)); }

// Sign classes of a pair of operands: (sign1 + 1) * 16 + (sign2 + 1).
constexpr int32_t both_negative = 0, negative_positive = 2, first_zero_low = 16, both_zero = 17,
                  first_zero_high = 18, positive_negative = 32, both_positive = 34;

// Packs both signs into 0 to 34: for a = -2 and b = 3, (-1 + 1) * 16 + (1 + 1) = 2, which is
// negative_positive.
int32_t sign_class(const cell& a, const cell& b) { return (sign_p(a) + 1) * 16 + (sign_p(b) + 1); }
// True when b is zero: 1 with a negative a, 17 with both zero, 33 with a positive a.
bool second_zero_p(int32_t c) { return c == 1 || c == both_zero || c == 33; }
bool first_zero_p(int32_t c) { return c == first_zero_low || c == both_zero || c == first_zero_high; }

void copy_amount(cell& a, const cell& b) {
  set_digits(a, digits(b));
  set_sign(a, get_sign(b));
}

// The money value of an operand; other types raise script/invalid-type.
cell operand(const cell& value) {
  switch (value.type()) {
    case TYPE_MONEY: return value;
    // Integers convert exactly, while floats and percents use the non-strict make_float, which
    // cuts past five decimals instead of raising.
    case TYPE_INTEGER: return make_integer(integer::get(value));
    case TYPE_FLOAT:
    case TYPE_PERCENT: return make_float(float_::get(value), false);
    default: fire(error_id::script_invalid_type, datatype_of(value.type()));
  }
}

// A money amount no larger than the money range, for rounding scales.
cell scale_of(const cell* scale) {
  // With no scale, rounding is to whole units. A float scale goes through the strict make_float
  // and is refused beyond five decimals.
  if (!scale) return make_integer(1);
  switch (scale->type()) {
    case TYPE_MONEY: return *scale;
    case TYPE_INTEGER: return make_integer(integer::get(*scale));
    case TYPE_FLOAT: return make_float(float_::get(*scale), true);
    default: fire(error_id::script_not_related, datatype_of(scale->type()), stack::caller_word());
  }
}

}  // namespace

void add_amounts(cell& a, const cell& b) {
  int32_t c = sign_class(a, b);
  if (second_zero_p(c)) return;
  if (first_zero_p(c)) return copy_amount(a, b);
  cell magnitude = b;
  if (c == negative_positive) {
    // -x + y = y - x
    cell minuend = b;
    clear_sign(a);
    subtract_amounts(minuend, a);
    return copy_amount(a, minuend);
  }
  if (c == positive_negative) {
    clear_sign(magnitude);
    return subtract_amounts(a, magnitude);
  }
  // From here both signs are the same, and set_amount keeps a's. Leading digits that already sum
  // to 10, as 6 and 5, put the total past 10^22; the next check catches overflow from a carry.
  if (get_digit(digits(a), 1) + get_digit(digits(b), 1) >= 10) type_limit();
  wide sum = get_amount(a) + get_amount(b);
  if (sum >= digit_limit) type_limit();
  set_amount(a, sum);
}

void subtract_amounts(cell& a, const cell& b) {
  int32_t c = sign_class(a, b);
  if (c == 1 || c == 33) return;
  // Zero minus b is -b. With both zero the flag flips, but sign_p still reads a zero amount as 0.
  if (first_zero_p(c)) {
    copy_amount(a, b);
    return flip_sign(a);
  }
  cell magnitude = b;
  clear_sign(magnitude);
  // Mixed signs become additions of magnitudes: -x - y = -(x + y) here, and x - (-y) = x + y
  // below.
  if (c == negative_positive) {
    clear_sign(a);
    add_amounts(a, magnitude);
    set_sign(a, 1);
    return;
  }
  if (c == positive_negative) return add_amounts(a, magnitude);
  // With the same signs, the magnitude is |x - y|, negative exactly when a < b. For a = -5 and b =
  // -3 this gives -2, and equal amounts give a positive zero.
  bool less = compare_amounts(a, b) < 0;
  wide x = get_amount(a), y = get_amount(b);
  set_amount(a, x >= y ? x - y : y - x);
  set_sign(a, less);
}

void multiply_amounts(cell& a, const cell& b) {
  int32_t c = sign_class(a, b);
  if (c == 1 || c == 33) return copy_amount(a, b);
  if (first_zero_p(c)) return;
  bool negative = c == negative_positive || c == positive_negative;
  // An n-digit integer times an m-digit one is below 10^(n + m), so the product stays below 10^28,
  // inside 128 bits.
  if (significant_digits(digits(a)) + significant_digits(digits(b)) > 28) type_limit();
  // Below 10^28 after the check: the digits of the exact product, ten of them decimals.
  wide product = get_amount(a) * get_amount(b);
  if (product >= digit_limit * scale) type_limit();
  // Drops five of the ten decimals, toward zero: 1.5 * 2.25 is 150000 * 225000 / 10^5 = 337500,
  // that is 3.375.
  wide result = product / scale;
  // 0.001 * 0.001 is 100 * 100 / 10^5 = 0, so it raises rather than answering zero.
  if (result == 0) type_limit();
  set_amount(a, result);
  set_sign(a, negative);
}

void divide_amounts(cell& a, const cell& b, bool remainder) {
  int32_t c = sign_class(a, b);
  if (second_zero_p(c)) fire(error_id::math_zero_divide);
  if (first_zero_p(c)) return;
  // A remainder takes the dividend's sign, and a quotient is negative when the signs differ.
  bool negative = remainder ? get_sign(a) : c == negative_positive || c == positive_negative;
  wide x = get_amount(a), y = get_amount(b);
  if (remainder) {
    // Both sides share the 10^5 scale, so 7.5 rem 2 is 750000 % 200000 = 150000, that is 1.5.
    set_amount(a, x % y);
    set_sign(a, negative);
    return;
  }
  // Refuses some quotients that would fit by one digit, as the digit loops do.
  if (significant_digits(digits(a)) + 6 - significant_digits(digits(b)) > digit_count) type_limit();
  // x * 10^5 stays below 10^27. For example, 1 / 3 is 100000 * 100000 / 300000 = 33333, that is
  // 0.33333.
  wide quotient = x * scale / y;
  if (quotient == 0 || quotient >= digit_limit) type_limit();
  set_amount(a, quotient);
  set_sign(a, negative);
}

void do_op(cell& a, const cell& b, int32_t op) {
  switch (op) {
    case op::add: return add_amounts(a, b);
    case op::subtract: return subtract_amounts(a, b);
    case op::multiply: return multiply_amounts(a, b);
    case op::divide: return divide_amounts(a, b, false);
    default: return divide_amounts(a, b, true);
  }
}

cell* do_math(int32_t math_op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  bool left_money = left->type() == TYPE_MONEY, right_money = right->type() == TYPE_MONEY;
  if (math_op < op::add || math_op > op::remainder) fire(error_id::script_invalid_type, datatype_of(left->type()));
  // Money times money is refused, and so is a non-money divided by money; money divided by money
  // is allowed and answers a ratio.
  if ((math_op == op::multiply && left_money && right_money) ||
      ((math_op == op::divide || math_op == op::remainder) && !left_money && right_money))
    fire(error_id::script_invalid_type, datatype_of(left->type()));
  cell a = operand(*left), b = operand(*right);
  if (!same_currency_p(a, b, false)) fire(error_id::script_wrong_denom, a, b);
  // Takes b's currency if set, else a's; the check above makes any two set ones equal.
  uint32_t currency = get_currency(b) ? get_currency(b) : get_currency(a);
  do_op(a, b, math_op);
  if (math_op == op::divide && left_money && right_money) return stack::set_last(scalar::float_cell(to_float(a)));
  // Set after do_op, because its copy_amount paths keep a's own currency byte.
  set_currency(a, currency);
  return stack::set_last(a);
}

cell* add() { return do_math(op::add); }
cell* divide() { return do_math(op::divide); }
cell* multiply() { return do_math(op::multiply); }
cell* remainder() { return do_math(op::remainder); }
cell* subtract() { return do_math(op::subtract); }

cell* round(cell* n, const round_options& options) {
  if (zero_p(*n)) return n;
  cell s = scale_of(options.scale);
  clear_sign(s);
  if (zero_p(s)) return n;
  cell m = *n;
  clear_sign(m);
  cell r = m;
  // r is m's distance above the lower multiple of s, and u is its distance below the upper one:
  // rounding 2.7 to 0.5 gives r = 0.2 and u = 0.3.
  divide_amounts(r, s, true);
  // A multiple of the scale stays as it is, whichever way it would round.
  if (zero_p(r)) return n;
  cell u = s;
  subtract_amounts(u, r);
  bool tie = compare_amounts(r, u) == 0;
  bool negative = get_sign(*n);
  bool cut;
  // cut subtracts r, toward zero; otherwise u is added, away from zero. So floor cuts only
  // positive amounts, and ceiling only negative ones.
  if (options.down)
    cut = true;
  else if (options.floor)
    cut = !negative;
  else if (options.ceiling)
    cut = negative;
  else if (options.even && tie)
    cut = (get_amount(m) - get_amount(r)) / get_amount(s) % 2 == 0;  // the lower multiple is even
  else if (options.half_down && tie)
    cut = true;
  else if (options.half_ceiling && tie)
    cut = negative;
  else
    cut = compare_amounts(r, u) < 0;
  // With no option deciding, the nearer multiple wins and a half goes away from zero: 2.5 to 1
  // gives r = u = 0.5, so 3. With even it gives (2.5 - 0.5) / 1 = 2, which is even, so 2. The
  // addition can raise type-limit.
  if (cut)
    subtract_amounts(m, r);
  else
    add_amounts(m, u);
  set_sign(m, negative);
  // Only the digits and the sign are written, so n keeps its currency. A zero result may carry the
  // negative flag.
  set_digits(*n, digits(m));
  set_sign(*n, negative);
  return n;
}

}  // namespace tav::money
