// money!: the digit helpers, the conversions at the edges of their ranges, and the exact
// arithmetic checked against a digit-by-digit model of long-hand decimal arithmetic.
#include "datatypes/money.hpp"

#include <cmath>
#include <random>
#include <string>

#include "scalar_fixture.hpp"

namespace tav {
namespace {

using testing::fired_by;
using Money = testing::scalar_values;
using money::wide;

// An amount from its text of hundred-thousandths (up to 22 digits) and a sign.
cell amount(const std::string& digits, bool negative = false) {
  // The amount is counted in hundred-thousandths, so "50000" is 0.5. A sign set on "0" gives a
  // negative zero, which the sign and compare tests treat as zero.
  cell m{TYPE_MONEY, 0, 0, 0};
  wide value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
  money::set_amount(m, value);
  money::set_sign(m, negative);
  return m;
}

std::string digits_of(const cell& m) {
  std::string text;
  // Reads all 22 positions, leading zeros included, so amount("5") gives 21 zeros and then 5.
  for (int32_t i = 1; i <= money::digit_count; ++i) text += static_cast<char>('0' + money::get_digit(money::digits(m), i));
  return text;
}

TEST(MoneyDigits, AmountsPackAsBcdMostSignificantFirst) {
  cell m = amount("1234567890123456789012");
  EXPECT_EQ(digits_of(m), "1234567890123456789012");
  const uint8_t* d = money::digits(m);
  // Two BCD digits share a byte with the earlier digit in the high nibble: byte 0 holds digits 1
  // and 2, and byte 10 holds digits 21 and 22.
  EXPECT_EQ(d[0], 0x12);
  EXPECT_EQ(d[10], 0x12);
  // Digit 18 (tenths) is bits 8-11 of payload 3.
  cell half = amount("50000");
  EXPECT_EQ(half.payload3 & 0xFFFF0F00u, 0x500u);
  // The currency sits in the low byte of payload 1 and leaves the amount untouched.
  money::set_currency(m, 7);
  EXPECT_EQ(m.payload1 & 0xFF, 7u);
  EXPECT_EQ(money::get_amount(m), money::get_amount(amount("1234567890123456789012")));
  money::set_digit(money::digits(m), 22, 9);
  EXPECT_EQ(digits_of(m), "1234567890123456789019");
}

TEST(MoneyDigits, SignificantDigitsAndSigns) {
  struct row {
    const char* digits;
    int32_t significant;
  };
  // Significant digits count from the first non-zero digit, and zero still counts as one.
  for (const row& r : {row{"0", 1}, row{"1", 1}, row{"9", 1}, row{"10", 2}, row{"100000", 6},
                       row{"1234567890123456789012", 22}, row{"123456789012345678901", 21}}) {
    EXPECT_EQ(money::significant_digits(money::digits(amount(r.digits))), r.significant) << r.digits;
  }
  // A negative zero has sign 0, and compare_amounts ranks it equal to positive zero.
  EXPECT_EQ(money::sign_p(amount("0", true)), 0);
  EXPECT_EQ(money::sign_p(amount("1", true)), -1);
  EXPECT_EQ(money::sign_p(amount("1")), 1);
  struct order {
    cell a, b;
    int32_t expected;
  };
  for (const order& o : {order{amount("5"), amount("3"), 1}, order{amount("5", true), amount("3", true), -1},
                         order{amount("0", true), amount("0"), 0}, order{amount("1", true), amount("0"), -1},
                         order{amount("2"), amount("9", true), 1}}) {
    EXPECT_EQ(money::compare_amounts(o.a, o.b), o.expected) << digits_of(o.a) << " " << digits_of(o.b);
  }
}

TEST_F(Money, IntegersAtTheEdgesOfTheRange) {
  cell lowest = money::make_integer(INT32_MIN);
  // INT32_MIN becomes 2147483648 times 10^5 hundred-thousandths, with the sign stored apart from
  // the digits.
  EXPECT_EQ(digits_of(lowest), "0000000214748364800000");
  EXPECT_EQ(money::get_sign(lowest), 1u);
  EXPECT_EQ(money::to_integer(lowest), INT32_MIN);
  // to_integer truncates toward zero: 2147483647.99999 gives INT32_MAX, -2147483648.99999 gives
  // INT32_MIN, and -0.99999 gives 0. Anything whose whole part leaves the range raises type-limit.
  EXPECT_EQ(money::to_integer(amount("214748364799999")), INT32_MAX);
  EXPECT_EQ(money::to_integer(amount("214748364899999", true)), INT32_MIN);
  EXPECT_EQ(money::to_integer(amount("99999", true)), 0);
  for (const cell& m : {amount("214748364800000"), amount("214748364900000", true), amount("9999999999999999999999")})
    EXPECT_EQ(fired_by([&] { money::to_integer(m); }), error_id::script_type_limit) << digits_of(m);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_INTEGER);
}

TEST_F(Money, FloatsTakeTheirShortestDigits) {
  struct row {
    double x;
    bool strict;
    const char* digits;
  };
  // Each double is taken at its shortest decimal spelling, so 0.1 is exactly 10000
  // hundred-thousandths and 1e16 fills 22 digits. A non-strict make keeps only five decimals:
  // 1.123456 gives 1.12345.
  for (const row& r : {row{0.1, true, "10000"}, row{1e-5, true, "1"}, row{123456789.125, true, "12345678912500"},
                       row{1e16, true, "1000000000000000000000"}, row{1.123456, false, "112345"},
                       row{0.3, true, "30000"}, row{99999999999999984.0, true, "9999999999999998000000"}}) {
    EXPECT_EQ(digits_of(money::make_float(r.x, r.strict)), std::string(22 - std::strlen(r.digits), '0') + r.digits)
        << r.x;
  }
  EXPECT_EQ(money::get_sign(money::make_float(-2.5, true)), 1u);
  // A strict make refuses a sixth decimal, more than 17 whole digits, NaN and infinity, all with
  // bad-make-arg.
  for (double x : {1.123456, 1e-6, 1e17, -1e17, std::nan(""), HUGE_VAL})
    EXPECT_EQ(fired_by([&] { money::make_float(x, true); }), error_id::script_bad_make_arg) << x;
  // The way back is correctly rounded, never a division in doubles.
  for (double x : {0.1, 0.3, 1.1, 12345.67891, 99999999999999.99, 0.00007})
    EXPECT_EQ(money::to_float(money::make_float(x, true)), x) << x;
  // The largest negative amount converts to the double nearest to it.
  EXPECT_EQ(money::to_float(amount("9999999999999999999999", true)), -99999999999999999.99999);
}

// ---- A digit-by-digit model of the arithmetic -----------------------------------------------

// Digits 1..32 of a work area, most significant first; a cell's 22 digits are positions 1..22.
struct digits_model {
  // Index 0 is unused, so subscripts match the 1-based digit positions of get_digit.
  int d[33] = {};
  bool negative = false;
};

digits_model model_of(const cell& m) {
  digits_model x;
  for (int32_t i = 1; i <= 22; ++i) x.d[i] = static_cast<int>(money::get_digit(money::digits(m), i));
  // The sign is copied even for zero; model_sign treats a negative zero as zero.
  x.negative = money::get_sign(m);
  return x;
}

bool model_zero(const digits_model& x) {
  for (int i = 1; i <= 22; ++i)
    if (x.d[i]) return false;
  return true;
}

int model_sign(const digits_model& x) { return model_zero(x) ? 0 : x.negative ? -1 : 1; }

int model_significant(const digits_model& x) {
  for (int i = 1; i <= 22; ++i)
    if (x.d[i]) return 23 - i;
  // Zero counts as one significant digit, as significant_digits does.
  return 1;
}

// Magnitude order of positions 1..n.
int model_compare(const int* a, const int* b, int n) {
  // Compares magnitudes only; signs are handled by the callers.
  for (int i = 1; i <= n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// limit stands for the type-limit error, zero_divide for the math error, and value for a normal
// result.
enum class outcome { value, limit, zero_divide };

// Declared ahead because adding and subtracting across signs call each other.
outcome model_add(digits_model& a, digits_model b);

outcome model_subtract(digits_model& a, digits_model b) {
  int sa = model_sign(a), sb = model_sign(b);
  // 0 - b is b negated.
  if (sa == 0) {
    a = b;
    a.negative = !b.negative;
    return outcome::value;
  }
  if (sb == 0) return outcome::value;
  // Across signs the magnitudes add, and the result keeps a's sign: -5 - 3 = -(5 + 3).
  if (sa != sb) {
    bool negative = sa < 0;
    a.negative = b.negative = false;
    outcome o = model_add(a, b);
    a.negative = negative;
    return o;
  }
  int order = model_compare(a.d, b.d, 22);
  // With equal signs, the result is negative when a is below b as a value. For two negatives that
  // means a has the larger magnitude: -5 - -3 = -2.
  bool less = sa > 0 ? order < 0 : order > 0;
  const digits_model& big = order >= 0 ? a : b;
  const digits_model& small = order >= 0 ? b : a;
  digits_model result;
  int borrow = 0;
  for (int i = 22; i >= 1; --i) {
    int v = big.d[i] - small.d[i] - borrow;
    borrow = v < 0;
    result.d[i] = v < 0 ? v + 10 : v;
  }
  // Equal magnitudes give order 0, so the difference is a positive zero.
  result.negative = less;
  a = result;
  return outcome::value;
}

outcome model_add(digits_model& a, digits_model b) {
  int sa = model_sign(a), sb = model_sign(b);
  if (sb == 0) return outcome::value;
  if (sa == 0) {
    a = b;
    return outcome::value;
  }
  if (sa != sb) {
    // A negative and a positive: the difference of the magnitudes.
    if (sa < 0) {
      digits_model positive = b;
      a.negative = false;
      outcome o = model_subtract(positive, a);
      a = positive;
      return o;
    }
    b.negative = false;
    return model_subtract(a, b);
  }
  // Leading digits that carry past position 1 need a 23rd digit. The final carry check catches the
  // rest, such as 99...9 + 1.
  if (a.d[1] + b.d[1] >= 10) return outcome::limit;
  int carry = 0;
  for (int i = 22; i >= 1; --i) {
    int v = a.d[i] + b.d[i] + carry;
    carry = v / 10;
    a.d[i] = v % 10;
  }
  return carry ? outcome::limit : outcome::value;
}

outcome model_multiply(digits_model& a, const digits_model& b) {
  int sa = model_sign(a), sb = model_sign(b);
  if (sa == 0) return outcome::value;
  // A zero operand gives zero with that operand's sign, since a or b is returned as it stands.
  if (sb == 0) {
    a = b;
    return outcome::value;
  }
  int na = model_significant(a), nb = model_significant(b);
  // A product of na and nb digits has at most na + nb digits. This bound also keeps the index
  // area[i + j - 16] at 1 or above.
  if (na + nb > 28) return outcome::limit;
  int area[33] = {};
  for (int j = 22; j > 22 - nb; --j) {
    int carry = 0, i = 22;
    for (; i > 22 - na; --i) {
      // Digit i of a times digit j of b lands at result position i + j - 17, stored one higher in
      // area. Area positions past 23 are hundred-thousandths fractions that are simply dropped, so
      // the product truncates.
      int v = a.d[i] * b.d[j] + area[i + j - 16] + carry;
      carry = v / 10;
      area[i + j - 16] = v % 10;
    }
    area[i + j - 16] += carry;
  }
  // A digit at position 0 would need a 23rd digit, so the product is too large.
  if (area[1]) return outcome::limit;
  digits_model result;
  for (int i = 1; i <= 22; ++i) result.d[i] = area[i + 1];
  // Non-zero operands whose product truncates to nothing are refused. For example, 0.00001 times
  // 0.00001 puts its only digit at dropped position 27.
  if (model_zero(result)) return outcome::limit;
  result.negative = sa != sb;
  a = result;
  return outcome::value;
}

// Long division by repeated subtraction of the 27-digit dividend (the amount times 10^5, or the
// amount itself for a remainder) by the divisor.
outcome model_divide(digits_model& a, const digits_model& b, bool remainder) {
  int sa = model_sign(a), sb = model_sign(b);
  // A zero divisor is reported before a zero dividend is looked at.
  if (sb == 0) return outcome::zero_divide;
  if (sa == 0) return outcome::value;
  int na = model_significant(a), nb = model_significant(b);
  // A quotient needs about na + 5 - nb + 1 digits, so one that surely exceeds 22 is refused before
  // dividing.
  if (!remainder && na + 6 - nb > 22) return outcome::limit;
  constexpr int width = 27;
  int dividend[width + 1] = {}, quotient[width + 1] = {};
  int shift = remainder ? 0 : 5;
  // For a quotient, the dividend's 22 digits take positions 1..22 of the 27, which multiplies them
  // by 10^5. For a remainder, they sit right-aligned at 6..27.
  for (int i = 1; i <= 22; ++i) dividend[i + 5 - shift] = a.d[i];
  int divisor[width + 1] = {};
  for (int i = 1; i <= 22; ++i) divisor[i + 5] = b.d[i];
  // k runs from the largest shift that puts the divisor's first digit at position 1 down to no
  // shift. Each subtraction adds one to the quotient digit of weight 10^k.
  int top = width - nb + 1;  // the divisor's first digit
  for (int k = top - 1; k >= 0; --k) {
    // The divisor moved k places toward the most significant end sits under positions
    // top-k..width-k; subtract while the window is not below it.
    for (;;) {
      int window_order = 0;
      for (int i = 1; i <= width && !window_order; ++i) {
        int aligned = i + k <= width ? divisor[i + k] : 0;
        if (dividend[i] != aligned) window_order = dividend[i] < aligned ? -1 : 1;
      }
      if (window_order < 0) break;
      int borrow = 0;
      for (int i = width; i >= 1; --i) {
        int aligned = i + k <= width ? divisor[i + k] : 0;
        int v = dividend[i] - aligned - borrow;
        borrow = v < 0;
        dividend[i] = v < 0 ? v + 10 : v;
      }
      ++quotient[width - k];
    }
  }
  digits_model result;
  if (remainder) {
    for (int i = 1; i <= 22; ++i) result.d[i] = dividend[i + 5];
    // The remainder is what is left of the dividend, with the dividend's sign, like integer
    // remainder.
    result.negative = a.negative;
  } else {
    // Quotient digits in positions 1..5 lie beyond the 22 a cell holds.
    for (int i = 1; i <= 5; ++i)
      if (quotient[i]) return outcome::limit;
    for (int i = 1; i <= 22; ++i) result.d[i] = quotient[i + 5];
    // A non-zero dividend whose quotient truncates to zero is refused, e.g. 0.00001 divided by 2.
    if (model_zero(result)) return outcome::limit;
    result.negative = sa != sb;
  }
  a = result;
  return outcome::value;
}

outcome model_op(digits_model& a, const digits_model& b, int32_t op) {
  switch (op) {
    case money::op::add: return model_add(a, b);
    case money::op::subtract: return model_subtract(a, b);
    case money::op::multiply: return model_multiply(a, b);
    case money::op::divide: return model_divide(a, b, false);
    // Every op past divide is treated as remainder.
    default: return model_divide(a, b, true);
  }
}

// Amounts of every length, zeros and edge digits included.
cell random_amount(std::mt19937_64& rng) {
  // Lengths run from 0 to 22 digits. Kind 0 makes all nines, and kind 1 makes one leading digit
  // followed by zeros, so carries, borrows and limit edges come up often.
  int length = static_cast<int>(rng() % 23);
  std::string digits;
  int kind = static_cast<int>(rng() % 8);
  for (int i = 0; i < length; ++i) {
    char c = static_cast<char>('0' + rng() % 10);
    if (kind == 0) c = '9';
    if (kind == 1 && i > 0) c = '0';
    digits += c;
  }
  if (digits.empty()) digits = "0";
  // The sign is random even for "0", so negative zeros are exercised too.
  return amount(digits, rng() % 2);
}

TEST_F(Money, ArithmeticMatchesTheDigitModel) {
  // A fixed seed makes any failing pair repeat on every run.
  std::mt19937_64 rng(20261210);
  const char* names[] = {"add", "subtract", "multiply", "divide", "remainder"};
  for (int round = 0; round < 20000; ++round) {
    cell a = random_amount(rng), b = random_amount(rng);
    for (int32_t op = money::op::add; op <= money::op::remainder; ++op) {
      digits_model expected = model_of(a);
      outcome o = model_op(expected, model_of(b), op);
      // do_op works on its first operand in place, so a copy keeps a intact for the other
      // operations.
      cell result = a;
      auto fired = fired_by([&] { money::do_op(result, b, op); });
      std::string where = std::string(names[op]) + " " + (money::get_sign(a) ? "-" : "") + digits_of(a) + " " +
                          (money::get_sign(b) ? "-" : "") + digits_of(b);
      // When the model overflows, only the raised error is checked, not whatever was left in the
      // cell.
      if (o == outcome::limit) {
        ASSERT_EQ(fired, error_id::script_type_limit) << where;
        continue;
      }
      if (o == outcome::zero_divide) {
        ASSERT_EQ(fired, error_id::math_zero_divide) << where;
        continue;
      }
      ASSERT_FALSE(fired) << where;
      digits_model got = model_of(result);
      ASSERT_EQ(model_compare(got.d, expected.d, 22), 0) << where << " gives " << digits_of(result);
      // The sign is compared even when the result is zero, so the sign given to a zero result must
      // match the model.
      ASSERT_EQ(got.negative, expected.negative) << where;
    }
  }
}

}  // namespace
}  // namespace tav
