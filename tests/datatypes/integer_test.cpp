// integer!: arithmetic with its overflow and division rules, power, rounding to integer
// scales, conversions, comparison, text and the hand-overs to other types.
#include <climits>
#include <string>

#include "datatypes/date.hpp"
#include "datatypes/tuple.hpp"
#include "number_helpers.hpp"

namespace tav {
namespace {

using testing::char_cell;
using testing::converted;
using testing::fired_by;
using testing::float_cell;
using testing::int_cell;
using testing::math;
using Integers = testing::number_values;

using testing::add;
using testing::subtract;
using testing::multiply;
using testing::divide;
using testing::remainder;
using testing::or_;
using testing::and_;
using testing::xor_;

// Builds an issue! cell from its spelling. The conversion tests read that text as hexadecimal:
// "FF" gives 255, and "ffffffff" gives -1 as a 32-bit pattern.
cell issue_cell(const char* name) {
  cell issue;
  issue::make_at(issue, name);
  return issue;
}

// The value as the language would print it, with its type: 5, 2.5 (float).
std::string shown(const cell& value) {
  std::string text = testing::molded(value);
  // Only floats get the suffix, so an expectation tells the two result types apart: "3" is an
  // integer, while "3.5 (float)" shows that a division or overflow widened.
  if (value.type() == TYPE_FLOAT) text += " (float)";
  return text;
}

TEST_F(Integers, ArithmeticOverflowsIntoFloatAndDividesExactlyOrNot) {
  struct row {
    int32_t op, a, b;
    const char* expected;
  };
  for (const row& r : {
           // A sum, difference or product past 32 bits comes back as a float holding the exact
           // value, e.g. 2147483647 + 1 = 2147483648.0. A division stays an integer only when
           // nothing is left over (6 / 2 = 3, -7 / 7 = -1); otherwise it widens (7 / 2 = 3.5). A
           // remainder takes the dividend's sign: -7 rem 2 = -1 and 7 rem -2 = 1.
           row{add, 2147483647, 1, "2147483648.0 (float)"},
           row{subtract, INT32_MIN, 1, "-2147483649.0 (float)"},
           row{multiply, 65536, 65536, "4294967296.0 (float)"},
           row{multiply, INT32_MIN, -1, "2147483648.0 (float)"},
           row{add, 2, 3, "5"},
           row{subtract, INT32_MIN, -1, "-2147483647"},
           row{divide, 7, 2, "3.5 (float)"},
           row{divide, 6, 2, "3"},
           row{divide, -7, 7, "-1"},
           row{divide, 1, 3, "0.3333333333333333 (float)"},
           row{remainder, -7, 2, "-1"},
           row{remainder, 7, -2, "1"},
           row{remainder, INT32_MIN, 3, "-2"},
           row{or_, 12, 3, "15"},
           row{and_, 12, 10, "8"},
           row{xor_, 12, 10, "6"},
           row{xor_, -1, INT32_MAX, "-2147483648"},
       }) {
    // The streamed op and operands name the failing row, since the loop shares one assertion.
    EXPECT_EQ(shown(math(r.op, int_cell(r.a), int_cell(r.b))), r.expected) << r.op << " " << r.a << " " << r.b;
  }
  // A char! on the right counts as its code point.
  EXPECT_EQ(shown(math(add, int_cell(1), char_cell('a'))), "98");
}

TEST_F(Integers, DivisionErrors) {
  struct row {
    int32_t op, a, b;
    error_id expected;
  };
  // INT32_MIN divided by -1 would be 2147483648, yet both division and remainder raise overflow
  // here rather than widening. A zero divisor raises zero-divide even when the dividend is zero
  // too.
  for (const row& r : {row{divide, INT32_MIN, -1, error_id::math_overflow},
                       row{remainder, INT32_MIN, -1, error_id::math_overflow},
                       row{remainder, 7, 0, error_id::math_zero_divide},
                       row{divide, 7, 0, error_id::math_zero_divide},
                       row{divide, 0, 0, error_id::math_zero_divide}}) {
    EXPECT_EQ(fired_by([&] { math(r.op, int_cell(r.a), int_cell(r.b)); }), r.expected) << r.op << " " << r.a;
  }
}

TEST_F(Integers, TheCoreWithoutAResultCellRaisesInsteadOfWidening) {
  cell status = int_cell(0);
  // With no result cell, the inexact quotient 7 / 2 is returned truncated to 3. Given a cell, the
  // call returns 0 and writes the float 3.5 into it.
  EXPECT_EQ(integer::do_math_op(divide, 7, 2, nullptr), 3);
  EXPECT_EQ(integer::do_math_op(divide, 7, 2, &status), 0);
  EXPECT_EQ(status.type(), TYPE_FLOAT);
  EXPECT_EQ(float_::get(status), 3.5);
  cell exact = int_cell(0);
  // When the result fits, the return value and the integer left in the cell agree.
  EXPECT_EQ(integer::do_math_op(subtract, 2, 5, &exact), -3);
  EXPECT_EQ(integer::get(exact), -3);
  // With no cell to widen into, overflow raises. 46341 squared is 2147488281, just past INT32_MAX.
  EXPECT_EQ(fired_by([] { integer::do_math_op(add, INT32_MAX, 1, nullptr); }), error_id::math_overflow);
  EXPECT_EQ(fired_by([] { integer::do_math_op(multiply, 46341, 46341, nullptr); }), error_id::math_overflow);
}

TEST_F(Integers, OtherRightOperands) {
  EXPECT_EQ(shown(math(add, int_cell(1), float_cell(0.5))), "1.5 (float)");
  // A none! right operand raises invalid-type, and the first error argument carries the offending
  // type.
  EXPECT_EQ(fired_by([] { math(add, int_cell(1), none::value); }), error_id::script_invalid_type);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_NONE);
}

TEST_F(Integers, PairsTuplesAndDatesTakeTheIntegerAsTheirRightOperand) {
  // The pair 3x4, built directly from its payloads.
  cell pair{TYPE_PAIR, 0, 3, 4};
  const uint8_t bytes[] = {1, 2, 3};
  cell tuple;
  tuple::make_at(tuple, 3, bytes);
  cell date;
  date::make_at(date, 2024, 1, 30, 0.0, 0, false);

  struct row {
    int32_t op;
    cell right;
    const char* expected;
  };
  // The integer is applied to each component with the integer on the left: 2 - 3x4 = -1x-2 and 2 +
  // 1.2.3 = 3.4.5. Adding 2 to 30-Jan-2024 moves it two days to 1-Feb-2024.
  for (const row& r : {row{add, pair, "5x6"}, row{multiply, pair, "6x8"}, row{subtract, pair, "-1x-2"},
                       row{add, tuple, "3.4.5"}, row{multiply, tuple, "2.4.6"}, row{add, date, "1-Feb-2024"}}) {
    EXPECT_EQ(testing::molded(math(r.op, int_cell(2), r.right)), r.expected);
  }

  struct refused {
    int32_t op;
    cell right;
    const char* action;
  };
  // These combinations raise not-related, and the first error argument spells the refused action
  // word.
  for (const refused& r : {refused{divide, pair, "divide"}, refused{subtract, tuple, "subtract"},
                           refused{divide, tuple, "divide"}, refused{multiply, date, "multiply"},
                           refused{subtract, date, "subtract"}}) {
    EXPECT_EQ(fired_by([&] { math(r.op, int_cell(2), r.right); }), error_id::script_not_related) << r.action;
    EXPECT_EQ(testing::spelling_of(last_fired().args[0]), r.action);
  }
}

TEST_F(Integers, Power) {
  auto power = [](const cell& base, const cell& exponent) {
    return testing::call_entry(actions::entry::power, {base, exponent});
  };
  struct row {
    int32_t base, exponent;
    const char* expected;
  };
  // (-2)^31 is exactly INT32_MIN and stays an integer, while 2^31 widens to a float. -1 raised to
  // the odd exponent 2147483647 gives the integer -1. 0^0 is 1, and a negative exponent gives a
  // float.
  for (const row& r : {row{2, 30, "1073741824"}, row{2, 31, "2147483648.0 (float)"}, row{-2, 31, "-2147483648"},
                       row{2, -1, "0.5 (float)"}, row{3, 0, "1"}, row{0, 0, "1"}, row{-1, 2147483647, "-1"},
                       row{46341, 2, "2147488281.0 (float)"}, row{10, 10, "10000000000.0 (float)"}}) {
    EXPECT_EQ(shown(power(int_cell(r.base), int_cell(r.exponent))), r.expected) << r.base << " " << r.exponent;
  }
  EXPECT_EQ(shown(power(int_cell(4), float_cell(0.5))), "2.0 (float)");
  // A text exponent raises expect-arg, and the third error argument names the parameter as
  // "exponent".
  EXPECT_EQ(fired_by([&] { power(int_cell(2), testing::text_cell("2")); }), error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "exponent");
}

TEST_F(Integers, UnaryActions) {
  EXPECT_EQ(integer::get(testing::call_entry(actions::entry::negate, {int_cell(5)})), -5);
  EXPECT_EQ(integer::get(testing::call_entry(actions::entry::absolute, {int_cell(-5)})), 5);
  EXPECT_EQ(integer::get(testing::call_entry(actions::entry::complement, {int_cell(0)})), -1);
  // Negating INT32_MIN, or taking its absolute value, would give 2147483648. Unlike the binary
  // operators, these raise overflow instead of widening.
  for (auto entry : {actions::entry::negate, actions::entry::absolute})
    EXPECT_EQ(fired_by([&] { testing::call_entry(entry, {int_cell(INT32_MIN)}); }), error_id::math_overflow);
  cell three = int_cell(3), minus_four = int_cell(-4);
  EXPECT_TRUE(actions::odd_p(&three));
  EXPECT_TRUE(actions::even_p(&minus_four));
}

TEST_F(Integers, RoundToIntegerScales) {
  using modes = testing::round_modes;
  struct row {
    int32_t value, scale;
    modes m;
    int32_t expected;
  };
  for (const row& r : {
           // With no mode, halves round away from zero: 15 goes to 20 and -15 to -20. A negative
           // scale acts like its magnitude, so 16 with scale -10 gives 20. The even mode sends 25
           // to 20 and 35 to 40. Floor, ceiling and down round toward minus infinity, plus
           // infinity and zero. The half modes decide only the tie: half_down sends 15 to 10, and
           // half_ceiling sends -15 to -10. A zero scale leaves the value as it is.
           row{15, 10, {}, 20},
           row{-15, 10, {}, -20},
           row{14, 10, {}, 10},
           row{16, -10, {}, 20},
           row{25, 10, {.even = true}, 20},
           row{35, 10, {.even = true}, 40},
           row{-15, 10, {.floor = true}, -20},
           row{15, 10, {.floor = true}, 10},
           row{-15, 10, {.ceiling = true}, -10},
           row{11, 10, {.ceiling = true}, 20},
           row{-15, 10, {.down = true}, -10},
           row{19, 10, {.down = true}, 10},
           row{15, 10, {.half_down = true}, 10},
           row{-15, 10, {.half_ceiling = true}, -10},
           row{15, 10, {.half_ceiling = true}, 20},
           row{7, 0, {}, 7},
           row{INT32_MIN, 10, {}, INT32_MIN},
       }) {
    cell scale = int_cell(r.scale);
    cell result = testing::rounded(int_cell(r.value), &scale, r.m);
    // Every integer scale in the table must keep the integer type; only a float scale changes it,
    // as shown below.
    EXPECT_EQ(result.type(), TYPE_INTEGER) << r.value << " " << r.scale;
    EXPECT_EQ(integer::get(result), r.expected) << r.value << " " << r.scale;
  }
  // With no scale, the value rounds to a multiple of 1 and is unchanged.
  EXPECT_EQ(integer::get(testing::rounded(int_cell(7))), 7);
  cell big = int_cell(10);
  // 2147483647 rounds to 2147483650, which does not fit, so overflow is raised. A scale of
  // INT32_MIN overflows as well.
  EXPECT_EQ(fired_by([&] { testing::rounded(int_cell(2147483647), &big); }), error_id::math_overflow);
  cell most_negative = int_cell(INT32_MIN);
  EXPECT_EQ(fired_by([&] { testing::rounded(int_cell(5), &most_negative); }), error_id::math_overflow);
  // A float scale rounds as a float and takes the scale's type.
  cell five = float_cell(5.0);
  // 17 rounded to a multiple of 5.0 gives 15.0, a float like the scale.
  EXPECT_EQ(shown(testing::rounded(int_cell(17), &five)), "15.0 (float)");
  cell money{TYPE_MONEY, 0, 0, 0};
  EXPECT_EQ(fired_by([&] { testing::rounded(int_cell(5), &money); }), error_id::script_not_related);
}

// Stands in for the lexer's integer reader: optional '-', then ASCII digits, any unit width.
int32_t seen_count, seen_unit;
// Records how it was called, so the test can check the unit width the conversion chose.
int32_t read_digits(const void* start, int32_t count, int32_t unit, int32_t* error) {
  seen_count = count;
  seen_unit = unit;
  int64_t value = 0;
  bool negative = false;
  for (int32_t i = 0; i < count; ++i) {
    // Reads element i at the given unit width, so the same loop serves 8-bit and wider text.
    uint32_t c = unicode::get_unit(start, static_cast<size_t>(i), static_cast<uint32_t>(unit));
    // A minus sign is accepted only in the first position; anywhere else it counts as a non-digit.
    if (i == 0 && c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      // Accumulates in 64 bits, so a ten-digit value cannot overflow while it is read; it is
      // narrowed at the end.
      value = value * 10 + (c - '0');
    } else {
      *error = -1;
      return 0;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

TEST_F(Integers, ToInteger) {
  struct row {
    cell spec;
    int32_t expected;
  };
  for (const row& r : {
           // A float truncates toward zero, 2.9 to 2 and -2.9 to -2, and the exact endpoints of
           // the 32-bit range convert.
           row{float_cell(2.9), 2},
           row{float_cell(-2.9), -2},
           row{float_cell(2147483647.0), INT32_MAX},
           row{float_cell(-2147483648.0), INT32_MIN},
           row{testing::percent_cell(12.5), 12},
           row{char_cell(0x20AC), 0x20AC},
           row{issue_cell("FF"), 255},
           row{issue_cell("ffffffff"), -1},
           row{testing::binary_cell({0x01, 0x02}), 258},
           row{testing::binary_cell({0x80, 0, 0, 0, 0xFF}), INT32_MIN},
           row{testing::binary_cell({0x01, 0x02, 0x03}, 1), 0x0203},
           row{testing::binary_cell({}), 0},
           row{testing::time_cell(89.5), 90},
           row{testing::time_cell(-1.7), -1},
       }) {
    cell result = converted(TYPE_INTEGER, r.spec);
    EXPECT_EQ(result.type(), TYPE_INTEGER) << testing::molded(r.spec);
    EXPECT_EQ(integer::get(result), r.expected) << int(r.spec.type());
  }
  // Logic values convert through make, true to 1 and false to 0.
  EXPECT_EQ(integer::get(testing::made(TYPE_INTEGER, logic::value_of(true))), 1);
  EXPECT_EQ(integer::get(testing::made(TYPE_INTEGER, logic::value_of(false))), 0);
}

TEST_F(Integers, ToIntegerErrors) {
  struct row {
    cell spec;
    error_id expected;
  };
  for (const row& r : {
           // A float is checked against the range before truncating, so 2147483647.5 is refused
           // even though its truncation would fit. NaN is refused too.
           row{float_cell(3e9), error_id::script_type_limit},
           row{float_cell(2147483647.5), error_id::script_type_limit},
           row{float_cell(-2147483649.0), error_id::script_type_limit},
           row{float_cell(std::numeric_limits<double>::quiet_NaN()), error_id::script_type_limit},
           row{issue_cell("123456789"), error_id::script_invalid_data},
           row{issue_cell("12G"), error_id::script_invalid_data},
           // A letter outside ASCII is never a hexadecimal digit, whatever its low bits.
           row{issue_cell("\xC3\x81"), error_id::script_invalid_data},
           row{issue_cell("1\xC3\x81"), error_id::script_invalid_data},
           row{none::value, error_id::script_bad_to_arg},
           row{testing::block_of({int_cell(1)}), error_id::script_bad_to_arg},
       }) {
    EXPECT_EQ(fired_by([&] { converted(TYPE_INTEGER, r.spec); }), r.expected) << int(r.spec.type());
  }
  // The last error's first argument names the target type integer.
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_INTEGER);
}

TEST_F(Integers, TextGoesThroughTheLexersReader) {
  testing::install_reader<&handoff::readers::string_to_integer>(nullptr);  // as before the lexer installs its reader
  // Until a reader is installed, text conversion raises not-done rather than parsing anything
  // itself.
  EXPECT_EQ(fired_by([] { converted(TYPE_INTEGER, testing::text_cell("12")); }), error_id::internal_not_done);
  testing::install_reader<&handoff::readers::string_to_integer>(read_digits);
  EXPECT_EQ(integer::get(converted(TYPE_INTEGER, testing::text_cell("-123"))), -123);
  EXPECT_EQ(seen_unit, 1);
  // The euro sign needs 16-bit units, so this text is stored wide. Setting its index to 1 skips
  // the 'x'.
  cell wide = testing::text_cell({'x', '4', '2', 0x20AC});
  wide.payload1 = 1;
  // The reader sees only the three units from the index on, 4, 2 and the euro sign, at width 2. It
  // fails on the euro sign, and the error's second argument keeps the index 1.
  EXPECT_EQ(fired_by([&] { converted(TYPE_INTEGER, wide); }), error_id::script_bad_to_arg);
  EXPECT_EQ(seen_count, 3);
  EXPECT_EQ(seen_unit, 2);
  EXPECT_EQ(last_fired().args[1].payload1, 1u);
  cell file = testing::text_cell("77");
  // A file! cell with the same payload converts through the same reader.
  set_type(file, TYPE_FILE);
  EXPECT_EQ(integer::get(converted(TYPE_INTEGER, file)), 77);
}

TEST_F(Integers, Text) {
  for (int32_t value : {0, 7, -7, 1234567890, INT32_MAX, INT32_MIN}) {
    // Formed and molded text both match the standard decimal spelling, INT32_MIN included.
    EXPECT_EQ(testing::formed(int_cell(value)), std::to_string(value));
    EXPECT_EQ(testing::molded(int_cell(value)), std::to_string(value));
  }
  cell buffer;
  text::make_at(buffer, 8);
  cell value = int_cell(-2147483647 - 1);
  EXPECT_EQ(integer::form(&value, &buffer, nullptr, 100), 89);
}

TEST_F(Integers, Compare) {
  using namespace actions::op;
  struct row {
    cell a, b;
    int32_t op;
    bool expected;
  };
  // Equal compares values across char!, float! and percent!, so 97 equals 'a' and 1 equals 1.0.
  // Strict equality also requires the same type. Against none!, equal and not-equal answer, but
  // ordering raises, as checked below.
  for (const row& r : {
           row{int_cell(1), int_cell(1), equal, true},
           row{int_cell(1), int_cell(2), lesser, true},
           row{int_cell(-1), int_cell(1), greater, false},
           row{int_cell(97), char_cell('a'), equal, true},
           row{int_cell(97), char_cell('a'), strict_equal, false},
           row{int_cell(1), float_cell(1.0), equal, true},
           row{int_cell(1), float_cell(1.0), strict_equal, false},
           row{int_cell(1), float_cell(1.5), lesser, true},
           row{int_cell(2), float_cell(1.5), greater_or_equal, true},
           row{int_cell(1), testing::percent_cell(1.0), equal, true},
           row{int_cell(1), none::value, equal, false},
           row{int_cell(1), none::value, not_equal, true},
       }) {
    cell a = r.a, b = r.b;
    EXPECT_EQ(actions::compare(&a, &b, r.op), r.expected) << testing::molded(r.a) << " op " << r.op;
    // Comparing must not promote the integer cell in place, even when the other side is a float.
    EXPECT_EQ(a.type(), TYPE_INTEGER);  // comparing with a float never changes the integer
  }
  cell one = int_cell(1), nothing = none::value;
  EXPECT_EQ(fired_by([&] { actions::compare(&one, &nothing, lesser); }), error_id::script_invalid_compare);
}

TEST_F(Integers, Random) {
  for (int i = 0; i < 200; ++i) {
    // The third argument gives refinement positions, and -1 in each means none is used. A positive
    // n draws from 1..n, and a negative n from -n..-1.
    int32_t up = integer::get(testing::call_entry(actions::entry::random, {int_cell(6)}, {-1, -1, -1}));
    EXPECT_TRUE(up >= 1 && up <= 6) << up;
    int32_t down = integer::get(testing::call_entry(actions::entry::random, {int_cell(-6)}, {-1, -1, -1}));
    EXPECT_TRUE(down >= -6 && down <= -1) << down;
  }
  EXPECT_EQ(integer::get(testing::call_entry(actions::entry::random, {int_cell(0)}, {-1, -1, -1})), 0);
  // Seeding answers unset and makes the draws repeat.
  cell seeded = testing::call_entry(actions::entry::random, {int_cell(42)}, {0, -1, -1});
  EXPECT_EQ(seeded.type(), TYPE_UNSET);
  int32_t first = integer::get(testing::call_entry(actions::entry::random, {int_cell(1000000)}, {-1, -1, -1}));
  testing::call_entry(actions::entry::random, {int_cell(42)}, {0, -1, -1});
  EXPECT_EQ(integer::get(testing::call_entry(actions::entry::random, {int_cell(1000000)}, {-1, -1, -1})), first);
}

}  // namespace
}  // namespace tav
