// Function calls: refinements given by path (functions in spec order, natives in path order),
// apply's argument forms, argument types and modes, locals, recursion and its limit, return and
// exit, and the places where C++ code calls functions back.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "datatypes/error.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/object.hpp"
#include "evaluation_fixture.hpp"

namespace tav::natives {
// Writes a native into a chosen slot of the native table, so a native defined by spec runs a
// function that the test supplies.
struct table_under_test {
  static void put(uint32_t slot, entry native) { table::entries_[slot] = native; }
};
}  // namespace tav::natives

namespace tav {
namespace {

using source::load;

class Calls : public testing::evaluation {
 protected:
  // What `path 1 2 3` does once paths evaluate: the function named by the path's first word,
  // the path's other elements as refinements, the arguments from the code.
  static outcome call_path(const char* path_text, const char* code_text, uint32_t mode = interpreter::apply_mode::in_code) {
    // The first value of the path text: a path! when it has refinements, a plain word otherwise.
    const cell path = source::first_of(path_text);
    const cell code = load(code_text);
    const bool refined = path.type() == TYPE_PATH;
    const cell first = refined ? buffer_of(path.payload2)->cells()[0] : path;
    // The stack top is saved and restored, so whatever the call pushes or leaves behind does not
    // reach the next call.
    cell* base = stack::top();
    outcome result{none::value, std::nullopt};
    uint32_t consumed = 0;
    // catch_error runs the call and answers true when an error fired; that error is then read from
    // last_fired().
    bool stopped = stack::catch_error(words::try_, false, [&] {
      const cell callable = *context::get(first);
      const interpreter::code source = interpreter::code_of(code);
      interpreter::call_options options;
      // push makes apply_block leave the answer on the stack, where last_pushed finds it.
      options.push = true;
      options.name = &first;
      if (refined) {
        options.path = &path;
        // Element 0 is the function's name, so refinements start at element 1.
        options.path_index = 1;
      }
      options.mode = mode;
      consumed = interpreter::apply_block(callable, &source, 0, options);
    });
    if (stopped) {
      result.error = last_fired().id;
    } else {
      result.value = *stack::last_pushed();
      // apply_block answers how many code values it consumed, and every value of the code must be
      // taken as an argument.
      EXPECT_EQ(consumed, buffer_of(code.payload2)->count()) << path_text << " " << code_text;
    }
    stack::top() = base;
    return result;
  }

  static std::string path_result(const char* path, const char* code, uint32_t mode = interpreter::apply_mode::in_code) {
    outcome result = call_path(path, code, mode);
    // gtest evaluates the streamed message only when the check fails, which is the case where
    // result.error holds an id to dereference.
    EXPECT_FALSE(result.error) << path << " " << code << " raised " << error_info(*result.error).word;
    return mold_of(result.value);
  }

  // Forms the last error's fields with an unlimited budget and keeps only the first line, the one
  // starting with ***.
  static std::string error_text() {
    cell fields[error::field_count];
    error::fields_of(last_fired(), fields);
    cell text;
    text::make_at(text, 64);
    error::form_fields(fields, text, INT32_MAX, 0);
    std::string whole = testing::text_of(text);
    return whole.substr(0, whole.find('\n'));
  }
};

// Path order decides which code values go to which refinement, while the reduced block shows them
// in spec order. Trace of f/d/b 1 2 3: a takes 1, /d's e takes 2, then /b's c takes 3, giving [1
// true 3 true 2]. Refinements that are not given read false, and their arguments read none.
TEST_F(Calls, FunctionsTakeRefinementsInSpecOrder) {
  EXPECT_EQ(result_of("f: func [a /b c /d e] [reduce [a b c d e]] f/d/b 1 2 3"), "[1 true 3 true 2]");
  EXPECT_EQ(error_of("g: func [/b] [] g/b/b"), error_id::script_dup_refine);
  EXPECT_EQ(path_result("f/d/b", "1 2 3"), "[1 true 3 true 2]");
  EXPECT_EQ(path_result("f/b", "1 2"), "[1 true 2 false none]");
  EXPECT_EQ(path_result("f", "1"), "[1 false none false none]");
  EXPECT_EQ(result_of("f 1"), "[1 false none false none]");
  // A get-word element names the refinement and takes its state from the word's value; the
  // arguments of a refinement that is off are fetched and dropped.
  value_of("b: true d: none");
  // Trace: /:d reads none, so d stays off and its argument 2 is taken and dropped; /:b reads true,
  // so c takes 3.
  EXPECT_EQ(path_result("f/:d/:b", "1 2 3"), "[1 true 3 false none]");
}

// f/z names no refinement of f (script_no_refine), f/2 is not a word (script_bad_refine), and f/b
// with no code leaves x without a value (script_no_arg). For script_no_refine, the error arguments
// are the function's name and the unknown element.
TEST_F(Calls, RefinementErrors) {
  value_of("f: func [/b x] [x]");
  struct row {
    const char* path;
    const char* code;
    error_id error;
  };
  for (const row& r : {
           row{"f/b/b", "1 2", error_id::script_dup_refine},
           row{"f/z", "", error_id::script_no_refine},
           row{"f/2", "", error_id::script_bad_refine},
           row{"f/b", "", error_id::script_no_arg},
       }) {
    EXPECT_EQ(call_path(r.path, r.code).error, r.error) << r.path;
  }
  call_path("f/z", "");
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "f");
  EXPECT_EQ(testing::spelling_of(last_fired().args[1]), "z");
}

// A native stands in at a slot whose own native is not built yet, and notes what it is given.
struct native_call {
  // The first three entries of the parameter array given to the native, and every argument value
  // on the stack when it ran.
  std::vector<int32_t> parameters;
  std::vector<int32_t> arguments;
} noted;

// Reads every value from the argument base up to the top as an integer, then overwrites the first
// argument slot with none.
void noting_native(const int32_t* parameters) {
  noted.parameters.assign(parameters, parameters + 3);
  noted.arguments.clear();
  for (cell* value = stack::arguments(); value < stack::top(); ++value) noted.arguments.push_back(integer::get(*value));
  *stack::arguments() = none::value;
}

// Arguments reach a native in path order, and the three parameter numbers give the offset where
// each group starts, or -1 for a refinement that is not given. Trace of call/y/x 1 2 3 4: a is 1
// at offset 0, /y's q and r are 2 and 3 at offsets 1 and 2, and /x's p is 4 at offset 3, so the
// numbers read {0, 3, 1}.
TEST_F(Calls, NativesTakeRefinementArgumentsInPathOrder) {
  source::define_native("call", "[a /x p /y q r]");
  natives::table_under_test::put(natives::index_call, noting_native);
  struct row {
    const char* path;
    const char* code;
    std::vector<int32_t> parameters;
    std::vector<int32_t> arguments;
  };
  for (const row& r : {
           row{"call/y/x", "1 2 3 4", {0, 3, 1}, {1, 2, 3, 4}},
           row{"call/x/y", "1 2 3 4", {0, 1, 2}, {1, 2, 3, 4}},
           row{"call", "1", {0, -1, -1}, {1}},
       }) {
    // noted is global and is reset before each call, so a row cannot pass on the previous row's
    // record.
    noted = {};
    EXPECT_FALSE(call_path(r.path, r.code).error) << r.path;
    EXPECT_EQ(noted.parameters, r.parameters) << r.path;
    EXPECT_EQ(noted.arguments, r.arguments) << r.path;
  }
  EXPECT_EQ(call_path("call/x/x", "1 2 3").error, error_id::script_dup_refine);
}

// sequential mode takes the fixed arguments, then refinement names, each followed by a logic!
// state and, when that state is on, its arguments; a name with no state counts as off. all mode
// gives a state for every refinement in spec order. An argument after a false state is consumed
// but dropped, as the 9 and the 4 show. With safer, parenthesised values are evaluated. In all
// mode, a state that is not a logic! fires script_expect_arg.
TEST_F(Calls, ApplyForms) {
  using interpreter::apply_mode::all, interpreter::apply_mode::sequential, interpreter::apply_mode::safer;
  value_of("f: func [a /b c /d e] [reduce [a b c d e]]");
  struct row {
    uint32_t mode;
    const char* code;
    const char* molded;
  };
  for (const row& r : {
           row{sequential, "1 /d true 5", "[1 false none true 5]"},
           row{sequential, "1 /b false 9", "[1 false none false none]"},
           row{sequential, "1 /d", "[1 false none false none]"},
           row{all, "1 true 3 false 4", "[1 true 3 false none]"},
           row{all, "1", "[1 false none false none]"},
           row{all | safer, "1 true (1 + 2) false", "[1 true 3 false none]"},
           row{sequential | safer, "(0 + 1) /b true (2)", "[1 true 2 false none]"},
       }) {
    EXPECT_EQ(path_result("f", r.code, r.mode), r.molded) << r.mode << " " << r.code;
  }
  EXPECT_EQ(call_path("f", "1 2", all).error, error_id::script_expect_arg) << "a state must be a logic!";
}

TEST_F(Calls, ArgumentsAndTheirTypes) {
  EXPECT_EQ(error_of("f: func [a b] [a] f 1"), error_id::script_no_arg);
  EXPECT_EQ(error_text(), "*** Script Error: f is missing its b argument");
  // A type mismatch names the function, the type given and the parameter, in that order.
  EXPECT_EQ(error_of("f: func [a [integer!]] [a] f \"x\""), error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "f");
  EXPECT_EQ(mold_of(last_fired().args[1]), "string!");
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "a");
  EXPECT_EQ(error_of("1 + \"x\""), error_id::script_expect_arg) << "an operator checks its right operand";

  struct row {
    const char* code;
    const char* molded;
  };
  // :a takes the next value as written, so x stays a word, and (1) goes to a unevaluated while b
  // gets 2. 'a takes words as written but evaluates parens and get-words. An 'a typed any-type!
  // may find no value at the end of the code. /local words start as none, and local itself reads
  // false. A return: spec is not taken as a parameter.
  for (const row& r : {
           row{"f: func [:a] [a] f x", "x"},
           row{"f: func [:a b] [b] f (1) 2", "2"},
           row{"f: func ['a] [a] f (1 + 2)", "3"},
           row{"f: func ['a] [a] f x", "x"},
           row{"x: 5 f: func ['a] [a] f :x", "5"},
           row{"f: func ['a [any-type!]] [1] f", "1"},
           row{"f: func [a /local b c] [reduce [a b c]] f 1", "[1 none none]"},
           row{"g: func [/local x] [reduce [local x]] g", "[false none]"},
           row{"f: func [a b return: [integer!]] [b] f 1 2", "2"},
       }) {
    EXPECT_EQ(result_of(r.code), r.molded) << r.code;
  }
  // Without any-type!, a quoted parameter with no value left fires script_no_arg.
  EXPECT_EQ(error_of("f: func ['a] [1] f"), error_id::script_no_arg);
}

TEST_F(Calls, Recursion) {
  // fib 25 is 75025, reached through nested calls that each keep their own n.
  value_of("fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]]");
  EXPECT_EQ(result_of("fib 25"), "75025");
  // Each call sees its own arguments again after an inner call returns.
  EXPECT_EQ(result_of("f: func [n] [if n > 0 [f n - 1] n] f 3"), "3");
}

// Unbounded recursion fires internal_stack_overflow. Afterwards, the stack top and the frame count
// are back where they started, so the 1000-deep recursion that follows still completes.
TEST_F(Calls, RunawayRecursionOverflowsAndEvaluationGoesOn) {
  cell* base = stack::top();
  EXPECT_EQ(error_of("f: func [] [f] f"), error_id::internal_stack_overflow);
  EXPECT_EQ(error_of("g: func [a] [g a + 1] g 1"), error_id::internal_stack_overflow);
  EXPECT_EQ(stack::top(), base);
  EXPECT_EQ(stack::frame_count(), 0u);
  EXPECT_EQ(result_of("h: func [n] [either n = 0 [0] [1 + h n - 1]] h 1000"), "1000");
}

// return leaves the function from within loop, if and while, and exit answers unset. A return in
// an inner function leaves only that function, so g answers 2. At top level, both return and exit
// fire throw_return_.
TEST_F(Calls, ReturnAndExit) {
  struct row {
    const char* code;
    const char* molded;
  };
  for (const row& r : {
           row{"f: func [] [loop 2 [return 5] 0] f", "5"},
           row{"f: func [] [if true [return 1] 2] f", "1"},
           row{"f: func [] [exit 1] f", "unset"},
           row{"g: func [] [f: func [] [return 1] f 2] g", "2"},
           row{"f: func [a] [return a * 2] f 21", "42"},
           row{"f: func [] [while [true] [return 3]] f", "3"},
       }) {
    EXPECT_EQ(result_of(r.code), r.molded) << r.code;
  }
  EXPECT_EQ(error_of("return 1"), error_id::throw_return_);
  EXPECT_EQ(error_text(), "*** Throw Error: return or exit not in function");
  EXPECT_EQ(error_of("exit"), error_id::throw_return_);
  // break inside a function body called from a loop ends the loop.
  EXPECT_EQ(result_of("g: func [] [break] n: 0 loop 5 [n: n + 1 g] n"), "1");
}

// ---- Calls from C++ -------------------------------------------------------------------------

TEST_F(Calls, ObjectSpecsAreEvaluated) {
  // make object! evaluates the spec block, so b is set from a's computed 3 and reads 6.
  cell object_type;
  datatype::make_at(object_type, TYPE_OBJECT);
  cell spec = load("a: 1 + 2 b: a * 2");
  cell object = *actions::make(&object_type, &spec);
  // Drops whatever is left above the argument base before the field is read.
  stack::top() = stack::arguments();
  EXPECT_EQ(mold_of(*object::select_word(object, source::word_cell("b", TYPE_WORD))), "6");
}

// call_function hands the three values to the handler. A handler with fewer parameters takes the
// first of them; one with more leaves the extra parameters and its refinements as none and false;
// /local words work as locals. Each handler records through the global word log, and after each
// call the stack top is back at its base.
TEST_F(Calls, HandlersGetTheirArgumentsAndLocals) {
  const cell arguments[3] = {scalar::integer(1), scalar::integer(2), scalar::integer(3)};
  struct row {
    const char* handler;
    const char* logged;
  };
  for (const row& r : {
           row{"func [a b c] [log: reduce [c b a]]", "[3 2 1]"},
           row{"func [a] [log: a]", "1"},
           row{"func [a b c d /x e] [log: reduce [d x e]]", "[none false none]"},
           row{"func [a b c /local t] [t: a + b log: t * c]", "9"},
       }) {
    cell* base = stack::top();
    object::call_function(value_of(r.handler), words::on_change, arguments, 3, 0);
    EXPECT_EQ(stack::top(), base) << r.handler;
    EXPECT_EQ(mold_of(global("log")), r.logged) << r.handler;
  }
}

TEST_F(Calls, SortComparatorsAreFunctions) {
  // sort-with passes its second argument to actions::sort as the comparator, so a script function
  // is called back from C++ code.
  source::define_routine("sort-with", "[series comparator]", [](cell* arguments) -> routine::answer {
    actions::sort(&arguments[0], {.comparator = &arguments[1]});
    return {};
  });
  // a > b sorts in descending order; with a string, the function compares characters.
  EXPECT_EQ(result_of("sort-with [2 3 1] func [a b] [a > b]"), "[3 2 1]");
  EXPECT_EQ(result_of("sort-with \"bca\" func [a b] [a < b]"), "\"abc\"");
  // A break in the comparator crosses the sort's C++ code to reach the loop.
  EXPECT_EQ(result_of("n: 0 loop 3 [n: n + 1 sort-with [2 1] func [a b] [break]] n"), "1");
}

}  // namespace
}  // namespace tav
