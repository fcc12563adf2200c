// Output, comparison and type natives: print and prin to standard output with the
// re-entrant print buffer, the comparisons, same?, not, type? and stats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/integer.hpp"
#include "interpreter/evaluation_fixture.hpp"
#include "interpreter/library_calls.hpp"
#include "runtime/collector.hpp"
#include "runtime/console_out.hpp"
#include "runtime/stdout_capture.hpp"

namespace tav {
namespace {

// Each test runs code through the evaluation fixture, and standard output is captured so that what
// print and prin wrote can be compared byte for byte.
class NativesOutput : public testing::evaluation {
 protected:
  // What running the code wrote to standard output; its result in `result` when one is given.
  static std::string printed_by(const std::string& code, cell* result = nullptr) {
    // The value is taken inside the capture lambda, because the result is only produced while
    // output is being captured. Callers that need the result and not just the text pass a cell to
    // receive it.
    return testing::output_of([&] {
      cell value = value_of(code.c_str());
      if (result) *result = value;
    });
  }

  // The buffer's head and tail, which every print must leave as it found them.
  static std::pair<uint32_t, uint32_t> buffer_state() {
    // The head offset and the element count of the shared print buffer. Tests take this before and
    // after, so a nested or interrupted print that leaves text behind or moves the head shows up
    // as a mismatch.
    return {natives::print_buffer().payload1, buffer_of(natives::print_buffer().payload2)->count()};
  }
};

TEST_F(NativesOutput, PrintFormsTheValueAndEndsTheLine) {
  struct row {
    const char* code;
    const char* printed;
  };
  // Block arguments are reduced and the values are joined by single spaces, with a nested block
  // flattened into its values. prin writes the same text as print but without the final line feed.
  // Both return unset.
  for (const row& r : {
           row{"print \"abc\"", "abc\n"},
           row{"print 42", "42\n"},
           row{"print 1.5", "1.5\n"},
           row{"print none", "none\n"},
           row{"print 'word", "word\n"},
           row{"print next \"abc\"", "bc\n"},
           row{"print \"\"", "\n"},
           row{"prin \"a\" prin \"b\"", "ab"},
           row{"prin 1 print 2", "12\n"},
           row{"print [1 + 2 \"x\"]", "3 x\n"},
           row{"print []", "\n"},
           row{"print [[1 2] \"a\" #\"b\"]", "1 2 a b\n"},
           row{"prin [\"a\" 1 * 3]", "a 3"},
           row{"n: 5 print [n n + 1]", "5 6\n"},
       }) {
    cell result;
    EXPECT_EQ(printed_by(r.code, &result), r.printed) << r.code;
    EXPECT_EQ(result.type(), TYPE_UNSET) << r.code;
  }
}

// The flag records whether the last output ended a line: print sets it to 1 and prin sets it to 0.
TEST_F(NativesOutput, LastLineFeedFlagFollowsTheLastOutput) {
  printed_by("print 1");
  EXPECT_EQ(natives::last_lf_flag(), 1);
  printed_by("prin 1");
  EXPECT_EQ(natives::last_lf_flag(), 0);
  printed_by("print [1]");
  EXPECT_EQ(natives::last_lf_flag(), 1);
}

TEST_F(NativesOutput, AStringWhoseHeadIsPastItsTailPrintsNothing) {
  // t starts at offset 4 of "abcdef". Clearing s leaves t's head 4 past a tail of 0, so print t
  // writes only "\n" and prin t writes nothing at all.
  EXPECT_EQ(printed_by("s: \"abcdef\" t: skip s 4 clear s print t prin t"), "\n");
}

// The inner print finishes and writes its own line before the outer one, so the outer text is not
// mixed into it. In the two-level case, "c" comes out first, then "b d" is prined inside the outer
// line, which gives "c\nb da e f\n".
TEST_F(NativesOutput, APrintInsideTheReducedBlockPrintsItsOwnLineFirst) {
  const auto before = buffer_state();
  EXPECT_EQ(testing::writes_of([] { value_of("print [1 (print [2] 3)]"); }),
            (std::vector<std::string>{"2\n", "1 3\n"}));
  // Two levels deep, with values of the outer lines on both sides of the inner prints.
  EXPECT_EQ(printed_by("print [\"a\" (prin [\"b\" (print [\"c\"] \"d\")] \"e\") \"f\"]"), "c\nb da e f\n");
  // The nested prints share one buffer, and this check shows that the buffer is back at its
  // starting head and count afterwards.
  EXPECT_EQ(buffer_state(), before);
}

TEST_F(NativesOutput, AnExitWhileReducingLeavesThePrintBufferAsItWas) {
  const auto before = buffer_state();
  // Setting the flag to 0 first means that a 0 found later shows none of the interrupted prints
  // wrote a line feed.
  EXPECT_EQ(printed_by("prin {}"), "");  // leaves the flag at 0
  ASSERT_EQ(natives::last_lf_flag(), 0);
  // An error, also one raised inside a nested print, and a pending break and throw.
  std::string out = testing::output_of([&] {
    // Each exit below leaves the print partway through reducing: an error, an error inside a
    // nested print, a break out of a loop, and a throw to catch. Each time the buffer must come
    // back to its state from before the print.
    EXPECT_EQ(error_of("print [1 2 (3 + none) 4]"), error_id::script_expect_arg);
    EXPECT_EQ(buffer_state(), before);
    EXPECT_EQ(error_of("print [1 (print [2 (none + 1)])]"), error_id::script_expect_arg);
    EXPECT_EQ(buffer_state(), before);
    EXPECT_EQ(result_of("loop 2 [print [1 (break) 2]] 7"), "7");
    EXPECT_EQ(buffer_state(), before);
    EXPECT_EQ(result_of("catch [print [\"a\" (throw 5)]]"), "5");
    EXPECT_EQ(buffer_state(), before);
  });
  // None of the partial text of an interrupted print is written to the output.
  EXPECT_EQ(out, "") << "nothing of an interrupted print comes out";
  EXPECT_EQ(natives::last_lf_flag(), 0);

  // Shows that print still works normally after the interrupted ones.
  EXPECT_EQ(printed_by("print [8 9]"), "8 9\n");
  EXPECT_EQ(buffer_state(), before);
}

TEST_F(NativesOutput, APrintOfManyValuesOutgrowsTheBufferAndGivesItBack) {
  const auto before = buffer_state();
  std::string code = "print [";
  std::string expected;
  // Builds "print [0 1 ... 99 ]", and the expected text has single spaces between the numbers and
  // a line feed after 99. A hundred values are enough to make the buffer grow, and afterwards its
  // state must match the starting state again.
  for (int i = 0; i < 100; ++i) {
    code += std::to_string(i) + " ";
    expected += std::to_string(i) + (i < 99 ? " " : "\n");
  }
  code += "]";
  EXPECT_EQ(printed_by(code), expected);
  EXPECT_EQ(buffer_state(), before);
}

// Each print or prin is checked to come out as exactly one write, in UTF-8. The ^(E9) escape
// becomes the two bytes C3 A9, and the escape characters pass through unchanged.
TEST_F(NativesOutput, EachPrintIsOneWriteOfUtf8EndingInALineFeed) {
  auto writes = testing::writes_of([] {
    value_of("print \"caf^(E9) ^(1B)[31mred^(1B)[0m\" prin [1 \"^(20AC)\"] print \"\"");
  });
  EXPECT_EQ(writes, (std::vector<std::string>{"caf\xC3\xA9 \x1B[31mred\x1B[0m\n", "1 \xE2\x82\xAC", "\n"}));
}

TEST_F(NativesOutput, Comparisons) {
  struct row {
    const char* code;
    bool answer;
  };
  // Plain equality ignores letter case and 1 = 1.0 holds, while == is strict about case. Values of
  // kinds that cannot be compared are simply unequal, but ordering them raises
  // script_invalid_compare.
  for (const row& r : {
           row{"1 = 1", true},
           row{"equal? 1 2", false},
           row{"1 = 1.0", true},
           row{"\"abc\" = \"ABC\"", true},
           row{"\"abc\" == \"ABC\"", false},
           row{"strict-equal? \"abc\" \"abc\"", true},
           row{"\"abc\" <> \"abd\"", true},
           row{"not-equal? 'a 'a", false},
           row{"lesser? 1 2.5", true},
           row{"2.5 < 1", false},
           row{"\"b\" > \"a\"", true},
           row{"greater? 1 1", false},
           row{"lesser-or-equal? 2 2", true},
           row{"2.0 <= 1", false},
           row{"greater-or-equal? \"a\" \"b\"", false},
           row{"3 >= 2.5", true},
           // Values that cannot be compared are unequal.
           row{"1 = \"a\"", false},
           row{"1 <> \"a\"", true},
           row{"equal? [1] 1", false},
       }) {
    const cell value = value_of(r.code);
    ASSERT_EQ(value.type(), TYPE_LOGIC) << r.code;
    EXPECT_EQ(logic::get(value), r.answer) << r.code;
  }
  // Ordering them is an error.
  for (const char* code : {"1 < \"a\"", "lesser-or-equal? \"a\" 1", "greater? [1] 2", "none >= 1"})
    EXPECT_EQ(error_of(code), error_id::script_invalid_compare) << code;
  // A comparison needs both of its values.
  EXPECT_EQ(error_of("equal? 1"), error_id::script_no_arg);
}

TEST_F(NativesOutput, SameIsIdentity) {
  struct row {
    const char* code;
    bool answer;
  };
  for (const row& r : {
           row{"same? \"abc\" \"abc\"", false},
           row{"s: \"abc\" same? s s", true},
           row{"s: \"abc\" same? s next s", false},
           row{"s: \"abc\" same? next s next s", true},
           row{"b: [1] same? b b", true},
           row{"same? [1] [1]", false},
           row{"same? 1.5 1.5", true},
           row{"same? 0.0 -0.0", false},  // equal, but not the same number
           row{"same? 10% 10%", true},
           row{"same? 1x2 1x2", true},
           row{"same? 1x2 2x1", false},
           row{"same? none none", true},
           row{"same? () ()", true},
           row{"same? 1 1", true},
           row{"same? 1 1.0", false},
           row{"same? #\"a\" #\"a\"", true},
           row{"same? #\"a\" #\"A\"", false},
           row{"same? true true", true},
           row{"same? true false", false},
           row{"same? integer! integer!", true},
           row{"same? integer! float!", false},
           row{"same? 1.2.3 1.2.3", true},
           row{"same? 1.2.3 1.2.3.0", false},  // equal, but of other lengths
           row{"same? 'a 'a", true},
           row{"same? 'a 'A", false},
           row{"o: make object! [a: 1] same? o o", true},
           row{"same? make object! [a: 1] make object! [a: 1]", false},
           row{"f: func [] [] same? :f :f", true},
           row{"same? func [] [] func [] []", false},
           row{"same? :print :print", true},
           row{"same? :print :prin", false},
           row{"same? :+ :+", true},
           row{"s: \"x\" s =? s", true},
           row{"\"x\" =? \"x\"", false},
       }) {
    const cell value = value_of(r.code);
    ASSERT_EQ(value.type(), TYPE_LOGIC) << r.code;
    EXPECT_EQ(logic::get(value), r.answer) << r.code;
  }
  EXPECT_TRUE(logic::get(value_of("1.2.3 = 1.2.3.0")));
  EXPECT_TRUE(logic::get(value_of("0.0 = -0.0")));
}

TEST_F(NativesOutput, NotIsTrueForNoneAndFalseOnly) {
  struct row {
    const char* code;
    bool answer;
  };
  // Only none and false count as false. Zero, empty series and unset all give false from not.
  for (const row& r : {
           row{"not none", true},
           row{"not false", true},
           row{"not 0", false},
           row{"not true", false},
           row{"not \"\"", false},
           row{"not []", false},
           row{"not ()", false},
           row{"not not none", false},
       }) {
    const cell value = value_of(r.code);
    ASSERT_EQ(value.type(), TYPE_LOGIC) << r.code;
    EXPECT_EQ(logic::get(value), r.answer) << r.code;
  }
}

TEST_F(NativesOutput, TypeAnswersTheDatatypeOrItsWord) {
  struct row {
    const char* code;
    const char* molded;
  };
  // type? of a datatype answers datatype!, so type? type? 1 is datatype! as well.
  for (const row& r : {
           row{"type? 1", "integer!"},
           row{"type? \"a\"", "string!"},
           row{"type? ()", "unset!"},
           row{"type? none", "none!"},
           row{"type? :print", "native!"},
           row{"type? integer!", "datatype!"},
           row{"type? type? 1", "datatype!"},
       }) {
    const cell value = value_of(r.code);
    EXPECT_EQ(value.type(), TYPE_DATATYPE) << r.code;
    EXPECT_EQ(mold_of(value), r.molded) << r.code;
  }
  // The /word refinement answers a word and not a datatype. Its global value is the datatype, so
  // the word can be used where the datatype is expected.
  const cell word = value_of("type?/word 1");
  ASSERT_EQ(word.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(word), "integer!");
  // The word is the global one: its value is the datatype.
  const cell* bound = context::get(word);
  ASSERT_EQ(bound->type(), TYPE_DATATYPE);
  EXPECT_EQ(bound->payload1, TYPE_INTEGER);
  EXPECT_EQ(testing::spelling_of(value_of("type?/word ()")), "unset!");
}

TEST_F(NativesOutput, StatsCountsTheBytesInUse) {
  // No collection in between, which would give back garbage of earlier code.
  const bool was_active = collector::active_p();
  collector::set_active(false);
  const cell before = value_of("stats");
  value_of("big: make block! 100000");
  const cell after = value_of("stats");
  collector::set_active(was_active);
  ASSERT_EQ(before.type(), TYPE_INTEGER);
  ASSERT_EQ(after.type(), TYPE_INTEGER);
  EXPECT_GT(integer::get(before), 0);
  // 1,600,000 bytes for 100,000 cells is at least 16 bytes per cell.
  EXPECT_GE(integer::get(after) - integer::get(before), 1600000) << "the block's 100,000 cells";
}

TEST_F(NativesOutput, StatsInfoAnswersTheDetail) {
  // The info block holds five items: three blocks followed by two integers. The test requires the
  // first of the two integers to be larger than the second.
  const cell info = value_of("stats/info");
  ASSERT_EQ(info.type(), TYPE_BLOCK);
  series_buffer* items = buffer_of(info.payload2);
  ASSERT_EQ(items->count(), 5u);
  EXPECT_EQ(items->cells()[0].type(), TYPE_BLOCK);
  EXPECT_EQ(items->cells()[1].type(), TYPE_BLOCK);
  EXPECT_EQ(items->cells()[2].type(), TYPE_BLOCK);
  EXPECT_EQ(items->cells()[3].type(), TYPE_INTEGER);
  EXPECT_EQ(items->cells()[4].type(), TYPE_INTEGER);
  EXPECT_GT(integer::get(items->cells()[3]), integer::get(items->cells()[4]));
}

TEST_F(NativesOutput, StatsShowHandsTheDetailToTheLibraryFunction) {
  // The value start-up left is what runs: a script's own definition changes nothing.
  ASSERT_EQ(value_of("saved-stats: :show-memory-stats").type(), TYPE_FUNCTION);
  cell result;
  // The script redefines show-memory-stats, but stats/show still prints the table through the
  // function left by start-up and never prints "mine".
  std::string shown = printed_by("show-memory-stats: func [data] [print \"mine\"] stats/show", &result);
  EXPECT_EQ(result.type(), TYPE_UNSET);
  EXPECT_NE(shown.find("[ Nodes  ] -- Free ----- Used ----- Total --\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("mine"), std::string::npos);
  // Without it, it is the error of a word without a value.
  value_of("unset 'show-memory-stats");
  // After each change to the word, library::fill is called, and stats/show then sees the new
  // value. An unset word raises script_no_value with the word's name as its argument, and a value
  // that is not a function raises script_invalid_type.
  interpreter::library::fill();
  EXPECT_EQ(error_of("stats/show"), error_id::script_no_value);
  ASSERT_EQ(last_fired().arg_count, 1u);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "show-memory-stats");
  value_of("show-memory-stats: 5");
  interpreter::library::fill();
  EXPECT_EQ(error_of("stats/show"), error_id::script_invalid_type);

  value_of("show-memory-stats: func [data] [got: data print length? data]");
  interpreter::library::fill();
  // The user function receives the detail block, so the length printed is 5 and data/1 is a block.
  EXPECT_EQ(printed_by("stats/show", &result), "5\n");
  EXPECT_EQ(result.type(), TYPE_UNSET);
  const cell got = global("got");
  ASSERT_EQ(got.type(), TYPE_BLOCK);
  EXPECT_EQ(buffer_of(got.payload2)->cells()[0].type(), TYPE_BLOCK);
  // /show wins over /info.
  EXPECT_EQ(value_of("stats/info/show").type(), TYPE_UNSET);
  // The original function is put back and the library filled again, so later tests see the
  // show-memory-stats that start-up set.
  value_of("show-memory-stats: :saved-stats");
  interpreter::library::fill();
}

}  // namespace
}  // namespace tav
