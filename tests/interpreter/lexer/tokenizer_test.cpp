// Tokenizer helpers: the number rules on text of every unit size, and the conversions that
// read numbers and words from text through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/number_helpers.hpp"
#include "datatypes/tuple.hpp"
#include "interpreter/tokenizer.hpp"
#include "runtime/fire_helpers.hpp"

namespace tav {
namespace {

using TextConversions = testing::number_values;

// The text in units of `unit` bytes.
std::vector<uint8_t> units_of(std::u32string_view text, uint32_t unit) {
  // Each character takes `unit` bytes, so "ab" at unit 2 needs 4 bytes; four more zero bytes
  // follow the last unit.
  std::vector<uint8_t> out(text.size() * unit + 4);
  for (size_t i = 0; i < text.size(); ++i) unicode::set_unit(out.data(), i, unit, text[i]);
  return out;
}

// Quote marks group digits and a comma stands for the decimal point. A quote may follow a point as
// in "1.5'5", but it may not lead, follow a sign or trail an exponent, and only one point or comma
// is allowed.
TEST(NumberSyntax, AcceptsTheDecimalGrammar) {
  for (std::string_view text : {"1", "+1", "-1.5", ".5", "-.5", "1.", "1e5", "1E+5", "1.5e-3", "1'000.5", "1,5",
                                "1'000'000", "0.000", "1.5'5"})
    EXPECT_TRUE(tokenizer::number_syntax_p(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
  for (std::string_view text : {"", "+", ".", "+.", "1e", "1e+", "e5", "1.2.3", "1..2", "'1", "1x", "--1",
                                "1.5e3.2", "1,5,6", "1e5'", "1 ", "1.#INF", "+'1"})
    EXPECT_FALSE(tokenizer::number_syntax_p(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
  // The accepted length stops at 312 characters: 312 ones pass, while the same digits with one
  // more fail, though the grammar alone would take both.
  std::string digits(312, '1');
  EXPECT_TRUE(tokenizer::number_syntax_p(reinterpret_cast<const uint8_t*>(digits.data()), 312));
  digits += '1';
  EXPECT_FALSE(tokenizer::number_syntax_p(reinterpret_cast<const uint8_t*>(digits.data()), 313));
}

// One row of the integer table. error is 0 when the text is read, -1 when it is no integer (empty,
// a sign alone, letters, inner spaces, non-ASCII) and -2 when it is out of the int32 range; value
// is checked only when error is 0.
struct integer_case {
  std::u32string_view text;
  int32_t value;
  int32_t error;
};

TEST(StringToInteger, ReadsEveryUnitSize) {
  const integer_case cases[] = {
      {U"1'000", 1000, 0},         {U"12a", 0, -1},          {U"99999999999", 0, -2},
      {U"-2147483648", INT32_MIN, 0}, {U"2147483647", INT32_MAX, 0}, {U"2147483648", 0, -2},
      {U"+2147483648", 0, -2},     {U"-2147483649", 0, -2},  {U"-0", 0, 0},
      {U"+12", 12, 0},             {U"", 0, -1},             {U"+", 0, -1},
      {U"1 2", 0, -1},             {U"'''7'", 7, 0},         {U"\u00E9", 0, -1},
      {U"1\U0001F600", 0, -1},
  };
  for (uint32_t unit : {1u, 2u, 4u}) {
    for (const integer_case& c : cases) {
      // A text with a character above 0xFF cannot be held in one-byte units, so such rows run only
      // at widths 2 and 4.
      bool fits = std::all_of(c.text.begin(), c.text.end(), [&](char32_t cp) { return unit > 1 || cp <= 0xFF; });
      if (!fits) continue;
      std::vector<uint8_t> units = units_of(c.text, unit);
      // Starting from 99 shows that the call writes error on success as well.
      int32_t error = 99;
      int32_t value =
          tokenizer::string_to_integer(units.data(), static_cast<int32_t>(c.text.size()), static_cast<int32_t>(unit), &error);
      EXPECT_EQ(error, c.error) << unit << " " << c.value;
      if (c.error == 0) {
        EXPECT_EQ(value, c.value) << unit;
      }
    }
  }
}

TEST(StringToFloat, ReadsDecimalsWithCommaAndQuotes) {
  // 1e400 overflows a double and comes back as HUGE_VAL with error 0, not as a failure.
  const std::pair<std::u32string_view, double> cases[] = {
      {U"1,5", 1.5}, {U"1.5", 1.5}, {U"-1'000.25", -1000.25}, {U"1e3", 1000}, {U".5", 0.5}, {U"7", 7},
      {U"0.1", 0.1}, {U"1e400", HUGE_VAL}};
  for (uint32_t unit : {1u, 2u, 4u}) {
    for (const auto& [text, expected] : cases) {
      std::vector<uint8_t> units = units_of(text, unit);
      int32_t error = 99;
      double value = tokenizer::string_to_float(units.data(), static_cast<int32_t>(text.size()), static_cast<int32_t>(unit), &error);
      EXPECT_EQ(error, 0) << unit;
      EXPECT_EQ(value, expected) << unit;
    }
  }
  // Failures are checked at width 4 only; "1.#INF" is no accepted spelling, and a trailing space
  // also fails.
  for (std::u32string_view text : {U"", U"abc", U"1.5x", U"1.#INF", U"\u00E91", U"1 "}) {
    std::vector<uint8_t> units = units_of(text, 4);
    int32_t error = 0;
    double value = tokenizer::string_to_float(units.data(), static_cast<int32_t>(text.size()), 4, &error);
    EXPECT_EQ(error, -1);
    // A failed read yields a NaN, compared as bits because a NaN never equals itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(value), 0x7FF8000000000000u);
  }
  // The length limit: 312 characters are read, 313 are not.
  std::string digits = "0." + std::string(309, '0') + "5";
  int32_t error = 99;
  // "0." plus 309 zeros plus "5" is 312 characters and reads as the subnormal 5e-310; the char
  // data is passed as one-byte units.
  EXPECT_EQ(tokenizer::string_to_float(digits.data(), 312, 1, &error), 5e-310);
  EXPECT_EQ(error, 0);
  // One more zero makes 313 characters, past the limit, so the same number is refused with -1.
  digits += '0';
  tokenizer::string_to_float(digits.data(), 313, 1, &error);
  EXPECT_EQ(error, -1);
}

// What the money constructor was handed.
struct money_call {
  bool negative;
  std::string currency;
  std::string digits;
  // The text from the point to the end, or empty when the reader was given no point.
  std::string point;
};
// Written by each successful fake_money call and checked by the test after each string_to_money.
money_call last_money;

// A money reader for set_money_reader: it keeps its arguments in last_money and answers with a
// money cell whose payloads are zero; both the digits and the point text run up to end.
bool fake_money(cell& out, bool negative, const char* currency, const uint8_t* start, const uint8_t* point,
                const uint8_t* end) {
  // A currency named XXX makes the reader fail, which string_to_money turns into an unset result
  // and error -1.
  if (currency && std::strcmp(currency, "XXX") == 0) return false;
  last_money = {negative, currency ? currency : "", std::string(reinterpret_cast<const char*>(start), end - start),
                point ? std::string(reinterpret_cast<const char*>(point), end - point) : ""};
  out = cell{TYPE_MONEY, 0, 0, 0};
  return true;
}

TEST(StringToMoney, ParsesSignCurrencyAndDigits) {
  // Texts are handed over in two-byte units, so 2 is passed as the unit size.
  auto read = [](std::u32string_view text, int32_t& error) {
    std::vector<uint8_t> units = units_of(text, 2);
    return tokenizer::string_to_money(units.data(), static_cast<int32_t>(text.size()), 2, &error);
  };
  int32_t error = 0;
  // With no reader installed, string_to_money raises internal_not_done instead of setting an error
  // code.
  tokenizer::set_money_reader(nullptr);
  EXPECT_EQ(testing::fired_by([&] { read(U"$1", error); }), error_id::internal_not_done);
  tokenizer::set_money_reader(fake_money);
  // The leading minus sets negative, "eur" is upper-cased to EUR, the digits keep their quote
  // mark, and the point text starts at ".".
  EXPECT_EQ(read(U"-eur$1'000.50", error).type(), TYPE_MONEY);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(last_money.negative);
  EXPECT_EQ(last_money.currency, "EUR");
  EXPECT_EQ(last_money.digits, "1'000.50");
  EXPECT_EQ(last_money.point, ".50");
  // A comma works as the point, and with nothing before "$" the currency is empty.
  EXPECT_EQ(read(U"$12,5", error).type(), TYPE_MONEY);
  EXPECT_EQ(last_money.currency, "");
  EXPECT_EQ(last_money.point, ",5");
  // A currency code needs no more than "$" and one digit after it.
  EXPECT_EQ(read(U"EUR$1", error).type(), TYPE_MONEY);
  EXPECT_EQ(last_money.currency, "EUR");
  EXPECT_EQ(last_money.digits, "1");
  // Each text fails with -1: no "$", no digits after it, a two-letter code, a second point,
  // trailing letters, a non-ASCII digit, or the refused XXX.
  for (std::u32string_view bad : {U"", U"$", U"1", U"EUR$", U"EUR1", U"US$12345", U"$1.2.3", U"$1x", U"XXX$10.00", U"$\u00E9"}) {
    error = 0;
    EXPECT_EQ(read(bad, error).type(), TYPE_UNSET);
    EXPECT_EQ(error, -1);
  }
  // The reader is shared state, so it is cleared for the tests that follow.
  tokenizer::set_money_reader(nullptr);
}

TEST(Tokenizer, LetterAndUpperCaseHelpers) {
  EXPECT_TRUE(tokenizer::ascii_letter_p('a'));
  EXPECT_TRUE(tokenizer::ascii_letter_p('Z'));
  // '@' and '[' are the characters on either side of A to Z.
  EXPECT_FALSE(tokenizer::ascii_letter_p('@'));
  EXPECT_FALSE(tokenizer::ascii_letter_p('['));
  // Only A to Z and a to z count, so 0xE9 is refused.
  EXPECT_FALSE(tokenizer::ascii_letter_p(0xE9));
  // uppercase_ascii changes the buffer in place and returns it, so it needs a writable array
  // rather than a literal.
  char code[] = "usD";
  EXPECT_STREQ(tokenizer::uppercase_ascii(code), "USD");
}

// `to` reads text through the lexer's readers, which start-up installed.
TEST_F(TextConversions, ReadTextThroughTheLexer) {
  using testing::converted;
  using testing::text_cell;
  // Quote marks group digits here too, and INT32_MIN reads without overflow; one past INT32_MAX
  // raises script_bad_to_arg instead of giving an error code.
  EXPECT_EQ(integer::get(converted(TYPE_INTEGER, text_cell("1'000"))), 1000);
  EXPECT_EQ(integer::get(converted(TYPE_INTEGER, text_cell("-2147483648"))), INT32_MIN);
  EXPECT_EQ(testing::fired_by([] { converted(TYPE_INTEGER, text_cell("2147483648")); }), error_id::script_bad_to_arg);
  EXPECT_EQ(float_::get(converted(TYPE_FLOAT, text_cell("1,5"))), 1.5);
  // With a % sign the number is divided by 100; " 12 " has none and stays 12, with its surrounding
  // spaces allowed, while two numbers or a malformed one raise.
  EXPECT_EQ(float_::get(converted(TYPE_PERCENT, text_cell("50%"))), 0.5);
  EXPECT_EQ(float_::get(converted(TYPE_PERCENT, text_cell(" 12 "))), 12.0);
  EXPECT_EQ(testing::fired_by([] { converted(TYPE_PERCENT, text_cell("12 13")); }), error_id::script_bad_to_arg);
  EXPECT_EQ(testing::fired_by([] { converted(TYPE_PERCENT, text_cell("1.5x2")); }), error_id::script_bad_to_arg);

  // Compound scalars take the first value the lexer loads; a block all of them.
  EXPECT_EQ(converted(TYPE_PAIR, text_cell("3x4")).payload3, 4u);
  EXPECT_EQ(tuple::length_of(converted(TYPE_TUPLE, text_cell("1.2.3.4"))), 4u);
  // "1:30" is one hour and thirty minutes, 5400 seconds.
  EXPECT_EQ(float_::get(converted(TYPE_TIME, text_cell("1:30"))), 5400.0);
  // A block keeps every value, so [2] stays a nested block at index 1 and x stays a word.
  cell block = converted(TYPE_BLOCK, text_cell("1 [2] x"));
  ASSERT_EQ(block.type(), TYPE_BLOCK);
  EXPECT_EQ(block::length_of(block), 3);
  EXPECT_EQ(block::head_pointer(block)[1].type(), TYPE_BLOCK);
  // An unclosed bracket raises a syntax error, not a conversion error.
  EXPECT_EQ(testing::fired_by([] { converted(TYPE_BLOCK, text_cell("[1")); }), error_id::syntax_missing);

  // Words go through the to entry with a datatype cell as its first argument.
  cell word_type = testing::datatype_cell(TYPE_WORD);
  cell word = testing::call_entry(actions::entry::to, {word_type, text_cell("abc")});
  EXPECT_EQ(word.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(word), "abc");
  // The set-word spelling "x:" still gives the plain word x.
  word = testing::call_entry(actions::entry::to, {word_type, text_cell("x:")});
  EXPECT_EQ(word.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(word), "x");
  // Anything but a single word spelling, such as a number, empty text, two words or a path, raises
  // script_invalid_chars.
  for (const char* bad : {"abc def", "1", "", "[a", "a/b"})
    EXPECT_EQ(testing::fired_by([&] { testing::call_entry(actions::entry::to, {word_type, text_cell(bad)}); }),
              error_id::script_invalid_chars)
        << bad;
}

}  // namespace
}  // namespace tav
