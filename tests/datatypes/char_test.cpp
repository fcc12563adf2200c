// char!: conversions from numbers, text and UTF-8 bytes, arithmetic kept within the code
// point range, comparison and the source form with its caret escapes.
#include <string>

#include "number_helpers.hpp"

namespace tav {
namespace {

using testing::char_cell;
using testing::converted;
using testing::fired_by;
using testing::float_cell;
using testing::int_cell;
using testing::math;
using Chars = testing::number_values;

using testing::add;
using testing::subtract;
using testing::multiply;
using testing::divide;
using testing::remainder;
using testing::or_;
using testing::and_;
using testing::xor_;

// Each row applies one operator to a char! and another cell and expects a char! back. For example
// '!' is 33, and 33 * 2 = 66, which is 'B'; 'a' / 2 is 97 / 2 = 48, which is '0'. The float row
// gives 'b' because 97 + 1.9 ends at 98, so the fraction is dropped rather than rounded. 0x10FFFE
// + 1 may reach the top code point 0x10FFFF.
TEST_F(Chars, ArithmeticStaysAChar) {
  struct row {
    int32_t op;
    uint32_t cp;
    cell other;
    uint32_t expected;
  };
  // The bitwise rows flip bit 0x20 between cases: 0x41 | 0x20 = 0x61 ('a'), 0x61 & 0xDF = 0x41
  // ('A') and 0x61 ^ 0x20 = 0x41.
  for (const row& r : {
           row{add, 'a', int_cell(1), 'b'},
           row{subtract, 'b', char_cell('a'), 1},
           row{multiply, '!', int_cell(2), 'B'},
           row{divide, 'a', int_cell(2), '0'},
           row{remainder, 'a', int_cell(10), 7},
           row{add, 'a', float_cell(1.9), 'b'},
           row{or_, 'A', int_cell(0x20), 'a'},
           row{and_, 'a', int_cell(0xDF), 'A'},
           row{xor_, 'a', int_cell(0x20), 'A'},
           row{add, 0x10FFFE, int_cell(1), 0x10FFFF},
       }) {
    // The cells are built fresh for each row, so one row's result cannot leak into the next.
    cell result = math(r.op, char_cell(r.cp), r.other);
    EXPECT_EQ(result.type(), TYPE_CHAR) << r.op << " " << r.cp;
    EXPECT_EQ(char_::get(result), r.expected) << r.op << " " << r.cp;
  }
}

// Results outside 0..0x10FFFF fire math_overflow instead of wrapping. For example 97 - 98 = -1 and
// 0x10FFFF + 1 are both out of range, and so is a float operand of 1e12. A zero divisor fires
// math_zero_divide. Text and percent operands are refused as invalid types.
TEST_F(Chars, ArithmeticErrors) {
  struct row {
    int32_t op;
    uint32_t cp;
    cell other;
    error_id expected;
  };
  for (const row& r : {
           row{subtract, 'a', int_cell(98), error_id::math_overflow},
           row{add, 0x10FFFF, int_cell(1), error_id::math_overflow},
           row{multiply, 0x10FFFF, int_cell(0x10FFFF), error_id::math_overflow},
           row{add, 'a', float_cell(1e12), error_id::math_overflow},
           row{divide, 'a', int_cell(0), error_id::math_zero_divide},
           row{add, 'a', testing::text_cell("b"), error_id::script_invalid_type},
           row{add, 'a', testing::percent_cell(0.5), error_id::script_invalid_type},
       }) {
    // fired_by runs the lambda and answers the id of the error it fired, so each row checks the
    // kind of failure and not only that one happened.
    EXPECT_EQ(fired_by([&] { math(r.op, char_cell(r.cp), r.other); }), r.expected) << r.op << " " << r.cp;
  }
}

// A char! borrows odd?, absolute and random from integer: 'c' is 99, so it is odd. Negation and
// rounding fire script_expect_arg instead.
TEST_F(Chars, ActionsTakenFromIntegerAndTheUnsupportedOnes) {
  cell c = char_cell('c');
  EXPECT_TRUE(actions::odd_p(&c));
  cell absolute = testing::call_entry(actions::entry::absolute, {char_cell('x')});
  EXPECT_EQ(absolute.type(), TYPE_CHAR);
  EXPECT_EQ(char_::get(absolute), uint32_t{'x'});
  // Fifty draws give the range check below a fair chance to catch a stray value: with 'z' every
  // draw must lie in 1..122 and stay a char!.
  for (int i = 0; i < 50; ++i) {
    cell drawn = testing::call_entry(actions::entry::random, {char_cell('z')}, {-1, -1, -1});
    EXPECT_EQ(drawn.type(), TYPE_CHAR);
    EXPECT_TRUE(char_::get(drawn) >= 1 && char_::get(drawn) <= 'z');
  }
  EXPECT_EQ(fired_by([] { testing::call_entry(actions::entry::negate, {char_cell('a')}); }),
            error_id::script_expect_arg);
  EXPECT_EQ(fired_by([] { testing::rounded(char_cell('a')); }), error_id::script_expect_arg);
}

// Each spec goes through both conversion routes, and both must yield the same code point. Numbers
// are truncated: 65.9 gives 65 ('A') and the percent 66.2 gives 66 ('B'). Text and email take the
// character at the cell's position. Binary is read as UTF-8 from its position, and any bytes after
// the first character are ignored.
TEST_F(Chars, MakeAndTo) {
  struct row {
    cell spec;
    uint32_t expected;
  };
  cell wide = testing::text_cell({'x', 0x1F600});
  // payload1 is the text's position: at 1 the conversion reads the second character, U+1F600, not
  // the 'x'.
  wide.payload1 = 1;
  cell email = testing::text_cell("me@here");
  // Retyping the text as an email shows that any-string types convert the same way: 'm' is read
  // from the head.
  set_type(email, TYPE_EMAIL);
  for (const row& r : {
           row{int_cell(1114111), 0x10FFFF},
           row{int_cell(0), 0},
           row{char_cell('q'), 'q'},
           row{float_cell(65.9), 'A'},
           row{testing::percent_cell(66.2), 'B'},
           row{testing::text_cell("abc"), 'a'},
           row{wide, 0x1F600},
           row{email, 'm'},
           row{testing::binary_cell({'A', 'B'}), 'A'},
           row{testing::binary_cell({0xC3, 0xA9}), 0xE9},
           row{testing::binary_cell({0xE2, 0x82, 0xAC, 0x00}), 0x20AC},
           row{testing::binary_cell({0xF0, 0x9F, 0x98, 0x80}), 0x1F600},
           row{testing::binary_cell({0x00, 0xC3, 0xA9}, 1), 0xE9},
       }) {
    // converted and testing::made are the two routes, to and make, over the same spec.
    for (auto convert : {converted, testing::made}) {
      cell result = convert(TYPE_CHAR, r.spec);
      EXPECT_EQ(result.type(), TYPE_CHAR) << int(r.spec.type());
      EXPECT_EQ(char_::get(result), r.expected) << int(r.spec.type());
    }
  }
}

// One past the top code point (1114112), negative values and NaN fire script_out_of_range. Sources
// with no complete character fire script_bad_to_arg.
TEST_F(Chars, MakeAndToErrors) {
  cell at_tail = testing::text_cell("ab");
  // Position 2 of "ab" is its tail, so there is no character left to take.
  at_tail.payload1 = 2;
  struct row {
    cell spec;
    error_id expected;
  };
  for (const row& r : {
           row{int_cell(1114112), error_id::script_out_of_range},
           row{int_cell(-1), error_id::script_out_of_range},
           row{float_cell(-0.5e10), error_id::script_out_of_range},
           row{float_cell(std::numeric_limits<double>::quiet_NaN()), error_id::script_out_of_range},
           row{testing::text_cell(""), error_id::script_bad_to_arg},
           row{at_tail, error_id::script_bad_to_arg},
           row{testing::binary_cell({}), error_id::script_bad_to_arg},
           row{testing::binary_cell({0xE2, 0x82}), error_id::script_bad_to_arg},
           row{testing::binary_cell({0xF7, 0xBF, 0xBF, 0xBF}), error_id::script_bad_to_arg},
           row{none::value, error_id::script_bad_to_arg},
       }) {
    EXPECT_EQ(fired_by([&] { converted(TYPE_CHAR, r.spec); }), r.expected) << int(r.spec.type());
  }
  // out-of-range names the value as given.
  fired_by([] { converted(TYPE_CHAR, int_cell(1114112)); });
  // The first argument of the out-of-range error keeps the integer as given, not a clamped value.
  EXPECT_EQ(integer::get(last_fired().args[0]), 1114112);
}

// Loose equality compares a char! with an integer by code point, so 'a' equals 97, while strict
// equality also needs the same type. Ordering against an integer works too: 0x10FFFF is greater
// than -1. Equality is case-sensitive. A char! is never equal to text or to a float, and ordering
// against a float fires script_invalid_compare.
TEST_F(Chars, Compare) {
  using namespace actions::op;
  struct row {
    cell a, b;
    int32_t op;
    bool expected;
  };
  for (const row& r : {
           row{char_cell('a'), int_cell(97), equal, true},
           row{char_cell('a'), int_cell(97), strict_equal, false},
           row{char_cell('a'), char_cell('a'), strict_equal, true},
           row{char_cell('a'), char_cell('b'), lesser, true},
           row{char_cell(0x10FFFF), int_cell(-1), greater, true},
           row{char_cell('a'), char_cell('A'), equal, false},
           row{char_cell('a'), testing::text_cell("a"), equal, false},
           row{char_cell('a'), float_cell(97.0), equal, false},
       }) {
    // compare takes non-const cell pointers and the rows are const, so each pair is copied first.
    cell a = r.a, b = r.b;
    EXPECT_EQ(actions::compare(&a, &b, r.op), r.expected) << char_::get(r.a) << " op " << r.op;
  }
  cell a = char_cell('a'), one = float_cell(1.0);
  EXPECT_EQ(fired_by([&] { actions::compare(&a, &one, lesser); }), error_id::script_invalid_compare);
}

// form writes the character as UTF-8. mold wraps it in #"..." and escapes control characters, the
// quote, the caret and 127 with caret forms such as ^@, ^-, ^/ and ^~. Controls without a short
// form, and 128, use hex in ^(...). Above that, mold keeps the UTF-8 unless the all flag is given,
// in which case it writes hex as well, as in ^(1F600).
TEST_F(Chars, FormAndMold) {
  struct row {
    uint32_t cp;
    const char* formed;
    const char* molded;
    const char* molded_all;
  };
  for (const row& r : {
           row{'a', "a", "#\"a\"", "#\"a\""},
           row{0, "\0", "#\"^@\"", "#\"^@\""},
           row{9, "\t", "#\"^-\"", "#\"^-\""},
           row{10, "\n", "#\"^/\"", "#\"^/\""},
           row{27, "\x1B", "#\"^[\"", "#\"^[\""},
           row{30, "\x1E", "#\"^(1E)\"", "#\"^(1E)\""},
           row{31, "\x1F", "#\"^_\"", "#\"^_\""},
           row{'"', "\"", "#\"^\"\"", "#\"^\"\""},
           row{'^', "^", "#\"^^\"", "#\"^^\""},
           row{127, "\x7F", "#\"^~\"", "#\"^~\""},
           row{128, "\xC2\x80", "#\"^(80)\"", "#\"^(80)\""},
           row{0xE9, "\xC3\xA9", "#\"\xC3\xA9\"", "#\"^(E9)\""},
           row{0x1F600, "\xF0\x9F\x98\x80", "#\"\xF0\x9F\x98\x80\"", "#\"^(1F600)\""},
       }) {
    // The row for code point 0 holds "\0", which is a C string of length zero, so its length is
    // forced to 1 to expect the NUL byte itself.
    std::string expected_form(r.formed, r.cp == 0 ? 1 : std::char_traits<char>::length(r.formed));
    EXPECT_EQ(testing::formed(char_cell(r.cp)), expected_form) << r.cp;
    EXPECT_EQ(testing::molded(char_cell(r.cp)), r.molded) << r.cp;
    EXPECT_EQ(testing::molded(char_cell(r.cp), true), r.molded_all) << r.cp;
  }
  // The direct form and mold entry points are called here with a text buffer and a limit of 10,
  // and the counts they answer are pinned.
  cell buffer;
  text::make_at(buffer, 8);
  cell tab = char_cell(9);
  EXPECT_EQ(char_::form(&tab, &buffer, nullptr, 10), 9);
  EXPECT_EQ(char_::mold(&tab, &buffer, {}, 10), 6);
}

}  // namespace
}  // namespace tav
