// string!: unit storage and widening, the string API, form and mold, comparison and sort.
#include <unistd.h>

#include <cstring>

#include "runtime/case_folding.hpp"
#include "runtime/fire_helpers.hpp"
#include "text_fixture.hpp"
#include "value_fixture.hpp"

namespace tav {
namespace {

using testing::fired_by;
using testing::formed;
using testing::integer;
using testing::molded;
using testing::text_of;
using testing::texts::unit_of;
using Strings = testing::fresh_values;

// Builds a string! with its head at 0 from the bytes of a C text. Because of strlen it cannot hold
// a zero byte, which is why the NUL mold case below builds its text by hand.
cell utf8(const char* text) {
  return cell{TYPE_STRING, 0, unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0};
}

// A string of `count` copies of the character.
cell repeated(char c, uint32_t count) {
  cell value;
  // The size is only a capacity; the characters are then appended one by one.
  string::make_sized_at(value, count);
  for (uint32_t i = 0; i < count; ++i) text::append_char(value, static_cast<uint8_t>(c));
  return value;
}

// ---- Registration ------------------------------------------------------------------------

// The series actions come from series!, which must be registered first for that.
TEST_F(Strings, RegistrationTakesTheSeriesActions) {
  // Reads the erased handler registered for a type and an action slot, so that shared entries can
  // be compared by pointer.
  auto handler = [](uint8_t type, action_slot slot) {
    return datatype::handler_at(type, static_cast<uint32_t>(slot));
  };
  using enum action_slot;
  // For these actions string! must carry the very handlers of series!.
  for (action_slot slot : {random, reflect, at, back, clear, copy, head, head_p, index_p, length_p, move, next, pick,
                           poke, remove, reverse, skip, tail, tail_p, modify}) {
    EXPECT_EQ(handler(TYPE_STRING, slot), handler(TYPE_SERIES, slot))
        << describe_action(static_cast<uint32_t>(slot)).word;
  }
  EXPECT_EQ(handler(TYPE_STRING, action_slot::sort), reinterpret_cast<erased_handler>(&string::sort));
  EXPECT_EQ(handler(TYPE_STRING, action_slot::take), reinterpret_cast<erased_handler>(&string::take));
  // append and insert share one handler, while add and put have none for strings.
  EXPECT_EQ(handler(TYPE_STRING, action_slot::append), handler(TYPE_STRING, action_slot::insert));
  EXPECT_EQ(handler(TYPE_STRING, action_slot::add), nullptr);
  EXPECT_EQ(handler(TYPE_STRING, action_slot::put), nullptr);
}

// ---- Storage and widening -----------------------------------------------------------------

TEST_F(Strings, AppendWidensFromCodePoint128ButPokeAndInsertOnlyFrom256) {
  // Each row applies one operation to "ab" and names the unit the buffer must have afterwards.
  struct row {
    const char* operation;
    uint32_t cp;
    uint32_t unit;
  };
  // 0xE9 widens to unit 2 when appended but stays in unit 1 when inserted or poked. 0x20AC and
  // 0x1F600 widen either way.
  for (const row& r : {row{"append", 0x7F, 1}, row{"append", 0x80, 2}, row{"append", 0xE9, 2},
                       row{"append", 0x20AC, 2}, row{"append", 0x1F600, 4}, row{"insert", 0xE9, 1},
                       row{"insert", 0x20AC, 2}, row{"insert", 0x1F600, 4}, row{"poke-at", 0xE9, 1},
                       row{"poke-at", 0x1F600, 4}}) {
    cell value = utf8("ab");
    series_buffer* buffer = buffer_of(value.payload2);
    std::string op = r.operation;
    if (op == "append") string::append_char(buffer, r.cp);
    if (op == "insert") string::insert_char(buffer, 1, r.cp);
    if (op == "poke-at") string::poke_char_at(buffer, 1, r.cp);
    EXPECT_EQ(unit_of(value), r.unit) << op << " " << r.cp;
    // Append adds at index 2, the tail; insert and poke work at index 1.
    uint32_t at = op == "append" ? 2 : 1;
    EXPECT_EQ(string::at_index(value, at), r.cp) << op << " " << r.cp;
    EXPECT_EQ(string::at_index(value, 0), uint32_t{'a'}) << op;
    // Poke replaces, so the length stays 2; the other two add a character.
    EXPECT_EQ(string::length_of(value), op == "poke-at" ? 2u : 3u) << op;
  }
}

TEST_F(Strings, WideningKeepsTheTextAndGoesStraightToTheNeededUnit) {
  cell value = utf8("x\xC3\xA9");  // unit 1 holding 233
  series_buffer* buffer = buffer_of(value.payload2);
  // append_char can hand back a different buffer when it widens or grows, so the returned one is
  // kept. Here 0x1F600 widens unit 1 straight to 4 without passing through 2.
  buffer = string::append_char(buffer, 0x1F600);
  EXPECT_EQ(buffer->unit(), 4u);
  buffer = string::append_char(buffer, 'y');
  // The earlier é survives the widening, and a narrow character appended after it is stored in
  // unit 4.
  EXPECT_EQ(text_of(value), "x\xC3\xA9\xF0\x9F\x98\x80y");

  cell wide = utf8("\xE2\x82\xAC");  // unit 2
  string::poke_char_at(buffer_of(wide.payload2), 1, 0x10000);  // at the tail: added
  EXPECT_EQ(unit_of(wide), 4u);
  EXPECT_EQ(text_of(wide), "\xE2\x82\xAC\xF0\x90\x80\x80");
  EXPECT_EQ(string::widen_to(buffer_of(wide.payload2), 2)->unit(), 4u);  // never narrows
}

TEST_F(Strings, ManyAppendsGrowTheBuffer) {
  cell value;
  string::make_sized_at(value, 0);
  series_buffer* buffer = buffer_of(value.payload2);
  // 5000 narrow appends force repeated growth, and the final euro sign then widens the grown
  // buffer, so both paths run on a large text.
  for (uint32_t i = 0; i < 5000; ++i) buffer = string::append_char(buffer, 'a' + i % 26);
  buffer = string::append_char(buffer, 0x20AC);
  ASSERT_EQ(string::length_of(value), 5001u);
  // Samples every 997th character: 0, 997, and so on up to 4985.
  for (uint32_t i = 0; i < 5000; i += 997) EXPECT_EQ(string::at_index(value, i), 'a' + i % 26);
  EXPECT_EQ(string::at_index(value, 5000), 0x20ACu);
}

TEST_F(Strings, HeadPastAShortenedTail) {
  cell value = utf8("abcdef");
  cell later = value;
  // A second cell on the same buffer, with its head at 5.
  later.payload1 = 5;
  // Truncating to 3 leaves later's head past the new tail.
  string::truncate_at(buffer_of(value.payload2), 3);
  EXPECT_EQ(string::length_of(later), 0u);
  EXPECT_TRUE(string::at_tail_p(later));
  // The head pointer is clipped to the buffer end instead of pointing beyond it.
  EXPECT_EQ(string::head_pointer(later), buffer_of(later.payload2)->end());
  EXPECT_EQ(later.payload1, 3u);  // clipped and stored
  string::truncate_at(buffer_of(value.payload2), 10);  // longer than the text: nothing
  EXPECT_EQ(text_of(value), "abc");
}

// ---- Searching the units ------------------------------------------------------------------

TEST_F(Strings, FindChar) {
  cell value = utf8("xaBcAb");
  value.payload1 = 1;
  // The answer counts from the head: the B at index 2 is reported as 1.
  EXPECT_EQ(string::find_char(value, 'B'), 1);
  EXPECT_EQ(string::find_char(value, 'x'), -1);  // before the head
}

// ---- Editing ------------------------------------------------------------------------------

TEST_F(Strings, RemoveInsertAndMove) {
  cell value = utf8("abcdef");
  // Removes 2 characters from index 1, so "abcdef" becomes "adef".
  string::remove_part(value, 1, 2);
  EXPECT_EQ(text_of(value), "adef");
  // A count of 10 from index 3 is cut to the one character left.
  string::remove_part(value, 3, 10);  // cut at the tail
  EXPECT_EQ(text_of(value), "ade");
  string::remove_part(value, 3, 1);  // at the tail: nothing
  string::remove_char(value, 0);
  EXPECT_EQ(text_of(value), "de");
  string::insert_char(buffer_of(value.payload2), 9, 'z');  // past the tail: at the tail
  // Inserting the euro sign at 0 widens the whole text.
  string::insert_char(buffer_of(value.payload2), 0, 0x20AC);
  EXPECT_EQ(text_of(value), "\xE2\x82\xAC" "dez");

  cell source = utf8("xyz");
  cell target = utf8("ab");
  target.payload1 = 1;
  // Moves the 2 characters at the source head to target's head at 1; the source loses them.
  string::move_part(source, 2, target);
  EXPECT_EQ(text_of(source), "z");
  // The move leaves the target's head after the inserted text, as the narrow case below shows, so
  // it is reset to 0 before the whole text is read.
  target.payload1 = 0;
  EXPECT_EQ(text_of(target), "axyb");

  cell wide = utf8("\xE2\x82\xAC!");
  cell narrow = utf8("ab");
  string::move_part(wide, 5, narrow);  // more than there is: stops at the tail
  // narrow's head now stands after the two moved characters, which were all that wide held.
  EXPECT_EQ(narrow.payload1, 2u);
  narrow.payload1 = 0;
  EXPECT_EQ(text_of(narrow), "\xE2\x82\xAC!ab");
  EXPECT_EQ(string::length_of(wide), 0u);

  // Moves within one series. From head 3 to 0, "de" goes to the front. From head 0 to 5, "ab" goes
  // before f, with 5 counted in the text as it was before the move.
  for (auto [head, at, expected] : {std::tuple{3u, 0u, "deabcf"}, std::tuple{0u, 5u, "cdeabf"}}) {
    cell own = utf8("abcdef");
    own.payload1 = head;
    cell to = own;
    to.payload1 = at;
    string::move_part(own, 2, to);
    own.payload1 = 0;
    EXPECT_EQ(text_of(own), expected) << head << " to " << at;
  }
}

TEST_F(Strings, SwapRangesOfDifferentLengthsAlsoBeyondTheScratchSize) {
  for (uint32_t a : {1u, 3u, 5000u, 9000u}) {
    // a + b is always 9001, so the last byte Z lies just beyond both ranges and must stay where it
    // is.
    uint32_t b = 9001u - a;
    std::string first = "A" + std::string(a - 1, 'a');
    std::string second = "B" + std::string(b - 1, 'b') + "Z";
    std::string text = first + second;
    // swap_ranges exchanges the first a bytes with the b bytes that follow, so the B block ends up
    // before the A block.
    string::swap_ranges(reinterpret_cast<uint8_t*>(text.data()), a, b);
    EXPECT_EQ(text, second.substr(0, b) + first + "Z") << a;
  }
  // After the scratch grew for the large cases, a small swap still works: "xy" and "12345" trade
  // places.
  std::string small = "xy12345";
  string::swap_ranges(reinterpret_cast<uint8_t*>(small.data()), 2, 5);  // the grown scratch was given back
  EXPECT_EQ(small, "12345xy");
}

TEST_F(Strings, ConcatenateAppendsInsertsAndOverwritesAcrossUnits) {
  cell target = utf8("abcd");
  cell euro = utf8("\xE2\x82\xAC" "e");
  // A part of -1 takes the whole source. The euro sign in it widens the unit-1 target to 2.
  string::concatenate(target, euro, -1, 0, string::concat_mode::append);
  EXPECT_EQ(unit_of(target), 2u);
  EXPECT_EQ(text_of(target), "abcd\xE2\x82\xAC" "e");

  cell inserted = utf8("abcd");
  // Part 2 at index 1 in insert mode takes "XY" from "XYZ" and inserts it after the a.
  string::concatenate(inserted, utf8("XYZ"), 2, 1, string::concat_mode::insert);
  EXPECT_EQ(text_of(inserted), "aXYbcd");

  cell written = utf8("abcd");
  // The default mode overwrites from index 1, so "bc" becomes "XY".
  string::concatenate_default(written, utf8("XY"), -1, 1);
  EXPECT_EQ(text_of(written), "aXYd");
  // Writing 3 characters at index 3 replaces the d and extends the text by two.
  string::concatenate_default(written, utf8("123"), -1, 3);
  EXPECT_EQ(text_of(written), "aXY123");  // the tail moves only past the old one

  cell wide_target = utf8("\xF0\x9F\x98\x80");  // unit 4 takes narrow text unwidened
  cell source = utf8("hello");
  // The source is read from its head at 3, so only "lo" is appended, unwidened, to the unit-4
  // target.
  source.payload1 = 3;
  string::concatenate(wide_target, source, -1, 0, string::concat_mode::append);
  EXPECT_EQ(text_of(wide_target), "\xF0\x9F\x98\x80lo");

  cell self = utf8("abc");
  cell view = self;
  view.payload1 = 1;
  // The view shares the target's buffer; appending its "bc" from head 1 yields "abcbc".
  string::concatenate(self, view, -1, 0, string::concat_mode::append);
  EXPECT_EQ(text_of(self), "abcbc");
  // view now sees "bcbc"; its first 2 characters, "bc", are inserted at 1, giving "abcbcbc".
  string::concatenate(self, view, 2, 1, string::concat_mode::insert);
  EXPECT_EQ(text_of(self), "abcbcbc");
  string::concatenate_default(self, view, -1, 2);  // overlapping, forward
  // Overwriting from 2 with the view's six characters must read each of them before it is
  // overwritten, leaving "ab" followed by "bcbcbc".
  EXPECT_EQ(text_of(self), "abbcbcbc");

  // A word's spelling from the symbol table is appended like any other text.
  cell spelling = *symbol::get(symbol::make("word"));
  cell out = utf8("a ");
  string::concatenate(out, spelling, -1, 0, string::concat_mode::append);
  EXPECT_EQ(text_of(out), "a word");
}

TEST_F(Strings, CopyUnitsConvertsIntoATargetOrANewBuffer) {
  cell source = utf8("abc\xC3\xA9");
  // With no target buffer, copy_units makes a new one of the given unit 4, holding the 3
  // characters from index 1.
  series_buffer* made = string::copy_units(buffer_of(source.payload2), 1, 3, nullptr, 0, 4);
  cell fresh{TYPE_STRING, 0, made->node, 0};
  EXPECT_EQ(made->unit(), 4u);
  EXPECT_EQ(text_of(fresh), "bc\xC3\xA9");

  cell target = utf8("xy");
  // Copies 2 characters into the target at index 1, overwriting y, and widens the target to unit
  // 2.
  string::copy_units(buffer_of(source.payload2), 0, 2, buffer_of(target.payload2), 1, 2);
  EXPECT_EQ(unit_of(target), 2u);
  EXPECT_EQ(text_of(target), "xab");
}

TEST_F(Strings, AppendCTextTakesBytesAsCodePoints) {
  cell value;
  // A capacity of 2 is exceeded by the five appended characters, so the buffer grows.
  string::make_sized_at(value, 2);
  string::append_c_string(value, "abc");
  // append_c_part takes only the first 2 bytes, "de".
  string::append_c_part(value, "defgh", 2);
  EXPECT_EQ(text_of(value), "abcde");
  EXPECT_EQ(unit_of(value), 1u);
  // Each byte becomes one code point. 0xE9 is 233, and appends widen from 128 on.
  string::append_c_string(value, "\xE9");
  EXPECT_EQ(unit_of(value), 2u);  // appended one at a time: 233 widens
  EXPECT_EQ(text_of(value), "abcde\xC3\xA9");
}

// ---- Conversions --------------------------------------------------------------------------

TEST_F(Strings, LoadFromUtf8AndUtf16) {
  // In UTF-16LE this is 'a', then 0x20AC, then the surrogates 0xD83D 0xDE00, which form 0x1F600.
  // The odd z byte has no partner and is dropped.
  const uint8_t utf16[] = {'a', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 'z'};  // odd byte left over
  cell* loaded = string::load(utf16, sizeof utf16, string::encoding::utf16le);
  EXPECT_EQ(text_of(*loaded), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The supplementary code point makes the text unit 4.
  EXPECT_EQ(unit_of(*loaded), 4u);

  cell target;
  const char* text = "caf\xC3\xA9";
  // load_at writes the loaded string into an existing cell; é keeps it in unit 1.
  string::load_at(reinterpret_cast<const uint8_t*>(text), 5, &target, string::encoding::utf8);
  EXPECT_EQ(text_of(target), text);
  EXPECT_EQ(unit_of(target), 1u);

  cell block{TYPE_BLOCK, 0, alloc_cells(2), 0};
  // load_in appends the new string to the block and answers the new slot.
  cell* slot = string::load_in(reinterpret_cast<const uint8_t*>("xy"), 2, block, string::encoding::utf8);
  EXPECT_EQ(buffer_of(block.payload2)->count(), 1u);
  EXPECT_EQ(text_of(*slot), "xy");

  cell bytes = utf8("hello");
  bytes.payload1 = 1;
  // Reads at most 3 characters from the series' head at 1; a count of 99 is cut to the four that
  // remain.
  EXPECT_EQ(text_of(*string::make_from_utf8_series(bytes, 3)), "ell");
  EXPECT_EQ(text_of(*string::make_from_utf8_series(bytes, 99)), "ello");
}

TEST(StringDeath, AnUnknownEncodingIsAnAssertion) {
  // Encoding 3 is none of the known ones, so the assertion exits with code 98. dup2 copies stderr
  // onto stdout, so whatever is printed to either stream reaches the stderr that EXPECT_EXIT
  // matches against.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        string::load(reinterpret_cast<const uint8_t*>("x"), 1, static_cast<string::encoding>(3));
      },
      ::testing::ExitedWithCode(98), "\\*\\*\\* Runtime Error 98: assertion failed");
}

TEST(StringHex, HexText) {
  struct row {
    int32_t value;
    bool short_form;
    const char* expected;
  };
  // The short form gives FF for 255, 00 for 0, 10FFFF for 0x10FFFF and F0 for -16. The long form
  // always has 8 digits, so -1 is FFFFFFFF.
  for (const row& r : {row{255, true, "FF"}, row{255, false, "000000FF"}, row{-1, false, "FFFFFFFF"},
                       row{0, true, "00"}, row{0, false, "00000000"}, row{30, true, "1E"},
                       row{0x10FFFF, true, "10FFFF"},
                       row{-16, true, "F0"}, row{0x7FFFFFFF, false, "7FFFFFFF"}}) {
    EXPECT_STREQ(string::to_hex(r.value, r.short_form), r.expected) << r.value;
  }
}

// ---- Form and mold ------------------------------------------------------------------------

TEST_F(Strings, MoldChoosesDelimitersAndEscapes) {
  struct row {
    const char* text;
    const char* expected;
  };
  // A quote switches the mold to braces, and so do three newlines where two stay quoted. Inside
  // braces an unmatched brace gets ^ while matched ones stay bare; in quotes a brace is bare.
  // Controls, 7F and 80 to 9F are escaped, while A0 and the euro sign are kept.
  for (const row& r : {
           row{"", "\"\""},
           row{"a\tb", "\"a^-b\""},
           row{"ab\"c", "{ab\"c}"},
           row{"a\nb\nc", "\"a^/b^/c\""},
           row{"a\nb\nc\nd", "{a^/b^/c^/d}"},
           row{"a{b", "\"a{b\""},
           row{"a{\"b", "{a^{\"b}"},
           row{"{a{b}}\"", "{{a{b}}\"}"},
           row{"{a}{b\"", "{{a}^{b\"}"},
           row{"}a{\"", "{^}a^{\"}"},
           row{"{{}\"", "{^{^{^}\"}"},
           row{"a^b", "\"a^^b\""},
           row{"^\"", "{^^\"}"},
           row{"\x1E", "\"^(1E)\""},
           row{"\x1B\x1F", "\"^[^_\""},
           row{"\x7F", "\"^~\""},
           row{"\xC2\x80\xC2\x9F\xC2\xA0", "\"^(80)^(9F)\xC2\xA0\""},
           row{"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
           row{"\"\xE2\x82\xAC{\t", "{\"\xE2\x82\xAC^{^-}"},
       }) {
    EXPECT_EQ(molded(utf8(r.text)), r.expected) << r.text;
  }
  // The text with a zero character is built by appending, since utf8 cannot carry it.
  cell nul;
  string::make_sized_at(nul, 1);
  text::append_char(nul, 0);
  EXPECT_EQ(molded(nul), "\"^@\"");
}

TEST_F(Strings, MoldAllEscapesEverythingAbove127) {
  // With the second argument true, every code point above 127 is escaped as ^(hex), A0 and the
  // euro sign included.
  EXPECT_EQ(molded(utf8("a\xC2\xA0\xE2\x82\xAC\x7F"), true), "\"a^(A0)^(20AC)^~\"");
  EXPECT_EQ(molded(utf8("{x\"\xC3\xA9}}"), true), "{{x\"^(E9)}^}}");
  // Through the mold action entry the emoji is escaped too. The escaped result holds only ASCII,
  // so it stays unit 1.
  cell result = testing::call_entry(actions::entry::mold, {utf8("\xF0\x9F\x98\x80")}, {-1, 0, -1, -1});
  EXPECT_EQ(text_of(result), "\"^(1F600)\"");
  EXPECT_EQ(unit_of(result), 1u);
}

TEST_F(Strings, MoldSwitchesToBracesAtFiftyCharacters) {
  // 49 characters keep quotes, while 50 switch to braces.
  EXPECT_EQ(molded(repeated('x', 49)), "\"" + std::string(49, 'x') + "\"");
  EXPECT_EQ(molded(repeated('x', 50)), "{" + std::string(50, 'x') + "}");
  cell tail_part = repeated('x', 60);
  tail_part.payload1 = 11;  // 49 from the head
  // The length counts from the head, so 60 characters with the head at 11 mold as 49 in quotes.
  EXPECT_EQ(molded(tail_part), "\"" + std::string(49, 'x') + "\"");
}

TEST_F(Strings, MoldAndFormWithABudget) {
  cell value = utf8("abcdef");
  value.payload1 = 1;
  // Form gives the text from its head, without delimiters.
  EXPECT_EQ(formed(value), "bcdef");
  EXPECT_EQ(text_of(testing::call_entry(actions::entry::form, {value, integer(3)}, {1})), "bcd");
  // The limit 4 includes the opening quote, so only "bcd" follows it.
  EXPECT_EQ(text_of(testing::call_entry(actions::entry::mold, {value, integer(4)}, {-1, -1, -1, 1})), "\"bcd");

  cell out;
  string::make_sized_at(out, 4);
  cell part = integer(3);
  // With /part 3 and a budget of 3, mold writes "bcd" in quotes. It answers the budget less 3
  // characters and 2 delimiters, which is -2.
  EXPECT_EQ(string::mold(&value, &out, {.part = &part}, 3), 3 - 3 - 2);
  EXPECT_EQ(text_of(out), "\"bcd\"");  // the range is cut, the entry cuts the rest
  // Without /part, the 5 characters and 2 quotes leave 93 of the 100.
  EXPECT_EQ(string::mold(&value, &out, {}, 100), 100 - 5 - 2);
  // form with /part 3 writes "bcd" yet answers 3 - 5, the budget less the full length from the
  // head.
  EXPECT_EQ(string::form(&value, &out, &part, 3), 3 - 5);
  EXPECT_EQ(text_of(out), "\"bcd\"\"bcdef\"bcd");
}

TEST_F(Strings, EscapedCharForOtherTexts) {
  cell out;
  string::make_sized_at(out, 4);
  // Without the flag, the quote, the tab and 0x85 are escaped, while é and the euro sign are
  // written as they are; with the flag, é becomes ^(E9).
  for (uint32_t cp : {uint32_t{'"'}, 9u, 0x85u, 0xE9u, 0x20ACu}) string::append_escaped_char(out, cp, false);
  string::append_escaped_char(out, 0xE9, true);
  EXPECT_EQ(text_of(out), "^\"^-^(85)\xC3\xA9\xE2\x82\xAC^(E9)");
}

// ---- Comparison ---------------------------------------------------------------------------

TEST_F(Strings, CompareFoldsCaseExceptStrictly) {
  using namespace actions::op;
  struct row {
    const char* a;
    const char* b;
    int32_t op;
    bool expected;
  };
  // Comparison folds to upper case, so "_" (95) is greater than "a", whose upper case A is 65, and
  // "a" is less than "B". An emoji's code point is greater than the euro sign's.
  for (const row& r : {row{"abc", "ABC", equal, true}, row{"abc", "ABC", strict_equal, false},
                       row{"abc", "ABC", not_equal, false}, row{"ab", "abc", lesser, true},
                       row{"abc", "ab", greater, true}, row{"abc", "ab", equal, false}, row{"", "", equal, true},
                       row{"", "a", lesser, true}, row{"a", "", greater_or_equal, true}, row{"a", "B", lesser, true},
                       row{"b", "A", greater, true}, row{"_", "a", greater, true},
                       row{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", equal, true},
                       row{"\xC3\xA9", "\xC3\x89", strict_equal, false},
                       row{"\xE2\x82\xAC" "a", "\xE2\x82\xAC" "A", find, true},
                       row{"\xF0\x9F\x98\x80", "\xE2\x82\xAC", greater, true},
                       row{"abd", "abc", lesser_or_equal, false}}) {
    cell a = utf8(r.a);
    cell b = utf8(r.b);
    // actions::compare answers true or false for the given op.
    EXPECT_EQ(actions::compare(&a, &b, r.op), r.expected) << r.a << " op " << r.op << " " << r.b;
  }
}

TEST_F(Strings, CompareOrdersWithCaseOnlyInCaseSort) {
  cell upper = utf8("B");
  cell lower = utf8("a");
  // sort folds, putting a before B; case_sort compares raw code points, and a (97) comes after B
  // (66).
  EXPECT_LT(string::compare(&lower, &upper, actions::op::sort), 0);
  EXPECT_GT(string::compare(&lower, &upper, actions::op::case_sort), 0);
}

TEST_F(Strings, SameAndOtherTextTypes) {
  cell a = utf8("abc");
  cell b = a;
  cell c = utf8("abc");
  // same needs the same buffer and the same head. A copy of the cell passes; an equal text in
  // another buffer fails, and so does a moved head.
  EXPECT_TRUE(actions::compare(&a, &b, actions::op::same));
  EXPECT_FALSE(actions::compare(&a, &c, actions::op::same));
  b.payload1 = 1;
  EXPECT_FALSE(actions::compare(&a, &b, actions::op::same));

  cell file = utf8("ABC");
  set_type(file, TYPE_FILE);
  // A string! and a file! compare equal on their folded content.
  EXPECT_TRUE(actions::compare(&a, &file, actions::op::equal));
  EXPECT_FALSE(actions::compare(&a, &file, actions::op::not_equal));
  // strict_equal across the two types answers not_comparable, and ordering across them fires
  // invalid_compare.
  EXPECT_EQ(string::compare(&a, &file, actions::op::strict_equal), actions::not_comparable);
  EXPECT_EQ(fired_by([&] { actions::compare(&a, &file, actions::op::lesser); }), error_id::script_invalid_compare);
  cell number = integer(1);
  // A non-text value is simply unequal.
  EXPECT_FALSE(actions::compare(&a, &number, actions::op::equal));
  EXPECT_TRUE(actions::compare(&a, &number, actions::op::not_equal));
}

TEST_F(Strings, PrefixModeAndSymbols) {
  using namespace actions::op;
  struct row {
    const char* a;
    const char* b;
    int32_t op;
    int32_t expected;
  };
  // With the last argument true, b only has to be a prefix of a. "abcd" against "AB" gives 0
  // folded but 1 strict, and "ab" against "abc" gives 1. An empty b gives 0 for equal but 1 for
  // find.
  for (const row& r : {row{"abcd", "AB", equal, 0}, row{"abcd", "AB", strict_equal, 1}, row{"ab", "abc", equal, 1},
                       row{"abc", "", equal, 0}, row{"abc", "", find, 1}, row{"abc", "b", equal, -1},
                       row{"abc", "abc", equal, 0}}) {
    EXPECT_EQ(string::compare_strings(utf8(r.a), utf8(r.b), r.op, true), r.expected) << r.a << " " << r.b;
  }
  cell record = *symbol::record(symbol::make("Hello"));  // spelling not built yet
  // The record compares with case folded, so "Hello" equals "hello", and 1 is answered because
  // "help" sorts after "Hello".
  EXPECT_EQ(string::compare_strings(record, utf8("hello"), equal, false), 0);
  EXPECT_EQ(string::compare_strings(utf8("help"), record, lesser, false), 1);

  cell key = utf8("abcdef");
  key.header = 56;
  key.payload3 = 3;  // a text key: its own length
  // With a length of 3 the key compares equal to "abc", though its buffer holds "abcdef".
  EXPECT_EQ(string::compare_strings(utf8("abc"), key, equal, false), 0);
}

// ---- Sorting ------------------------------------------------------------------------------

cell sorted(cell value, const sort_options& o = {}) {
  // Sorts in place and returns the sorted cell. The tests also read the original cell afterwards,
  // since it names the same buffer.
  actions::sort(&value, o);
  return value;
}

TEST_F(Strings, SortFoldsToUpperCaseAtEveryWidth) {
  cell two = integer(2);
  cell one = integer(1);
  struct row {
    const char* text;
    sort_options options;
    const char* expected;
  };
  // With case folded, '_' (95) sorts after A (65), so "a_" keeps its order, and é sorts after Z.
  // /skip 2 sorts two-character records by their first character. /comparator names the deciding
  // character of each record (2 gives "c0a1b2"), /all compares whole records, and /part 2 sorts
  // only "dc".
  for (const row& r : {row{"bA", {}, "Ab"},
                       row{"a_", {}, "a_"},
                       row{"_a\xE2\x82\xAC", {}, "a_\xE2\x82\xAC"},
                       row{"dCbA", {}, "AbCd"},
                       row{"bA", {.case_sensitive = true}, "Ab"},
                       row{"baBA", {.case_sensitive = true}, "ABab"},
                       row{"\xC3\xA9" "aZ", {}, "aZ\xC3\xA9"},
                       row{"cab", {.reverse = true}, "cba"},
                       row{"b2a1c0", {.skip = &two}, "a1b2c0"},
                       row{"b2a1c0", {.skip = &two, .comparator = &two}, "c0a1b2"},
                       row{"a2a1b0", {.skip = &two, .all = true}, "a1a2b0"},
                       row{"a2c1b0", {.skip = &two, .comparator = &one, .reverse = true}, "c1b0a2"},
                       row{"dcba", {.part = &two}, "cdba"},
                       row{"", {.skip = &two}, ""}}) {
    cell value = utf8(r.text);
    EXPECT_EQ(text_of(sorted(value, r.options)), r.expected) << r.text;
  }
}

TEST_F(Strings, SortPartAsPositionAndBackwards) {
  // The head at 1 and an end at 5 sort "dcba" in place, between the z and the y.
  cell value = utf8("zdcbay");
  value.payload1 = 1;
  cell end = value;
  end.payload1 = 5;
  sort_options by_position;
  by_position.part = &end;
  sorted(value, by_position);
  value.payload1 = 0;
  EXPECT_EQ(text_of(value), "zabcdy");

  cell back = utf8("dcbaz");
  back.payload1 = 3;
  cell minus_two = integer(-2);
  sort_options backwards;
  // A negative part sorts the characters before the head: -2 from head 3 sorts the "cb" at 1 and
  // 2.
  backwards.part = &minus_two;
  cell answer = sorted(back, backwards);
  EXPECT_EQ(answer.payload1, 3u);  // the head stays
  back.payload1 = 0;
  EXPECT_EQ(text_of(back), "dbcaz");
  cell minus_nine = integer(-9);
  backwards.part = &minus_nine;  // clipped at the buffer start
  back.payload1 = 3;
  // -9 is cut to 3, so the "dcb" from 0 to 2 is sorted into "bcd".
  sorted(back, backwards);
  back.payload1 = 0;
  EXPECT_EQ(text_of(back), "bcdaz");
}

TEST_F(Strings, SortRefinementErrors) {
  cell two = integer(2);
  cell three = integer(3);
  cell zero = integer(0);
  cell text = utf8("x");
  struct row {
    sort_options options;
    error_id expected;
  };
  // /all, or a number for /comparator, needs /skip, and the two together are refused. A numeric
  // comparator of 0, or one above the skip size, is out of range. Values of the wrong type are
  // invalid refine arguments.
  for (const row& r : {row{{.skip = &three}, error_id::script_invalid_refine_arg},
                       row{{.skip = &zero}, error_id::script_invalid_refine_arg},
                       row{{.skip = &text}, error_id::script_invalid_refine_arg},
                       row{{.all = true}, error_id::script_bad_refines},
                       row{{.comparator = &two}, error_id::script_bad_refines},
                       row{{.skip = &two, .comparator = &two, .all = true}, error_id::script_bad_refines},
                       row{{.skip = &two, .comparator = &three}, error_id::script_out_of_range},
                       row{{.skip = &two, .comparator = &zero}, error_id::script_out_of_range},
                       row{{.comparator = &text}, error_id::script_invalid_refine_arg},
                       row{{.part = &text}, error_id::script_invalid_refine_arg}}) {
    cell value = utf8("dcba");
    EXPECT_EQ(fired_by([&] { sorted(value, r.options); }), r.expected) << error_info(r.expected).word;
    // The text must be left as it was when an error fires.
    EXPECT_EQ(text_of(value), "dcba");
  }
  cell value = utf8("dcba");
  // The fired error carries the refinement word and its value as arguments.
  EXPECT_EQ(fired_by([&] { sorted(value, {.skip = &three}); }), error_id::script_invalid_refine_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "skip");
  EXPECT_EQ(scalar::integer_value(last_fired().args[1]), 3);
}

// Records of a key and a serial character: the serials of equal keys must keep their order.
TEST_F(Strings, StableSortKeepsEqualRecordsInOrderAlsoWithCase) {
  cell value;
  string::make_sized_at(value, 600);
  series_buffer* buffer = buffer_of(value.payload2);
  // The keys mix the cases of a, b and d. Since 7 leaves 1 modulo 6, record i has key keys[i % 6].
  const char keys[] = "dBbaDA";
  for (uint32_t i = 0; i < 300; ++i) {
    buffer = string::append_char(buffer, static_cast<uint8_t>(keys[(i * 7) % 6]));
    // Serials from 0x100 rise with i, so equal keys kept their order exactly when their serials
    // ascend. They also make the text wider than unit 1.
    buffer = string::append_char(buffer, 0x100 + i);
  }
  cell two = integer(2);
  for (bool case_sensitive : {false, true}) {
    cell copy = value;
    sort_options options{.case_sensitive = case_sensitive, .skip = &two, .stable = true};
    sorted(copy, options);
    // Checks each adjacent pair of records: keys must not decrease (folded when case is ignored),
    // and serials must increase where keys tie.
    for (uint32_t r = 1; r < 300; ++r) {
      uint32_t key1 = string::at_index(copy, 2 * r - 2);
      uint32_t key2 = string::at_index(copy, 2 * r);
      if (!case_sensitive) {
        key1 = case_folding::change_char(key1, true);
        key2 = case_folding::change_char(key2, true);
      }
      ASSERT_LE(key1, key2) << r;
      if (key1 == key2) {
        ASSERT_LT(string::at_index(copy, 2 * r - 1), string::at_index(copy, 2 * r + 1)) << r;
      }
    }
  }
}

// Stands in for the interpreter: the function answers whether first < second (as [a b][a < b]
// does), as a logic! or, for a function whose flag is off, as -1 or 1. What it is handed is
// noted.
std::vector<std::pair<uint8_t, uint32_t>> handed;  // type, length of text
// Notes the type and length of what it is handed. Chars compare by code point and texts through
// compare_strings. The function cell's logic value chooses between a logic! answer and a -1 or 1
// integer answer.
cell less_than(const cell& function, const cell& first, const cell& second) {
  handed.emplace_back(first.type(), first.type() == TYPE_CHAR ? 0 : string::length_of(first));
  if (first.type() == TYPE_CHAR) return logic::value_of(first.payload2 < second.payload2);
  bool less = tav::string::compare_strings(first, second, actions::op::lesser, false) < 0;
  return logic::get(function) ? logic::value_of(less) : scalar::integer(less ? -1 : 1);
}

TEST_F(Strings, SortWithAComparatorFunction) {
  cell function = logic::value_of(true);
  set_type(function, TYPE_FUNCTION);
  cell value = utf8("cab");
  string::set_comparator_call(nullptr);  // a function comparator needs the interpreter's call
  EXPECT_EQ(fired_by([&] { sorted(value, {.comparator = &function}); }), error_id::internal_not_done);

  string::set_comparator_call(&less_than);
  handed.clear();
  // Without /skip, each element is handed over as a char.
  EXPECT_EQ(text_of(sorted(utf8("cadb"), {.comparator = &function})), "abcd");
  ASSERT_FALSE(handed.empty());
  EXPECT_EQ(handed[0].first, TYPE_CHAR);
  EXPECT_EQ(text_of(sorted(utf8("cadb"), {.comparator = &function, .reverse = true})), "dcba");

  cell two = integer(2);
  handed.clear();
  // With /skip 2 and /all, whole records are handed over as two-character strings, so a2 sorts
  // before a9.
  EXPECT_EQ(text_of(sorted(utf8("b1a9a2"), {.skip = &two, .comparator = &function, .all = true, .stable = true})),
            "a2a9b1");
  ASSERT_FALSE(handed.empty());
  EXPECT_EQ(handed[0], (std::pair<uint8_t, uint32_t>{TYPE_STRING, 2}));

  cell integer_answers = logic::value_of(false);  // the function answers -1 or 1
  set_type(integer_answers, TYPE_FUNCTION);
  // A function answering -1 or 1 gives the same order.
  EXPECT_EQ(text_of(sorted(utf8("b1a9a2"), {.skip = &two, .comparator = &integer_answers, .all = true})), "a2a9b1");
  // Resets the call so that later tests start without it.
  string::set_comparator_call(nullptr);
}

TEST_F(Strings, VectorsSortTheirNumbers) {
  node_id node = alloc_series(4, 4, 0);
  int32_t in[4] = {3, -1, 2, -7};
  // The integers are copied into the buffer by hand, so its tail is moved on by their byte count
  // as well.
  std::memcpy(buffer_of(node)->head(), in, sizeof in);
  buffer_of(node)->tail += sizeof in;
  // The cell's last field names the element type, by which string::sort orders the numbers.
  cell numbers{TYPE_VECTOR, 0, node, TYPE_INTEGER};
  string::sort(&numbers, {});
  int32_t out[4];
  std::memcpy(out, buffer_of(node)->head(), sizeof out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{-7, -1, 2, 3}));

  node_id floats = alloc_series(3, 8, 0);
  double values[3] = {2.5, -0.5, 1.0};
  std::memcpy(buffer_of(floats)->head(), values, sizeof values);
  buffer_of(floats)->tail += sizeof values;
  cell vector{TYPE_VECTOR, 0, floats, TYPE_FLOAT};
  // With /reverse the floats come largest first.
  string::sort(&vector, {.reverse = true, .stable = true});
  std::memcpy(values, buffer_of(floats)->head(), sizeof values);
  EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{2.5, 1.0, -0.5}));
}

}  // namespace
}  // namespace tav
