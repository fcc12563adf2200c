// Load mode: every value token becomes its value; bad tokens raise syntax errors naming
// their datatype, with the error's argument values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/map.hpp"
#include "datatypes/money.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/load_helpers.hpp"
#include "runtime/float_text.hpp"

namespace tav {
namespace {

using testing::count_of;
using testing::item;
using testing::load_one;
using testing::load_text;
using testing::spelling_of;
using testing::text_of;
using Loaders = testing::fresh_values;

// Rebuilds a 64-bit double from the cell, with payload3 as the high half and payload2 as the low
// half, so results compare bit for bit.
uint64_t bits_of(const cell& value) { return uint64_t{value.payload3} << 32 | value.payload2; }

// One numeric literal, the datatype it must load as, and its expected value.
struct number_case {
  std::string_view text;
  uint8_t type;
  double value;  // integer! values are compared as integers
};

// Checks each literal loads with the expected datatype and exact value, including range
// boundaries, digit separators, hex and special floats.
TEST_F(Loaders, NumbersLoadWithTheirType) {
  // Ten digits stay integer when they fit in 32 bits ("0000000001" gives 1) and eleven give a
  // float ("00000000001"); 2147483648 overflows into a float, and the "h" forms are read as two's
  // complement, so FFFFFFFFh gives -1.
  const number_case cases[] = {
      {"2147483647", TYPE_INTEGER, 2147483647},   {"-2147483648", TYPE_INTEGER, -2147483648.0},
      {"2147483648", TYPE_FLOAT, 2147483648.0},   {"+2147483648", TYPE_FLOAT, 2147483648.0},
      {"-2147483649", TYPE_FLOAT, -2147483649.0}, {"12345678901", TYPE_FLOAT, 12345678901.0},
      {"00000000001", TYPE_FLOAT, 1},             {"0000000001", TYPE_INTEGER, 1},
      {"1'000", TYPE_INTEGER, 1000},              {"1'000'000'000'000", TYPE_FLOAT, 1e12},
      {"+7", TYPE_INTEGER, 7},                    {"-0", TYPE_INTEGER, 0},
      {"7", TYPE_INTEGER, 7},                     {"-7", TYPE_INTEGER, -7},
      {"FFFFFFFFh", TYPE_INTEGER, -1},            {"0FFh", TYPE_INTEGER, 255},
      {"7FFFFFFFh", TYPE_INTEGER, 2147483647},    {"80000000h", TYPE_INTEGER, -2147483648.0},
      {"1.5", TYPE_FLOAT, 1.5},                   {"1.", TYPE_FLOAT, 1},
      {".5", TYPE_FLOAT, 0.5},                    {"-.5", TYPE_FLOAT, -0.5},
      {"1e3", TYPE_FLOAT, 1000},                  {"1E3", TYPE_FLOAT, 1000},
      {"1.5e-3", TYPE_FLOAT, 0.0015},             {"1'000.25", TYPE_FLOAT, 1000.25},
      {"0.1", TYPE_FLOAT, 0.1},                   {"1e400", TYPE_FLOAT, HUGE_VAL},
      {"50%", TYPE_PERCENT, 0.5},                 {"-5%", TYPE_PERCENT, -0.05},
      // One rounding of the text divided by 100, which a product with 0.01 misses.
      {"1.1%", TYPE_PERCENT, 0.011},              {"0.07%", TYPE_PERCENT, 0.0007},
      {"33.3%", TYPE_PERCENT, 0.333},             {"57%", TYPE_PERCENT, 0.57},
      {"1.#INF", TYPE_FLOAT, HUGE_VAL},           {"-1.#inf", TYPE_FLOAT, -HUGE_VAL},
      {"1.#INFINITY", TYPE_FLOAT, HUGE_VAL},
  };
  for (const number_case& c : cases) {
    // load_one loads the text and returns its only value.
    cell value = load_one(c.text);
    // ASSERT ends the test on a wrong type, since the value checks below would read the wrong
    // payload.
    ASSERT_EQ(value.type(), c.type) << c.text;
    // Integers compare as int32, which -2147483648.0 converts to exactly. Floats and percents
    // compare by bit pattern, so a difference of one unit in the last place or the sign of a zero
    // shows.
    if (c.type == TYPE_INTEGER)
      EXPECT_EQ(scalar::integer_value(value), static_cast<int32_t>(c.value)) << c.text;
    else
      EXPECT_EQ(bits_of(value), std::bit_cast<uint64_t>(c.value)) << c.text;
  }
  // NaN has the quiet bits whatever its sign.
  for (std::string_view text : {"1.#NaN", "-1.#nan", "+1.#NAN"})
    EXPECT_EQ(bits_of(load_one(text)), 0x7FF8000000000000u) << text;
}

// A bad literal, the error it must raise, and the datatype the error must name.
struct error_case {
  std::string_view text;
  error_id id;
  uint8_t datatype;  // for syntax/invalid
};

// Each bad literal must raise the expected error, name its datatype, and also make a bare scan
// return the error type.
TEST_F(Loaders, BadTokensRaiseInvalidNamingTheirDatatype) {
  // "Fh" is reported as a word, since a lone hex letter with h does not count as a number, and
  // "(a, b)" is reported as a float, since the words fail where a coordinate is read.
  const error_case cases[] = {
      {"1''0", error_id::syntax_invalid, TYPE_INTEGER},
      {"1h", error_id::syntax_invalid, TYPE_INTEGER},
      {"123456789h", error_id::syntax_invalid, TYPE_INTEGER},
      {"+1h", error_id::syntax_invalid, TYPE_INTEGER},
      {"Fh", error_id::syntax_invalid, TYPE_WORD},
      {"1e", error_id::syntax_invalid, TYPE_FLOAT},
      {"1e5-3", error_id::syntax_invalid, TYPE_FLOAT},
      {"1.#IN", error_id::syntax_invalid, TYPE_FLOAT},
      {"2.#INF", error_id::syntax_invalid, TYPE_FLOAT},
      {"1.#1", error_id::syntax_invalid, TYPE_FLOAT},
      {"1.5x2", error_id::syntax_invalid, TYPE_PAIR},
      {"1x2.5", error_id::syntax_invalid, TYPE_PAIR},
      {"1x+", error_id::syntax_invalid, TYPE_PAIR},
      {"99999999999x1", error_id::syntax_invalid, TYPE_PAIR},
      {"1.2.3.4.5.6.7.8.9.10.11.12.13", error_id::syntax_invalid, TYPE_TUPLE},
      {"1.256.3", error_id::syntax_invalid, TYPE_TUPLE},
      {"1.2..3", error_id::syntax_invalid, TYPE_TUPLE},
      {"1.2.", error_id::syntax_invalid, TYPE_TUPLE},
      {"1:2:", error_id::syntax_invalid, TYPE_TIME},
      {"1:2:3:4", error_id::syntax_invalid, TYPE_TIME},
      {"1:30.5.2", error_id::syntax_invalid, TYPE_TIME},
      {"(a, b)", error_id::syntax_invalid, TYPE_FLOAT},
      {"(1, 2, 3, 4)", error_id::syntax_invalid, TYPE_POINT3D},
      {"#\"ab\"", error_id::syntax_invalid, TYPE_CHAR},
      {"#\"^(110000)\"", error_id::syntax_invalid, TYPE_CHAR},
      {"\"^(tabs)\"", error_id::syntax_invalid, TYPE_STRING},
      {"{a ^(12345678) b}", error_id::syntax_invalid, TYPE_STRING},
      {"%{a}%%", error_id::syntax_invalid, TYPE_STRING},
      {"%\"a^(bax)\"", error_id::syntax_invalid, TYPE_FILE},
      {":a:b", error_id::syntax_invalid, TYPE_GET_WORD},
      {"'a:b", error_id::syntax_invalid, TYPE_LIT_WORD},
      {"#{ABC}", error_id::syntax_invalid, TYPE_BINARY},
      {"#{GG}", error_id::syntax_invalid, TYPE_BINARY},
      {"2#{0101}", error_id::syntax_invalid, TYPE_BINARY},
      {"2#{01012101}", error_id::syntax_invalid, TYPE_BINARY},
      {"64#{AQI}", error_id::syntax_invalid, TYPE_BINARY},
      {"64#{A===}", error_id::syntax_invalid, TYPE_BINARY},
      {"8#{00}", error_id::syntax_invalid, TYPE_BINARY},
      {"a\xC0", error_id::syntax_invalid, TYPE_WORD},
      {"<a\xFF>", error_id::syntax_invalid, TYPE_TAG},
  };
  for (const error_case& c : cases) {
    // fired_by runs the load and gives back the id of any error raised, or an empty result when
    // none was.
    auto fired = testing::fired_by([&] { load_text(c.text); });
    ASSERT_TRUE(fired) << c.text;
    EXPECT_EQ(*fired, c.id) << c.text;
    if (c.id == error_id::syntax_invalid) {
      // An invalid syntax error has three arguments; the second is the datatype name, compared
      // with the name describe_type gives for the expected id.
      ASSERT_EQ(last_fired().arg_count, 3u) << c.text;
      EXPECT_EQ(spelling_of(last_fired().args[1]), describe_type(c.datatype).name) << c.text;
    }
    // A scan of the same text stops with type error! and raises nothing.
    EXPECT_EQ(lexer::transcode(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint32_t>(c.text.size()),
                               lexer::run_options{})
                  .type,
              lexer::type::error)
        << c.text;
  }
}

// Checks the arguments of three syntax errors: the line and quoted text of an invalid token, the
// missing closer of a paren, and a bad construction.
TEST_F(Loaders, SyntaxErrorsCarryLineAndQuoteValues) {
  // The bad token sits on the second line of the input, after an indent.
  ASSERT_EQ(testing::fired_by([] { load_text("x\n  1.5x2 y"); }), error_id::syntax_invalid);
  ASSERT_EQ(last_fired().arg_count, 3u);
  // The first argument names the line of the bad token, here 2.
  EXPECT_EQ(text_of(last_fired().args[0]), "(line 2)");
  EXPECT_EQ(last_fired().args[1].type(), TYPE_WORD);
  EXPECT_EQ(spelling_of(last_fired().args[1]), "pair!");
  // The quote runs from the start of the bad token to the end of its line.
  EXPECT_EQ(text_of(last_fired().args[2]), "1.5x2 y");

  // The paren opened by "(2" is never closed before "]" ends the block.
  ASSERT_EQ(testing::fired_by([] { load_text("[1 (2]"); }), error_id::syntax_missing);
  EXPECT_EQ(last_fired().args[1].type(), TYPE_CHAR);
  // The second argument is a char holding the closer that was expected.
  EXPECT_EQ(last_fired().args[1].payload2, static_cast<uint32_t>(')'));
  // The quote starts at the unclosed paren.
  EXPECT_EQ(text_of(last_fired().args[2]), "(2]");

  // "yes" is not a construction name that loads, unlike #(true) and #(none) below.
  ASSERT_EQ(testing::fired_by([] { load_text("#(yes)"); }), error_id::syntax_malconstruct);
  // A malconstruct error has two arguments, and the second is the construction text.
  ASSERT_EQ(last_fired().arg_count, 2u);
  EXPECT_EQ(text_of(last_fired().args[1]), "#(yes)");

  // A quote cut inside a bad byte keeps every byte as a character of its own.
  ASSERT_EQ(testing::fired_by([] { load_text("\"a\x80z\""); }), error_id::syntax_invalid);
  // The byte 0x80 is taken as code point U+0080 and written back in UTF-8 as C2 80, so the quote
  // stays valid UTF-8.
  EXPECT_EQ(text_of(last_fired().args[2]), "\"a\xC2\x80z\"");
}

// Checks that times load as a count of seconds.
TEST_F(Loaders, TimesAreSeconds) {
  // Two fields are hours:minutes unless the second has a fraction: "12:30" is 12*3600 + 30*60 =
  // 45000, "1:30.5" is 60 + 30.5 = 90.5. Fields are not capped, so "1:75" is 3600 + 4500 = 8100,
  // and a sign covers the whole time ("-1:30" is -5400).
  const std::pair<std::string_view, double> cases[] = {
      {"12:30", 45000},    {"1:30.5", 90.5},      {"0:1:60", 120},        {"1:75", 8100},
      {"-1:30", -5400},    {"+0:0:1", 1},         {"1'000:00", 3600000},  {"10:20:30.25", 37230.25},
      {"0:0:0.1", 0.1},    {"100:00:00", 360000},
  };
  for (const auto& [text, seconds] : cases) {
    cell value = load_one(text);
    ASSERT_EQ(value.type(), TYPE_TIME) << text;
    // Exact comparison is used, since each expected value is the exact seconds of its text.
    EXPECT_EQ(scalar::float_value(value), seconds) << text;
  }
}

// Checks that tuples, pairs and points keep their values inside the cell without a separate
// buffer.
TEST_F(Loaders, TuplesPairsAndPointsLiveInTheCell) {
  cell tuple = load_one("192.168.0.255");
  // The header holds the type together with the element count 4 placed from bit 19 up.
  EXPECT_EQ(tuple.header, TYPE_TUPLE | 4u << 19);
  uint8_t bytes[12];
  // Copies the 12 bytes from payload1 onward; bytes after the fourth element must be zero.
  std::memcpy(bytes, &tuple.payload1, 12);
  const uint8_t expected[12] = {192, 168, 0, 255};
  EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
  // Twelve elements fill all 12 payload bytes.
  cell longest = load_one("1.2.3.4.5.6.7.8.9.10.11.12");
  EXPECT_EQ(longest.header >> 19, 12u);
  // The top byte of payload3 must hold 12, the value of the twelfth element.
  EXPECT_EQ(longest.payload3 >> 24, 12u);

  // The x part sits in payload2 and the y part in payload3, both signed 32-bit; an upper-case X, a
  // plus sign and digit separators are accepted, and the int32 limits load on both sides.
  for (const auto& [text, x, y] : {std::tuple{"3x4", 3, 4}, std::tuple{"-3x-4", -3, -4}, std::tuple{"1X+2", 1, 2},
                                   std::tuple{"1'000x2", 1000, 2}, std::tuple{"-2147483648x2147483647", INT32_MIN, INT32_MAX}}) {
    cell pair = load_one(text);
    EXPECT_EQ(pair.type(), TYPE_PAIR) << text;
    EXPECT_EQ(static_cast<int32_t>(pair.payload2), x) << text;
    EXPECT_EQ(static_cast<int32_t>(pair.payload3), y) << text;
  }

  // Blanks and tabs may surround the parens and the comma; each coordinate is stored as float
  // bits.
  cell point = load_one("( 1.5 ,\t-2 )");
  EXPECT_EQ(point.type(), TYPE_POINT2D);
  EXPECT_EQ(std::bit_cast<float>(point.payload1), 1.5f);
  EXPECT_EQ(std::bit_cast<float>(point.payload2), -2.0f);
  // Three coordinates make a 3D point in payload1 to payload3; 0.1 becomes the nearest float, and
  // 1.#INF becomes float infinity.
  cell point3 = load_one("(1, 0.1, 1.#INF)");
  EXPECT_EQ(point3.type(), TYPE_POINT3D);
  EXPECT_EQ(std::bit_cast<float>(point3.payload2), 0.1f);
  EXPECT_TRUE(std::isinf(std::bit_cast<float>(point3.payload3)));
  // A point after a line break carries the new-line flag, and the lexer goes on after it.
  cell block = load_text("a\n(1, 2) b");
  ASSERT_EQ(count_of(block), 3u);
  EXPECT_TRUE(item(block, 1).header & cell_flag::new_line);
  EXPECT_EQ(item(block, 2).type(), TYPE_WORD);
}

// Code points of a loaded text.
std::vector<uint32_t> code_points(const cell& text) {
  // payload2 names the text's buffer and payload1 its start index; the code points run from there
  // to the buffer's count.
  series_buffer* buffer = buffer_of(text.payload2);
  std::vector<uint32_t> points;
  for (uint32_t i = text.payload1; i < buffer->count(); ++i)
    points.push_back(unicode::get_unit(buffer->head(), i, buffer->unit()));
  return points;
}

// Checks every escape form of quoted strings, and the unit width chosen for each text.
TEST_F(Loaders, StringEscapesDecodeEveryForm) {
  // ^ with a letter gives its place in the alphabet (^a is 1, ^Z is 26), ^[ and ^_ go on to 27 and
  // 31, ^@ is 0 and ^~ is 127; names in parens match in any case, hex in parens gives that code
  // point, and ^1 stays '1'.
  cell text = load_one(
      "\"^(tab)^(TAB)^(09)^-^/^\"^^^{^}^~^@^a^Z^[^_^(null)^(back)^(line)^(page)^(esc)^(DEL)^(41)^(E9)^1^\xC3\xA9\"");
  const std::vector<uint32_t> expected = {9,  9,  9, 9, 10, '"', '^', '{', '}', 127, 0, 1, 26, 27, 31,
                                          0,  8, 10, 12, 27, 127, 'A', 0xE9, '1', 0xE9};
  EXPECT_EQ(code_points(text), expected);
  // The unit is the narrowest the token allows: two hex digits stay in bytes.
  const std::pair<std::string_view, uint32_t> units[] = {
      {"\"abc\"", 1}, {"\"^(E9)\"", 1}, {"\"^(0E9)\"", 2}, {"\"\xC3\xA9\"", 2}, {"\"^(1F600)\"", 4},
      {"\"\xF0\x9F\x98\x80\"", 4}, {"{a^(10FFFF)}", 4}, {"\"^(tab)\"", 1}};
  for (const auto& [source, unit] : units) EXPECT_EQ(buffer_of(load_one(source).payload2)->unit(), unit) << source;
  // Text after a 4-byte code point keeps the 4-byte unit.
  EXPECT_EQ(code_points(load_one("\"^(1F600)x\"")), (std::vector<uint32_t>{0x1F600, 'x'}));
  // A character read at 2 bytes before a later 4-byte escape is still kept when the unit widens.
  EXPECT_EQ(code_points(load_one("\"\xE4\xB8\xAD^(1F600)\"")), (std::vector<uint32_t>{0x4E2D, 0x1F600}));
}

// Checks braced strings with nesting and escapes, raw %{...}% strings with their closing rules,
// and the new-line flags of brace strings.
TEST_F(Loaders, BracedAndRawStrings) {
  // Balanced inner braces are kept as text.
  EXPECT_EQ(text_of(load_one("{a{b}c}")), "a{b}c");
  EXPECT_EQ(text_of(load_one("{a^}b}")), "a}b");
  EXPECT_EQ(text_of(load_one("{line1\nline2}")), "line1\nline2");
  EXPECT_EQ(text_of(load_one("%{a^b \"c\"}%")), "a^b \"c\"");  // no escapes
  // With two percent signs the string closes only at "}%%", so "}% " inside it is kept.
  EXPECT_EQ(text_of(load_one("%%{a}% b}%%")), "a}% b");
  EXPECT_EQ(text_of(load_one("%%{x}% \xC3\xA9}%%")), "x}% \xC3\xA9");
  // The é in the raw string makes the text use 2-byte units.
  EXPECT_EQ(buffer_of(load_one("%%{x}% \xC3\xA9}%%").payload2)->unit(), 2u);
  // A brace string spanning lines, or written after a line break, starts a new line.
  cell block = load_text("a {x\ny} {z} \n{w}");
  ASSERT_EQ(count_of(block), 4u);
  const bool new_line[] = {false, true, false, true};
  // The brace string spanning two lines and the one after a line break carry the new-line flag; a
  // and {z} do not.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ((item(block, i).header & cell_flag::new_line) != 0, new_line[i]) << i;
}

// Checks char literals, including escapes and non-ASCII, and the values of #(...) constructions.
TEST_F(Loaders, CharsAndConstructions) {
  const std::pair<std::string_view, uint32_t> chars[] = {
      {"#\"a\"", 'a'}, {"#\"^(tab)\"", 9}, {"#\"^\"\"", '"'}, {"#\"\xC3\xA9\"", 0xE9}, {"#\"^(1F600)\"", 0x1F600},
      {"#\"^@\"", 0}};
  for (const auto& [text, cp] : chars) {
    cell value = load_one(text);
    EXPECT_EQ(value.type(), TYPE_CHAR) << text;
    EXPECT_EQ(value.payload2, cp) << text;
  }
  // Construction names match in any case, and #(str) gives the string datatype.
  cell block = load_text("#(true) #(FALSE) #(none) #(unset) #(integer!) #(str)");
  ASSERT_EQ(count_of(block), 6u);
  EXPECT_TRUE(logic::get(item(block, 0)));
  EXPECT_EQ(item(block, 1).type(), TYPE_LOGIC);
  EXPECT_FALSE(logic::get(item(block, 1)));
  EXPECT_EQ(item(block, 2).type(), TYPE_NONE);
  EXPECT_EQ(item(block, 3).type(), TYPE_UNSET);
  EXPECT_EQ(item(block, 4).type(), TYPE_DATATYPE);
  // A datatype value keeps the type id in payload1.
  EXPECT_EQ(item(block, 4).payload1, TYPE_INTEGER);
  EXPECT_EQ(item(block, 5).payload1, TYPE_STRING);
}

// Checks each word kind loads with its spelling and is bound to the global context.
TEST_F(Loaders, WordsOfEveryKind) {
  struct row {
    std::string_view text;
    uint8_t type;
    const char* name;
  };
  // A digit after / or # still makes a refinement or issue; "/" and "//" are words, and "FFh:" and
  // "ABCDEF" load as words although they look like hex.
  const row rows[] = {
      {"abc", TYPE_WORD, "abc"},      {"a:", TYPE_SET_WORD, "a"},     {":a", TYPE_GET_WORD, "a"},
      {"'a", TYPE_LIT_WORD, "a"},     {"/only", TYPE_REFINEMENT, "only"}, {"/1", TYPE_REFINEMENT, "1"},
      {"#abc", TYPE_ISSUE, "abc"},    {"#1", TYPE_ISSUE, "1"},        {"/", TYPE_WORD, "/"},
      {"//", TYPE_WORD, "//"},        {"'/", TYPE_LIT_WORD, "/"},     {":/", TYPE_GET_WORD, "/"},
      {"/:", TYPE_SET_WORD, "/"},     {"+", TYPE_WORD, "+"},          {"<=", TYPE_WORD, "<="},
      {"%", TYPE_WORD, "%"},          {"\xC3\xA9t\xC3\xA9", TYPE_WORD, "\xC3\xA9t\xC3\xA9"},
      {"foo-bar?", TYPE_WORD, "foo-bar?"}, {"FFh:", TYPE_SET_WORD, "FFh"}, {"ABCDEF", TYPE_WORD, "ABCDEF"},
  };
  for (const row& r : rows) {
    cell value = load_one(r.text);
    EXPECT_EQ(value.type(), r.type) << r.text;
    EXPECT_EQ(spelling_of(value), r.name) << r.text;
    cell global;
    // Makes a word for the same symbol in the global context, to compare its index with the loaded
    // one.
    word::make_at(global, word::symbol_of(value));
    // Every loaded word, issues included, carries the global context in payload1.
    EXPECT_EQ(value.payload1, context::global()) << r.text;
    // An issue is global but never resolved.
    EXPECT_EQ(word::index_of(value), r.type == TYPE_ISSUE ? -1 : word::index_of(global)) << r.text;
  }
  // Case variants share their symbol's alias.
  cell block = load_text("Abc abc ABC");
  // "Abc" and "ABC" resolve to the same symbol.
  EXPECT_EQ(symbol::resolve(word::symbol_of(item(block, 0))), symbol::resolve(word::symbol_of(item(block, 2))));
}

// Names are kept by their spelled bytes up to 24 of them: spellings that differ in their last
// byte, at each word boundary of that, past it, in case only, or at the very end of the input
// each get their own symbol, and the same one each time they are met.
TEST_F(Loaders, WordsInternToTheSymbolOfTheirExactSpelling) {
  // Many names alike but for their last word's bytes: those that meet in one place of the
  // cache are still told apart.
  std::vector<std::string> alike;
  // Names of 6, 14 and 22 bytes: "x" repeated, then a four-digit number from 1000 to 2499, such as
  // "xx1000"; 4500 names in all.
  for (size_t length : {6, 14, 22})
    for (int i = 0; i < 1500; ++i) alike.push_back(std::string(length - 4, 'x') + std::to_string(1000 + i));
  std::string text;
  // Each name appears twice, so the second time it must find the symbol made the first time.
  for (int round = 0; round < 2; ++round)
    for (const std::string& name : alike) text += name + ' ';
  cell block = load_text(text);
  ASSERT_EQ(count_of(block), 2 * alike.size());
  for (uint32_t i = 0; i < count_of(block); ++i)
    ASSERT_EQ(word::symbol_of(item(block, i)), symbol::make(alike[i % alike.size()].c_str())) << i;
  std::vector<std::string> names;
  // Lengths at and around the multiples of 8 and around 24, and one far past it.
  for (size_t length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40}) {
    std::string name(length, 'n');
    names.push_back(name);
    // The same length with only the last byte changed, then also the first byte in upper case; for
    // length 1 these are "n", "m" and "N".
    name.back() = 'm';
    names.push_back(name);
    name.front() = 'N';
    names.push_back(name);
  }
  text.clear();
  for (int round = 0; round < 2; ++round)
    for (const std::string& name : names) text += name + ' ';
  // The reversed copy is appended without a trailing blank, so the input ends with the last name
  // of that copy, "n".
  for (auto it = names.rbegin(); it != names.rend(); ++it) text += ' ' + *it;  // the last at the input's end
  block = load_text(text);
  // Two forward rounds and one reversed copy give three items per name.
  ASSERT_EQ(count_of(block), 3 * names.size());
  for (uint32_t i = 0; i < count_of(block); ++i) {
    // The first 2n items follow names in order; after that they run backwards, so item 2n is
    // names[n-1] and item 3n-1 is names[0].
    size_t n = names.size(), k = i < 2 * n ? i % n : 3 * n - 1 - i;
    EXPECT_EQ(spelling_of(item(block, i)), names[k]) << i;
    EXPECT_EQ(word::symbol_of(item(block, i)), symbol::make(names[k].c_str())) << names[k];
  }
  // A table made anew gives the names other ids; what was remembered of the old one is not used.
  fresh_tables();
  // Making a symbol first shifts the ids in the new table, so an id remembered from the old table
  // cannot match by chance.
  symbol::make("taking-the-first-ids");
  text.clear();
  for (const std::string& name : names) text += name + ' ';
  block = load_text(text);
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(spelling_of(item(block, i)), names[i]) << i;
    EXPECT_EQ(word::symbol_of(item(block, i)), symbol::make(names[i].c_str())) << names[i];
  }
}

// Short plain decimals are read without the general reading; every one of them, and the ones
// just past what that takes (16 digits, a power above 10^22), load as the general reading gives.
TEST_F(Loaders, PlainDecimalsLoadAsTheGeneralReadingGives) {
  // Fixed cases include a 16-digit value, a 23rd-power fraction and the limits of double, plus
  // long integers that load as floats.
  std::vector<std::string> texts = {"0.0", "-0.0", "+0.5", "00.5", "1.0", "0.1", "0.3", "-2.675",
                                    "9007199254740993.0", "123456789012345.6", "0.0000000000000000000001",
                                    "0.00000000000000000000001", "1.7976931348623157", "4.9406564584124654",
                                    "99999999999", "999999999999999", "9999999999999999", "-12345678901"};
  // A fixed seed makes the random digits the same on every run.
  uint64_t seed = 12345;
  // Every digit count from 1 to 17 with every fraction length up to the count and to 16.
  for (uint32_t digits = 1; digits <= 17; ++digits)
    for (uint32_t fraction = 1; fraction <= digits && fraction <= 16; ++fraction) {
      // The sign comes from the seed's low bit; the first seed, 12345, is odd, so the first text
      // is negative.
      std::string text = seed & 1 ? "-" : "";
      for (uint32_t i = 0; i < digits; ++i) {
        // A 64-bit linear congruential step; bits from 33 up give the next digit, modulo 10.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The point goes before the last `fraction` digits; when all digits are fraction, "0."
        // leads. With 3 digits and 2 of fraction the text looks like "d.dd", and with 2 and 2 like
        // "0.dd".
        if (i == digits - fraction) text += i == 0 ? "0." : ".";
        text += static_cast<char>('0' + (seed >> 33) % 10);
      }
      texts.push_back(text);
      // Each decimal is also loaded as a percent, which must match its reading scaled by a
      // hundredth.
      texts.push_back(text + "%");
    }
  std::string source;
  // All texts load in one source, separated by blanks, so item i matches texts[i].
  for (const std::string& t : texts) source += t + ' ';
  cell block = load_text(source);
  ASSERT_EQ(count_of(block), texts.size());
  for (uint32_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    bool percent = t.back() == '%';
    size_t left = 1;
    // The '%' is left off the read, and -2 is passed for percent texts so the expected value is
    // the reading at a hundredth.
    double expected = tav::strtod(t.data(), t.data() + t.size() - percent, percent ? -2 : 0, &left);
    // left starts at 1, so this check passes only if the call set it to 0.
    ASSERT_EQ(left, 0u) << t;
    cell value = item(block, i);
    EXPECT_EQ(value.type(), percent ? TYPE_PERCENT : TYPE_FLOAT) << t;
    // Bit comparison requires the loaded value to round exactly as the general reading does.
    EXPECT_EQ(bits_of(value), std::bit_cast<uint64_t>(expected)) << t;
  }
  // Up to nine digits alone are integers at once; leading zeros count as digits.
  block = load_text("0 000000000 123456789 999999999 012345678 1234567890");
  const int32_t integers[] = {0, 0, 123456789, 999999999, 12345678, 1234567890};
  for (uint32_t i = 0; i < std::size(integers); ++i) {
    ASSERT_EQ(item(block, i).type(), TYPE_INTEGER) << i;
    EXPECT_EQ(scalar::integer_value(item(block, i)), integers[i]) << i;
  }
}

// Checks each path kind, its element types and that molding gives back the original text.
TEST_F(Loaders, PathsAreBlocksOfTheirElements) {
  struct row {
    std::string_view text;
    uint8_t type;
    std::vector<uint8_t> elements;
  };
  const row rows[] = {
      {"a/b/c", TYPE_PATH, {TYPE_WORD, TYPE_WORD, TYPE_WORD}},
      {"a/b:", TYPE_SET_PATH, {TYPE_WORD, TYPE_WORD}},
      {":a/b", TYPE_GET_PATH, {TYPE_WORD, TYPE_WORD}},
      {"'a/b", TYPE_LIT_PATH, {TYPE_WORD, TYPE_WORD}},
      {"a/1/2.5/\"s\"", TYPE_PATH, {TYPE_WORD, TYPE_INTEGER, TYPE_FLOAT, TYPE_STRING}},
      {"a/(b c)/:d", TYPE_PATH, {TYPE_WORD, TYPE_PAREN, TYPE_GET_WORD}},
      {"a/'y/#x", TYPE_PATH, {TYPE_WORD, TYPE_LIT_WORD, TYPE_ISSUE}},
  };
  for (const row& r : rows) {
    cell path = load_one(r.text);
    ASSERT_EQ(path.type(), r.type) << r.text;
    ASSERT_EQ(count_of(path), r.elements.size()) << r.text;
    for (uint32_t i = 0; i < r.elements.size(); ++i) EXPECT_EQ(item(path, i).type(), r.elements[i]) << r.text << i;
    // Molding the loaded path must give back exactly the source text.
    EXPECT_EQ(testing::mold_of(path), r.text);
  }
  // The get-path's first element is the plain word "a", without the colon.
  EXPECT_EQ(spelling_of(item(load_one(":a/b"), 0)), "a");
}

// Checks that items after a line break carry the new-line flag in nested blocks and parens.
TEST_F(Loaders, BlocksKeepTheirNewLineFlags) {
  // The outer block holds the inner block and e; the inner block holds a, b and the paren.
  cell block = load_text("[a\n  b (c\nd)] e");
  ASSERT_EQ(count_of(block), 2u);
  cell inner = item(block, 0);
  ASSERT_EQ(inner.type(), TYPE_BLOCK);
  ASSERT_EQ(count_of(inner), 3u);
  EXPECT_FALSE(item(inner, 0).header & cell_flag::new_line);
  EXPECT_TRUE(item(inner, 1).header & cell_flag::new_line);
  cell paren = item(inner, 2);
  EXPECT_EQ(paren.type(), TYPE_PAREN);
  // Item 1 of the paren is d, written after the line break.
  EXPECT_TRUE(item(paren, 1).header & cell_flag::new_line);
  // Molding writes a blank where a line break was.
  EXPECT_EQ(testing::mold_of(block), "[[a b (c d)] e]");
  // load_text returns the loaded values inside a block, so "[]" gives a block holding one empty
  // block.
  EXPECT_EQ(count_of(load_text("[]")), 1u);
  EXPECT_EQ(count_of(item(load_text("[]"), 0)), 0u);
}

// Checks file, url, tag, email and ref literals and the text each one holds.
TEST_F(Loaders, TextTypesShareTheStringLayout) {
  struct row {
    std::string_view text;
    uint8_t type;
    const char* content;
  };
  const row rows[] = {
      {"%file.txt", TYPE_FILE, "file.txt"},
      {"%\"a b^(tab).txt\"", TYPE_FILE, "a b\t.txt"},
      {"%a%20b%C3%A9", TYPE_FILE, "a b\xC3\xA9"},
      {"%a^b\\c", TYPE_FILE, "a^b\\c"},
      {"http://x.y/a%20b", TYPE_URL, "http://x.y/a b"},
      {"ftp://\xC3\xA9", TYPE_URL, "ftp://\xC3\xA9"},
      {"<a href=\"x\">", TYPE_TAG, "a href=\"x\""},
      {"<\xC3\xA9>", TYPE_TAG, "\xC3\xA9"},
      {"a@b.c", TYPE_EMAIL, "a@b.c"},
      {"1@2", TYPE_EMAIL, "1@2"},
      {"@ref", TYPE_REF, "ref"},
  };
  for (const row& r : rows) {
    cell value = load_one(r.text);
    EXPECT_EQ(value.type(), r.type) << r.text;
    EXPECT_EQ(text_of(value), r.content) << r.text;
  }
}

// Checks base 16, 2 and 64 binaries with blanks, comments and padding.
TEST_F(Loaders, BinariesInEveryBase) {
  struct row {
    std::string_view text;
    std::vector<uint8_t> bytes;
  };
  const row rows[] = {
      {"#{DEADBEEF}", {0xDE, 0xAD, 0xBE, 0xEF}},
      {"#{de ad ; note\n be\tEF}", {0xDE, 0xAD, 0xBE, 0xEF}},
      {"#{}", {}},
      {"16#{0a0B}", {0x0A, 0x0B}},
      {"2#{00000001 11111111}", {1, 255}},
      {"2#{0000 0001}", {1}},
      {"64#{AQID}", {1, 2, 3}},
      {"64#{AQI=}", {1, 2}},
      {"64#{AQ==}", {1}},
      {"64#{AQ== not read}", {1}},
      {"64#{/+/+}", {0xFF, 0xEF, 0xFE}},
  };
  for (const row& r : rows) {
    cell value = load_one(r.text);
    ASSERT_EQ(value.type(), TYPE_BINARY) << r.text;
    series_buffer* buffer = buffer_of(value.payload2);
    EXPECT_EQ(std::vector<uint8_t>(buffer->head(), buffer->end()), r.bytes) << r.text;
  }
}

// A date is checked when only scanned, as when loaded.
TEST_F(Loaders, DatesAreCheckedWhenScanned) {
  // transcode scans one token with default options and returns only its type.
  auto scanned = [](std::string_view text) {
    return lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                            lexer::run_options{})
        .type;
  };
  // 2001 is not a leap year, 24:00 is refused, week day 8 and day 366 of 2021 are out of range,
  // and "Foo" is not a month.
  for (std::string_view text : {"29-Feb-2001", "1-Jan-2021/24:00", "2024-W10-8", "2021-366", "1-Foo-2024"})
    EXPECT_EQ(scanned(text), TYPE_ERROR) << text;
  // These dates must scan and load as dates, including a leap day, a week date, a basic form with
  // T and Z, and a negative zone.
  for (std::string_view text : {"29-Feb-2000", "2024-W10-2", "20240305T1030Z", "1-Jan-2021/10:00-00:30"}) {
    EXPECT_EQ(scanned(text), TYPE_DATE) << text;
    EXPECT_EQ(load_one(text).type(), TYPE_DATE) << text;
  }
}

// Checks money amounts, kept as hundred-thousandths with a sign and a currency code, and literals
// that must be refused.
TEST_F(Loaders, MoneyAmountsAndTheirSyntax) {
  struct amount_case {
    std::string_view text;
    uint64_t hundred_thousandths;
    bool negative;
  };
  for (const amount_case& c : {
           // $1'000.5 is 1000.5 * 100000 = 100050000; -$0.00001 is 1 with the sign set; +$12 is
           // 1200000.
           amount_case{"$1'000.5", 100050000, false},
           amount_case{"-$0.00001", 1, true},
           amount_case{"+$12", 1200000, false},
           amount_case{"$00000000000000000000012.5", 1250000, false},
           amount_case{"$99999999999999999.99999", 9999999999999999999ull, false},
       }) {
    cell value = load_one(c.text);
    ASSERT_EQ(value.type(), TYPE_MONEY) << c.text;
    // The largest literal, 17 integer and 5 fraction digits, is compared with digit_limit - 1.
    if (c.hundred_thousandths == 9999999999999999999ull)
      EXPECT_EQ(money::get_amount(value), money::digit_limit - 1) << c.text;
    else
      EXPECT_EQ(money::get_amount(value), c.hundred_thousandths) << c.text;
    // The sign is kept apart from the amount, 1 for negative.
    EXPECT_EQ(money::get_sign(value), c.negative ? 1u : 0u) << c.text;
    // A literal without a code carries currency 0.
    EXPECT_EQ(money::get_currency(value), 0u) << c.text;
  }
  // Without a currency list in the system object no code is known.
  for (std::string_view text : {"$.5", "$1''0", "$1'", "$1'.5", "$1.", "$1.123456", "$1.2'3",
                                "$123456789012345678", "AB$1", "ABCD$1", "EUR$2"}) {
    EXPECT_EQ(testing::fired_by([&] { load_text(text); }), error_id::syntax_invalid) << text;
    // A bare scan of each bad literal also returns the error type.
    EXPECT_EQ(lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                               lexer::run_options{})
                  .type,
              TYPE_ERROR)
        << text;
  }
}

// Checks map literals and the literals that must be refused.
TEST_F(Loaders, MapLiteralsBecomeMapsAndRefuseOddCountsAndBadKeys) {
  cell map = load_one("#[a 1 \"b\" 2 a 3]");
  ASSERT_EQ(map.type(), TYPE_MAP);
  // The repeated key a leaves two keys.
  EXPECT_EQ(map::key_count(map), 2u);
  EXPECT_EQ(load_one("#[]").type(), TYPE_MAP);
  // An odd number of items, and a block, paren or map as a key, each raise invalid syntax.
  for (std::string_view text : {"#[a 1 b]", "#[a]", "#[[1] 2]", "#[a 1 (x) 2]", "#[#[a 1] 2]"})
    EXPECT_EQ(testing::fired_by([&] { load_text(text); }), error_id::syntax_invalid) << text;
}

}  // namespace
}  // namespace tav
