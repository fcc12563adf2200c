// Searching text: find and select with their refinements, across widths and on binaries, path
// access, and the match tests of PARSE.
#include <cctype>
#include <functional>
#include <optional>

#include "datatypes/binary.hpp"
#include "datatypes/bitset.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/fire_helpers.hpp"
#include "text_fixture.hpp"

namespace tav {
namespace {

using testing::fired_by;
using testing::text_of;
using testing::texts::character;
using testing::integer;
using testing::texts::text_value;
using testing::texts::unit_of;
using TextSearch = testing::text_values;

// The refinements of one search, set by chained calls.
struct how {
  // Each flag stands for the refinement of the same name and is passed straight into the find or
  // select options. All start off, so how() is a plain search that ignores case.
  bool case_sensitive = false, same = false, last = false, reverse = false, tail = false, match = false;
  // These are optional so that a refinement left out reaches string::find as a null pointer rather
  // than as zero. part_(0) and skip_(0) therefore still count as given, which the none row for
  // part 0 and the skip 0 error rely on.
  std::optional<int32_t> part, skip;
  // Each setter returns the same object, so refinements chain as in how().tail_().match_(). The
  // comma operator sets the field before *this is returned.
  how& cased() { return case_sensitive = true, *this; }
  how& same_() { return same = true, *this; }
  how& last_() { return last = true, *this; }
  how& reverse_() { return reverse = true, *this; }
  how& tail_() { return tail = true, *this; }
  how& match_() { return match = true, *this; }
  how& part_(int32_t n) { return part = n, *this; }
  how& skip_(int32_t n) { return skip = n, *this; }
};

// The integer cells for part and skip live in this frame and are handed over by address only when
// set, so they stay valid for the whole find call. The answer is copied out of whatever
// string::find points at.
cell found(cell series, cell value, const how& h = {}) {
  cell part = integer(h.part.value_or(0));
  cell skip = integer(h.skip.value_or(0));
  return *string::find(&series, &value,
                       {.part = h.part ? &part : nullptr,
                        .case_sensitive = h.case_sensitive,
                        .same = h.same,
                        .skip = h.skip ? &skip : nullptr,
                        .last = h.last,
                        .reverse = h.reverse,
                        .tail = h.tail,
                        .match = h.match});
}

// The text from the found position, or "none".
std::string rest_after(const cell& series, const cell& value, const how& h = {}) {
  // Turning a none answer into the word none lets each table row give its expectation as one
  // string. An empty string instead means a match whose answer is the tail, as in the /last /tail
  // row.
  cell result = found(series, value, h);
  return result.type() == TYPE_NONE ? "none" : text_of(result);
}

// Only the refinements that select takes are passed on; part, tail and match set on the how are
// ignored here.
cell selected(cell series, cell value, const how& h = {}) {
  cell skip = integer(h.skip.value_or(0));
  return *string::select(&series, &value,
                         {.case_sensitive = h.case_sensitive,
                          .same = h.same,
                          .skip = h.skip ? &skip : nullptr,
                          .last = h.last,
                          .reverse = h.reverse});
}

// A bitset! of the characters of the UTF-8 text, or of every other code point.
cell charset(const char* members, bool complemented = false) {
  // The members are read as a text spec. Complementing afterwards gives a set of every code point
  // outside them, which is how the euro sign, being neither a nor b, is found below.
  cell made = *bitset::make_from_spec(text_value(members), 0);
  return complemented ? *actions::complement(&made) : made;
}

// Each row names a text, a pattern, its refinements and the text expected from the found position
// on.
TEST_F(TextSearch, FindRefinements) {
  struct row {
    const char* text;
    const char* pattern;
    how h;
    const char* expected;
  };
  for (const row& r : {
           // Worked cases: "B" in "abc" matches the b at 1 with case ignored, but not with /case
           // or /same. /skip 2 tests only positions 0 and 2 of "abcb", so b (at 1 and 3) is never
           // found while c at 2 is. /part 2 on "abcabc" ends the search before the first "bc" can
           // finish at 3, while /part 3 lets it fit. /last with /match needs the pattern to end at
           // the tail.
           row{"abc", "B", how(), "bc"},
           row{"abc", "B", how().cased(), "none"},
           row{"abc", "B", how().same_(), "none"},
           row{"abc", "b", how().tail_(), "c"},
           row{"abc", "a", how().match_(), "abc"},
           row{"abc", "a", how().tail_().match_(), "bc"},
           row{"abc", "b", how().match_(), "none"},
           row{"abc", "a", how().part_(0), "none"},
           row{"abcabc", "bc", how().part_(2), "none"},
           row{"abcabc", "bc", how().part_(3), "bcabc"},
           row{"abcb", "b", how().skip_(2), "none"},
           row{"abcb", "c", how().skip_(2), "cb"},
           row{"abcabc", "b", how().last_(), "bc"},
           row{"abcabc", "bc", how().last_().tail_(), ""},
           row{"abcabc", "ab", how().last_().match_(), "none"},
           row{"abcabc", "bc", how().last_().match_(), "bc"},
           row{"", "a", how(), "none"},
           row{"abc", "", how(), "none"},
           row{"abc", "abcd", how(), "none"},
           row{"a\xC3\xA9z", "\xC3\x89Z", how(), "\xC3\xA9z"},  // é matches É when folded
           row{"a\xC3\xA9z", "\xC3\x89", how().cased(), "none"},
           row{"x\xE2\x82\xAC" "ab", "AB", {}, "ab"},          // unit-2 text, unit-1 pattern
           row{"xxab", "\xF0\x9F\x98\x80", how(), "none"},        // unit-1 text, unit-4 pattern
           row{"a\xF0\x9F\x98\x80" "b", "\xF0\x9F\x98\x80" "B", how(), "\xF0\x9F\x98\x80" "b"},
       }) {
    // The message names the text and pattern, since the loop hides which row failed.
    EXPECT_EQ(rest_after(text_value(r.text), text_value(r.pattern), r.h), r.expected)
        << r.text << " / " << r.pattern;
  }
}

// Long texts are scanned many characters at a time: matches at every place of such a step,
// with a decoy of the same first letter just before, and in the last characters.
TEST_F(TextSearch, FoldedSearchOverLongTexts) {
  // A two-letter pattern, a single letter, and a digit followed by a letter, so that the first or
  // a later character may be the one whose case differs.
  for (const char* pattern : {"aB", "A", "1b"}) {
    // Positions on both sides of 16 and 32 and inside the text, plus 97 and 98, where the pattern
    // reaches the last characters of the 100-character text.
    for (uint32_t at : {0u, 1u, 15u, 16u, 17u, 31u, 40u, 97u, 98u}) {
      std::string text(100, 'x');
      // The decoy is placed only for two-character patterns and only where it fits three before
      // the match. It is written in the pattern's own case, so it is found as a first letter whose
      // second letter then fails.
      if (at >= 3 && pattern[1]) text[at - 3] = pattern[0];
      std::string wanted = pattern;
      // XOR with 0x20 flips the case of ASCII letters and leaves digits alone, so "aB" is written
      // as "Ab" and "1b" as "1B". The text never holds the pattern in its own case.
      for (char& c : wanted) c = static_cast<char>(c ^ (std::isalpha(static_cast<unsigned char>(c)) ? 0x20 : 0));
      text.replace(at, wanted.size(), wanted);
      cell value = text_value(text.c_str());
      // With case ignored, the flipped copy must be found exactly at at, not at the decoy before
      // it.
      cell result = found(value, text_value(pattern));
      ASSERT_EQ(result.type(), TYPE_STRING) << pattern << " at " << at;
      EXPECT_EQ(result.payload1, at) << pattern;
      // Every pattern has at least one letter whose case was flipped, so a case-sensitive search
      // finds nothing anywhere.
      EXPECT_EQ(found(value, text_value(pattern), how().cased()).type(), TYPE_NONE) << pattern << " at " << at;
    }
  }
}

// Case ignored, a Latin-1 character is found at the first one that has its upper case, alone and
// after a letter, for every Latin-1 character (those whose upper case lies beyond Latin-1 too).
TEST_F(TextSearch, FoldedLatin1SearchFindsTheFirstOfTheSameUpperCase) {
  // Encodes a code point below 256 as UTF-8: one byte below 0x80, otherwise the two-byte form
  // whose lead byte carries the top bits.
  auto utf8 = [](uint32_t c) {
    std::string bytes;
    if (c < 0x80) return bytes.append(1, static_cast<char>(c));
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
    return bytes;
  };
  std::string every;
  // Each character c follows its own q, so c lies at 2*(c-1)+1 and its q at 2*(c-1). The run
  // starts at code 1 because a zero byte would end the C text.
  for (uint32_t c = 1; c < 256; ++c) every += "q" + utf8(c);
  const cell hay = text_value(every.c_str());
  // All code points are below 256, so the text is stored one byte per character.
  ASSERT_EQ(unit_of(hay), 1u);
  for (uint32_t c = 1; c < 256; ++c) {
    // Finds the smallest code point with the same upper case as c; with none below it, c is its
    // own first. For example, for 'a' (97) the loop stops at 'A' (65).
    uint32_t first = c;
    for (uint32_t d = 1; d < c; ++d)
      if (case_folding::change_char(d, true) == case_folding::change_char(c, true)) {
        first = d;
        break;
      }
    cell alone = found(hay, text_value(utf8(c).c_str()));
    ASSERT_EQ(alone.type(), TYPE_STRING) << c;
    // The letters between the characters are q's: a q, either case, is found in the first.
    EXPECT_EQ(alone.payload1, first == 'Q' ? 0 : 2 * (first - 1) + 1) << c;
    // The pattern "q" plus c must be found at the q just before the first character of the same
    // upper case. For c = 'a' that is 2*64 = 128. For q it needs "qQ", which first occurs at 160.
    cell after_letter = found(hay, text_value(("q" + utf8(c)).c_str()));
    ASSERT_EQ(after_letter.type(), TYPE_STRING) << c;
    EXPECT_EQ(after_letter.payload1, 2 * (first - 1)) << c;
  }
}

// Backwards from the head: the candidates lie before it and the pattern must end by it.
TEST_F(TextSearch, ReverseSearchesBeforeTheHead) {
  // The third argument puts the head at 4, the second b of a0 b1 c2 a3 b4 c5. A reverse search
  // therefore accepts only matches lying wholly in positions 0 to 3.
  cell text = text_value("abcabc", TYPE_STRING, 4);  // head on the second b
  EXPECT_EQ(rest_after(text, text_value("b"), how().reverse_()), "bcabc");
  // The "ab" at 3 would end at 5, past the head, so the one at 0 is the answer.
  EXPECT_EQ(rest_after(text, text_value("ab"), how().reverse_()), "abcabc");  // the later one passes it
  EXPECT_EQ(rest_after(text, text_value("bc"), how().reverse_()), "bcabc");  // the later one passes it
  // With /tail the answer is the position after the b at 1.
  EXPECT_EQ(rest_after(text, text_value("b"), how().reverse_().tail_()), "cabc");
  // /part 2 backwards limits the search to positions 2 and 3, which hold "ca". The b at 1 lies
  // outside, while "ca" fills the range exactly.
  EXPECT_EQ(rest_after(text, text_value("b"), how().part_(2).reverse_()), "none");
  EXPECT_EQ(rest_after(text, text_value("ca"), how().part_(2).reverse_()), "cabc");
  cell end = text_value("abcabc", TYPE_STRING, 6);
  // With the head at the tail 6 and /skip 2, reverse search tests positions 5, 3 and 1. The a at 3
  // is found; for b the one at 4 is passed over, so the b at 1 answers.
  EXPECT_EQ(rest_after(end, character('a'), how().reverse_().skip_(2)), "abc") << "positions 5, 3, 1";
  EXPECT_EQ(rest_after(end, character('b'), how().reverse_().skip_(2)), "bcabc") << "4 is passed over";
  cell start = text_value("abc");
  // At head 0 nothing lies before the head.
  EXPECT_EQ(rest_after(start, text_value("a"), how().reverse_()), "none");
  cell at_tail = text_value("abc", TYPE_STRING, 3);
  // A head at the tail searches the whole text backwards and finds the last c.
  EXPECT_EQ(rest_after(at_tail, character('c'), how().reverse_()), "c");
}

// With /match the one candidate just before the head is tested.
TEST_F(TextSearch, ReverseMatchTestsTheCandidateBeforeTheHead) {
  // With the head at 3, the only candidate is an occurrence ending just before position 3: c at 2,
  // or "bc" at 1.
  cell text = text_value("abcabc", TYPE_STRING, 3);
  EXPECT_EQ(rest_after(text, character('c'), how().reverse_().match_()), "cabc");
  EXPECT_EQ(rest_after(text, text_value("bc"), how().reverse_().match_()), "bcabc");
  // With case ignored, "BC" matches at 1, and /tail answers position 3, just after it.
  EXPECT_EQ(rest_after(text, text_value("BC"), how().reverse_().tail_().match_()), "abc");
  // Neither 'a' nor "ab" ends just before the head, so the test fails even though both occur
  // earlier.
  EXPECT_EQ(rest_after(text, character('a'), how().reverse_().match_()), "none");
  EXPECT_EQ(rest_after(text, text_value("ab"), how().reverse_().match_()), "none");
}

TEST_F(TextSearch, ValuesOfOtherTypes) {
  // Positions: a0 1 1 2 2 <3 b4 >5 x6 y7 z8.
  cell text = text_value("a12<b>xyz");
  EXPECT_EQ(rest_after(text, integer(12)), "12<b>xyz");  // formed
  // A tag is sought together with its angle brackets; a file or word is sought by its spelling
  // with case ignored.
  EXPECT_EQ(rest_after(text, text_value("b", TYPE_TAG)), "<b>xyz");
  EXPECT_EQ(rest_after(text, text_value("XY", TYPE_FILE)), "xyz");
  EXPECT_EQ(rest_after(text, testing::global_word("Xyz")), "xyz");
  EXPECT_EQ(rest_after(text, character('Y')), "yz");
  EXPECT_EQ(rest_after(text, character('y'), how().tail_()), "z");
  EXPECT_EQ(rest_after(text, character('y'), how().skip_(2)), "none");  // positions 0, 2, 4, 6, 8
  EXPECT_EQ(rest_after(text, character('x'), how().skip_(3)), "xyz");   // positions 0, 3, 6
  // The a at 0 is found, and /tail then moves a whole skip of 3, to position 3, not one character.
  EXPECT_EQ(rest_after(text, character('a'), how().skip_(3).tail_()), "<b>xyz");  // one step on

  // A bitset! pattern matches any single character in the set. The first digit is the 1 at
  // position 1, and /last picks the 2 at position 2.
  cell digits = charset("0123456789");
  EXPECT_EQ(rest_after(text, digits), "12<b>xyz");
  EXPECT_EQ(rest_after(text, digits, how().last_()), "2<b>xyz");
  // The complement of "ab" holds the euro sign, the first character that is neither a nor b.
  EXPECT_EQ(rest_after(text_value("ab\xE2\x82\xAC"), charset("ab", true)), "\xE2\x82\xAC");
}

// Each row runs a find that must fire the given error instead of answering.
TEST_F(TextSearch, Errors) {
  cell text = text_value("abc");
  // A binary! of four allocated bytes; looking for it in text is rejected.
  cell bytes = cell{TYPE_BINARY, 0, alloc_bytes(4), 0};
  cell zero = integer(0);
  cell other = text_value("abc");
  cell word = testing::global_word("x");
  struct row {
    const char* what;
    std::function<void()> body;
    error_id expected;
  };
  for (const row& r : std::initializer_list<row>{
           {"binary in text", [&] { found(text, bytes); }, error_id::script_invalid_arg},
           {"skip 0", [&] { found(text, text_value("a"), how().skip_(0)); }, error_id::script_out_of_range},
           {"any", [&] {
              // /any and /with are passed to string::find directly, since how has no fields for
              // them, and both report internal_not_done.
              cell t = text, v = text_value("a");
              string::find(&t, &v, {.any = true});
            }, error_id::internal_not_done},
           {"with", [&] {
              cell t = text, v = text_value("a");
              string::find(&t, &v, {.with = &zero});
            }, error_id::internal_not_done},
           {"part of another series", [&] {
              // other holds the same characters as text but is a series of its own, so it is no
              // position in the searched series and is rejected as a part argument.
              cell t = text, v = text_value("a");
              string::find(&t, &v, {.part = &other});
            }, error_id::script_invalid_refine_arg},
           {"skip not a number", [&] {
              cell t = text, v = text_value("a");
              string::find(&t, &v, {.skip = &word});
            }, error_id::script_invalid_refine_arg},
       }) {
    // fired_by runs the body and answers the error it fired, which is compared for each row.
    EXPECT_EQ(fired_by(r.body), r.expected) << r.what;
  }
}

// A /part that is a string! of the same series sets the end by position. end has head 3, so only
// "abc" is searched.
TEST_F(TextSearch, PartAsAPositionInTheSameSeries) {
  cell text = text_value("abcabc");
  cell end = text;
  end.payload1 = 3;
  cell t = text, v = text_value("c");
  // The c at 2 lies before the end and is found.
  ASSERT_EQ(string::find(&t, &v, {.part = &end})->payload1, 2u);
  t = text;
  v = text_value("ca");
  // "ca" would run from 2 into position 3, past the end, so it is not found.
  EXPECT_EQ(string::find(&t, &v, {.part = &end})->type(), TYPE_NONE);
}

// select answers the character right after the matched text, not a position.
TEST_F(TextSearch, SelectAnswersTheCharacterAfterTheMatch) {
  cell text = text_value("abc12d");
  EXPECT_EQ(selected(text, text_value("a")).type(), TYPE_CHAR);
  EXPECT_EQ(selected(text, text_value("a")).payload2, uint32_t{'b'});
  EXPECT_EQ(selected(text, text_value("AB")).payload2, uint32_t{'c'});
  EXPECT_EQ(selected(text, integer(12)).payload2, uint32_t{'d'});  // after the whole formed text
  EXPECT_EQ(selected(text, character('c')).payload2, uint32_t{'1'});
  // With /skip 2 the a at 0 is found, and the answer is still the very next character, not one a
  // skip further on.
  EXPECT_EQ(selected(text, character('a'), how().skip_(2)).payload2, uint32_t{'b'});
  // d is the last character, so nothing follows it, and select answers none as for a failed
  // search.
  EXPECT_EQ(selected(text, text_value("d")).type(), TYPE_NONE);
  EXPECT_EQ(selected(text, text_value("x")).type(), TYPE_NONE);
  // After a folded match in a unit-2 text, the answer is the full code point 0x20AC.
  EXPECT_EQ(selected(text_value("a\xE2\x82\xAC"), text_value("A")).payload2, 0x20ACu);
}

// A binary is searched byte by byte, never folded; text is looked for as its UTF-8 bytes.
TEST_F(TextSearch, InABinary) {
  // Bytes 0xC3 0xA9 are the UTF-8 form of é at positions 2 and 3. The 200 at 4 is a lone byte
  // outside any UTF-8 sequence.
  const uint8_t raw[] = {'a', 'B', 0xC3, 0xA9, 200, 'x'};
  cell bytes = *binary::load(raw, sizeof raw);
  // Turns the found binary position into a number, or -1 for none.
  auto position = [&](cell value, const how& h = {}) {
    cell result = found(bytes, value, h);
    return result.type() == TYPE_NONE ? -1 : static_cast<int32_t>(result.payload1);
  };
  // Binaries are not folded, so lowercase b does not match the B at 1.
  EXPECT_EQ(position(text_value("b")), -1);
  EXPECT_EQ(position(text_value("B")), 1);
  EXPECT_EQ(position(text_value("\xC3\xA9")), 2);
  // An integer or a char below 256 is sought as one byte of that value.
  EXPECT_EQ(position(integer(200)), 4);
  EXPECT_EQ(position(character(200)), 4);
  // /tail answers the position after byte 200.
  EXPECT_EQ(position(integer(200), how().tail_()), 5);
  cell after = selected(bytes, integer(200));
  // select on a binary answers the next byte as an integer!, here 'x'.
  EXPECT_EQ(after.type(), TYPE_INTEGER);
  EXPECT_EQ(after.payload2, uint32_t{'x'});
}

TEST_F(TextSearch, PathAccessByValue) {
  cell text = text_value("key=val");
  cell parent = text;
  cell element = character('=');
  // With a char as the element, the get finds it in the text and answers the character after it,
  // as select does.
  cell* got = string::eval_path(&parent, &element, nullptr, nullptr, nullptr, nullptr, 0, {.get = true, .last = true});
  EXPECT_EQ(got->type(), TYPE_CHAR);
  EXPECT_EQ(got->payload2, uint32_t{'v'});

  cell word = testing::global_word("key");
  parent = text;
  // A word is not a valid element for a text path.
  EXPECT_EQ(fired_by([&] {
              string::eval_path(&parent, &word, nullptr, nullptr, nullptr, nullptr, 0, {.get = true, .last = true});
            }),
            error_id::script_invalid_path);
  cell missing = character('#');
  cell value = character('!');
  parent = text;
  // Setting through a char key that is not in the text leaves nowhere to write, so it fires
  // bad_path_set.
  EXPECT_EQ(fired_by([&] {
              string::eval_path(&parent, &missing, &value, nullptr, nullptr, nullptr, 0, {.last = true});
            }),
            error_id::script_bad_path_set);
}

TEST_F(TextSearch, PathAccessByPosition) {
  cell text = text_value("abc");
  cell parent = text;
  cell two = integer(2);
  // An integer element is a 1-based position, so 2 picks b.
  cell* got = string::eval_path(&parent, &two, nullptr, nullptr, nullptr, nullptr, 0, {.get = true, .last = true});
  EXPECT_EQ(got->type(), TYPE_CHAR);
  EXPECT_EQ(got->payload2, uint32_t{'b'});

  cell euro = character(0x20AC);
  parent = text;
  // Setting position 2 to the euro sign replaces b and widens the text. text names the same
  // buffer, so it shows the change.
  string::eval_path(&parent, &two, &euro, nullptr, nullptr, nullptr, 0, {.last = true});
  EXPECT_EQ(text_of(text), "a\xE2\x82\xAC" "c");

  cell key = character('a');
  cell bang = character('!');
  parent = text;
  // A char key sets the character after the found key. The a at 0 is followed by the euro sign,
  // which becomes !.
  string::eval_path(&parent, &key, &bang, nullptr, nullptr, nullptr, 0, {.last = true});
  EXPECT_EQ(text_of(text), "a!c") << "the character after the key";

  cell nine = integer(9);
  parent = text;
  // Position 9 lies past the three characters: getting it answers none, while setting it fires
  // out_of_range.
  EXPECT_EQ(string::eval_path(&parent, &nine, nullptr, nullptr, nullptr, nullptr, 0,
                              {.get = true, .last = true})->type(),
            TYPE_NONE);
  parent = text;
  EXPECT_EQ(fired_by([&] {
              string::eval_path(&parent, &nine, &bang, nullptr, nullptr, nullptr, 0, {.last = true});
            }),
            error_id::script_out_of_range);
}

TEST_F(TextSearch, MatchTests) {
  cell text = text_value("<ab>cd", TYPE_STRING);
  EXPECT_TRUE(string::match_tag_p(text, text_value("ab", TYPE_TAG)));
  // A tag of length n matches when < is at the head and > is at n+1. "xy" passes because positions
  // 0 and 3 hold them.
  EXPECT_TRUE(string::match_tag_p(text, text_value("xy", TYPE_TAG)));  // the brackets alone decide
  // Length 1 needs > at 2, where b stands; length 6 needs it past the end of the six-character
  // text.
  EXPECT_FALSE(string::match_tag_p(text, text_value("a", TYPE_TAG)));
  EXPECT_FALSE(string::match_tag_p(text, text_value("abcdef", TYPE_TAG)));

  struct row {
    cell value;
    int32_t op;
    bool expected;
  };
  // Unlike match_tag_p, match_value_p compares the contents. equal folds case while strict_equal
  // does not, and a value longer than what remains fails.
  for (const row& r : {row{text_value("AB", TYPE_TAG), actions::op::equal, true},
                       row{text_value("AB", TYPE_TAG), actions::op::strict_equal, false},
                       row{text_value("xy", TYPE_TAG), actions::op::equal, false},
                       row{character('<'), actions::op::equal, true},
                       row{text_value("<A"), actions::op::equal, true},
                       row{text_value("<A"), actions::op::strict_equal, false},
                       row{text_value("<ab>cd!"), actions::op::equal, false},
                       row{text_value("<a", TYPE_URL), actions::op::equal, true},
                       row{integer(1), actions::op::equal, false}}) {
    // molded prints the value, so the failing row is visible.
    EXPECT_EQ(string::match_value_p(text, r.value, r.op), r.expected) << testing::molded(r.value) << " " << r.op;
  }
  cell wide = text_value("\xC3\xA9t\xC3\xA9");
  // The head of "été" is é, which char É (0xC9) matches with case ignored.
  EXPECT_TRUE(string::match_value_p(wide, character(0xC9), actions::op::equal));
  // match_bitset_p tests only the character at the head. é is in the first set, and t fails
  // although it occurs at 1.
  EXPECT_TRUE(string::match_bitset_p(wide, charset("\xC3\xA9")));
  EXPECT_FALSE(string::match_bitset_p(wide, charset("t")));
  EXPECT_TRUE(string::match_bitset_p(text_value("\xE2\x82\xAC"), charset("t", true)));
  // An empty text has no head character, so even a set of nearly everything fails.
  EXPECT_FALSE(string::match_bitset_p(text_value(""), charset("t", true)));
}

}  // namespace
}  // namespace tav
