// The natives table and the calling convention, the conditional and loop natives with their
// truth tests and counts, and break, continue, throw and catch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "interpreter/evaluation_fixture.hpp"
#include "runtime/fire_helpers.hpp"

namespace tav {
namespace {

using source::load;

// Adds two things to the base evaluation fixture for every test here: a routine `try-all` that
// turns an error stopped inside its block into a plain integer, and the globals nan and infinity,
// which the loop-count cases pass as float counts.
class Natives : public testing::evaluation {
 protected:
  void SetUp() override {
    // The base setup runs first, so the definitions below are made on top of what it prepares.
    evaluation::SetUp();
    // try/all: the code of the error it stops, else the block's value.
    source::define_routine("try-all", "[block [block!]]", [](cell* arguments) -> routine::answer {
      // The block cell is copied out before the evaluation because the same argument slot is
      // overwritten with the error code when an error is stopped.
      const cell block = arguments[0];
      // When catch_error reports a stopped error, the slot receives the numeric code of the last
      // fired error's id. LoopErrors-style checks can then compare that code as an integer instead
      // of needing an error! value.
      if (stack::catch_error(words::try_, true, [&] { interpreter::do_block(block, true); }))
        arguments[0] = scalar::integer(static_cast<int32_t>(error_code(last_fired().id)));
      return {};
    });
    // Quiet NaN and infinity are bound as float cells, so source text can hand them to loop,
    // repeat and the part and constructor natives.
    source::define("nan", scalar::float_cell(std::numeric_limits<double>::quiet_NaN()));
    source::define("infinity", scalar::float_cell(std::numeric_limits<double>::infinity()));
  }
};

// Checks the layout of the natives table: which slots are filled, a few entries at fixed indices,
// their spellings, and the shared print buffer.
TEST_F(Natives, TheTableHoldsEveryNativeAtItsIndex) {
  // A next free index of 108 means indices up to 107 are taken, and 107 is apply.
  EXPECT_EQ(natives::table::next_free(), 108u);
  // The loop runs up to and including table_slots, so that last index is itself a valid, empty
  // slot.
  for (uint32_t i = 108; i <= natives::table_slots; ++i) EXPECT_EQ(natives::table::at(i), nullptr) << i;
  EXPECT_EQ(natives::table::at(1), &natives::if_stack);
  EXPECT_EQ(natives::table::at(10), &natives::forever_stack);
  EXPECT_EQ(natives::table::at(77), &natives::break_stack);
  EXPECT_EQ(natives::table::at(82), &natives::catch_stack);
  EXPECT_EQ(natives::table::at(107), &natives::apply_stack);
  EXPECT_STREQ(natives::word_of(1), "if");
  EXPECT_STREQ(natives::word_of(62), "NaN?");
  EXPECT_STREQ(natives::word_of(107), "apply");
  // The print buffer is a block preallocated with room for at least 32 cells.
  ASSERT_EQ(natives::print_buffer().type(), TYPE_BLOCK);
  EXPECT_GE(buffer_of(natives::print_buffer().payload2)->size, 32 * sizeof(cell));

  // A native made with index 1 is `if` whatever its word.
  source::define("when", source::made(TYPE_NATIVE, source::spec_and_index("[cond [any-type!] body [block!]]", 1)));
  // The native is found by its table index, not its word, so `when 1 [2]` behaves as `if` and
  // answers 2 because 1 is a true condition.
  EXPECT_EQ(result_of("when 1 [2]"), "2");
  // Index 105 is `recycle` under any word: one collection, answering the memory in use.
  source::define("sweep", source::made(TYPE_NATIVE, source::spec_and_index("[/on /off]", 105)));
  // An integer answer shows the call ran recycle's code even though the word is sweep.
  EXPECT_EQ(result_of("type? sweep"), "integer!");
}

// Calls loop_stack directly with a string count, to show the checked flag rejects the argument
// types before the body is touched.
TEST_F(Natives, TheCheckFlagChecksArgumentsBeforeAnyEvaluation) {
  value_of("loop 1 []");  // the interpreter has met loop and knows its argument types
  cell* base = stack::top();
  // Pointing the argument base at the current top makes the two cells pushed next become loop's
  // count and body.
  stack::arguments() = stack::top();
  stack::push_copy(source::first_of("\"x\""));
  stack::push_copy(source::first_of("[n: 1]"));
  // A single entry of 1 is the check flag, asking the native to verify its argument types itself.
  const int32_t checked[] = {1};
  EXPECT_EQ(testing::fired_by([&] { natives::loop_stack(checked); }), error_id::script_expect_arg);
  EXPECT_STREQ(natives::word_of(8), "loop");
  // The error's arguments are the native's word, the type of the bad value, and the name of the
  // parameter it was given for.
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "loop");
  EXPECT_EQ(mold_of(last_fired().args[1]), "string!");
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "count");
  // The body would set n to 1, so an unset n proves the body never ran.
  EXPECT_EQ(global("n").type(), TYPE_UNSET) << "nothing was evaluated";
  // Restores both stack pointers so the fixture sees the stack as it was before the manual pushes.
  stack::arguments() = stack::top() = base;
}

// Covers the truth tests of if, unless, either, any and all, plus how their block arguments are
// taken and where their errors are reported.
TEST_F(Natives, Conditionals) {
  struct row {
    const char* code;
    const char* molded;
  };
  for (const row& r : {
           row{"if () [1]", "1"},  // unset is true to the lenient test
           row{"if 0 [1]", "1"},
           row{"if none [1]", "none"},
           row{"if false [1]", "none"},
           row{"if 1 < 2 [3 4]", "4"},
           row{"unless false [1]", "1"},
           row{"unless 0 [1]", "none"},
           row{"either 0 [1] [2]", "1"},
           row{"either none [1] [2]", "2"},
           row{"either false [1] [2]", "2"},
           row{"any []", "none"},
           row{"all []", "none"},
           row{"any [none false 3 4]", "3"},
           row{"any [none false]", "none"},
           row{"any [()]", "unset"},
           row{"all [1 2 3]", "3"},
           row{"all [1 none 3]", "none"},
           row{"all [1 + 1 2 * 3]", "6"},
           row{"n: 0 all [false n: 1] n", "0"},
           row{"n: 0 any [1 n: 1] n", "0"},
           // From the block's position; a return inside leaves the function with its value.
           row{"any next [1 2]", "2"},
           row{"all next [false 3]", "3"},
           row{"all tail [1]", "none"},
           row{"f: func [] [any [none return 5 6] 7] f", "5"},
           row{"f: func [] [all [1 return 5 6] 7] f", "5"},
           // Blocks held by words, and an operator after the last block, which takes that block.
           row{"a: [1] b: [2] either false a b", "2"},
           row{"a: [1] either true a [2]", "1"},
           row{"a: [1] if true a", "1"},
           row{"either true [1] [2] 3", "3"},
           row{"x: either true [1] [2]", "1"},
       }) {
    // Each row's molded result is compared, and the code is streamed so a failing row names
    // itself.
    EXPECT_EQ(result_of(r.code), r.molded) << r.code;
  }
  // Unlike if, where unset counts as true, either refuses an unset condition with no-return,
  // whether its branches are literal or held by words.
  EXPECT_EQ(error_of("either () [1] [2]"), error_id::script_no_return);
  EXPECT_EQ(error_of("a: [1] b: [2] either () a b"), error_id::script_no_return);
  // This must truly be an error; otherwise the two comparisons below would also pass when neither
  // code raises anything.
  ASSERT_TRUE(error_of("add [1] 1"));
  // The `+` binds to the last block before the conditional runs, so the error is the same as
  // adding 1 to that block.
  EXPECT_EQ(error_of("if true [1] + 1"), error_of("add [1] 1"));
  EXPECT_EQ(error_of("either true [1] [2] + 1"), error_of("add [2] 1"));
  // A paren is not accepted as a branch, and a missing second branch is reported as a missing
  // argument.
  EXPECT_EQ(error_of("either true [1] (2)"), error_id::script_expect_arg);
  EXPECT_EQ(error_of("either true [1]"), error_id::script_no_arg);
  // An error inside a branch is raised in the conditional's call.
  EXPECT_EQ(error_of("either true [nothing-here] [2]"), error_id::script_no_value);
  // The error is recorded against the conditional itself rather than against the branch block.
  EXPECT_EQ(testing::spelling_of(last_fired().where), "either");
  EXPECT_EQ(error_of("unless false [nothing-here]"), error_id::script_no_value);
  EXPECT_EQ(testing::spelling_of(last_fired().where), "unless");
}

// Runs loop, repeat, while, until and forever through counts, early exits and their answers.
TEST_F(Natives, Loops) {
  struct row {
    const char* code;
    const char* molded;
  };
  for (const row& r : {
           // Float counts are truncated toward zero: 2.9 runs twice, and -0.5 runs no times. A
           // loop that runs no times answers none.
           row{"n: 0 loop 3 [n: n + 1]", "3"},
           row{"n: 0 loop 2.9 [n: n + 1] n", "2"},
           row{"loop -1 [1]", "none"},
           row{"loop 0 [1]", "none"},
           row{"loop -0.5 [1]", "none"},
           row{"loop 5 [break]", "unset"},
           row{"loop 5 [break/return 3]", "3"},
           row{"n: 0 loop 3 [n: n + 1 continue n: 100] n", "3"},
           row{"n: 0 repeat i 3 [n: n + 1 i: 100] n", "3"},
           row{"repeat i 3 [] i", "3"},
           row{"repeat i 3 [i * 10]", "30"},
           row{"repeat i 2.9 [i]", "2"},
           row{"repeat i 0 [1]", "none"},
           row{"n: 0 while [n < 3] [n: n + 1] n", "3"},
           row{"while [true] [break/return 5]", "unset"},
           row{"n: 0 while [n < 3] [n: n + 1]", "unset"},
           row{"n: 0 until [n: n + 1 n >= 3]", "true"},
           row{"n: 0 until [n: n + 1 if n < 3 [continue] n]", "3"},
           row{"n: 0 forever [n: n + 1 if n = 5 [break]] n", "5"},
           row{"forever [break/return 7]", "7"},
           row{"catch [loop 3 [throw 7]]", "7"},
       }) {
    // Each row is checked separately and named in the failure message.
    EXPECT_EQ(result_of(r.code), r.molded) << r.code;
  }
  // break inside try/all is an error there, and the loop goes on.
  EXPECT_EQ(integer::get(value_of("loop 3 [try-all [break]]")), static_cast<int32_t>(error_code(error_id::throw_break_)));
  // The word of repeat is not local: it keeps the last count.
  value_of("i: 0 repeat i 4 []");
  // The value is 4 for a count of 4, so repeat's word is left holding the final count in the
  // global context.
  EXPECT_EQ(mold_of(global("i")), "4");
}

// Each row must raise exactly the listed error id.
TEST_F(Natives, LoopErrors) {
  struct row {
    const char* code;
    error_id error;
  };
  for (const row& r : {
           // NaN, infinity and counts outside the 32-bit integer range are refused; 10000000000.0
           // exceeds 2147483647, and -3000000000.0 is below -2147483648.
           row{"loop nan [1]", error_id::script_out_of_range},
           row{"loop infinity [1]", error_id::script_out_of_range},
           row{"loop 10000000000.0 [1]", error_id::script_out_of_range},
           row{"repeat i nan [1]", error_id::script_out_of_range},
           row{"repeat i -3000000000.0 [1]", error_id::script_out_of_range},
           row{"while [break] [1]", error_id::throw_while_cond},
           row{"while [()] [1]", error_id::script_no_return},
           row{"until [()]", error_id::script_no_return},
           row{"break", error_id::throw_break_},
           row{"continue", error_id::throw_continue_},
           row{"loop \"x\" [1]", error_id::script_expect_arg},
           row{"repeat 1 2 [1]", error_id::script_expect_arg},
       }) {
    // The row's code is streamed so a failing case is identifiable.
    EXPECT_EQ(error_of(r.code), r.error) << r.code;
  }
}

// Covers unnamed and named catch and throw, including throws that pass through a non-matching
// catch and a break that passes through catch.
TEST_F(Natives, CatchAndThrow) {
  struct row {
    const char* code;
    const char* molded;
  };
  for (const row& r : {
           row{"catch [throw 1]", "1"},
           row{"catch [1 + 1]", "2"},
           row{"catch [throw 1 2]", "1"},
           row{"catch [catch/name [throw/name 1 'a] 'b]", "1"},
           row{"catch/name [throw/name 1 'a] [x a]", "1"},
           row{"catch [catch/name [throw 1] 'a]", "1"},
           row{"n: 0 loop 3 [n: n + 1 catch [break]] n", "1"},
           row{"f: func [] [throw 4] catch [f]", "4"},
       }) {
    // Each row's molded answer is compared separately.
    EXPECT_EQ(result_of(r.code), r.molded) << r.code;
  }
  // A throw that no catch takes, or a named throw whose name no catch lists, surfaces as a throw
  // error.
  EXPECT_EQ(error_of("throw 1"), error_id::throw_throw_);
  EXPECT_EQ(error_of("catch/name [throw/name 1 'a] 'b"), error_id::throw_throw_);
  // A name block holding an integer is refused outright, while a block of words such as [x a] is
  // accepted.
  EXPECT_EQ(error_of("catch/name [throw/name 1 'a] [b 1]"), error_id::script_invalid_refine_arg);
}

// Checks the loop-count coercion directly: floats become integers truncated toward zero, other
// types pass through, and out-of-range floats raise an error.
TEST_F(Natives, LoopCountHelpers) {
  cell value = scalar::float_cell(-2.7);
  // -2.7 truncates toward zero, giving -2 rather than -3.
  natives::coerce_value(value);
  EXPECT_EQ(value.type(), TYPE_INTEGER);
  EXPECT_EQ(integer::get(value), -2);
  cell text = source::first_of("\"x\"");
  natives::coerce_value(text);
  EXPECT_EQ(text.type(), TYPE_STRING) << "other values are left alone";
  cell big = scalar::float_cell(2147483648.0);
  // 2147483648.0 is one past the largest 32-bit integer, so coercion raises out-of-range rather
  // than wrapping.
  EXPECT_EQ(testing::fired_by([&] { natives::coerce_value(big); }), error_id::script_out_of_range);
}

}  // namespace
}  // namespace tav
