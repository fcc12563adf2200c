// Definitions written in Tav: the phase sources read as definition forms naming registered
// built-ins, routines and functions made from them, faulty sources, and the object of the
// global words.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "boot/boot_fixture.hpp"
#include "boot/definitions.hpp"
#include "boot/global_load.hpp"
#include "boot/vocabulary.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/object.hpp"
#include "datatypes/value_fixture.hpp"
#include "interpreter/interpreter.hpp"
#include "datatypes/runtime_words.hpp"
#include "library/routines.hpp"

namespace tav::testing {
namespace {

// The suite's fixture defines the vocabulary once, before its first test, so every test here
// shares one global context, and words an earlier test defines, such as t-twice, stay defined for
// the later ones.
class definitions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { boot::define_vocabulary(); }

  // Reads what the global word for `name` holds, through the word that `global_word` answers.
  static cell value_of(const char* name) { return *context::get(global_word(name)); }
};

// Each form is counted once, as an alias when its alias cell is not none, otherwise as a routine
// or a function by `form.routine`.
TEST_F(definitions, the_phases_define_their_routines_functions_and_aliases) {
  uint32_t routines = 0, functions = 0, aliases = 0;
  // The names are filtered twice: by the fixed set of running sources and by the "view/" prefix,
  // so only phases made purely of definition forms are read.
  for (const std::string& name : boot::boot_source_names()) {
    // The sources of the system object, the codecs, the library phase, the library sources that
    // build objects, the console and the GUI layer are code that runs, not phases of definitions.
    static const std::set<std::string> running = {"system",   "codecs",       "library", "reactivity",
                                                  "url",      "json",         "csv",     "preprocessor",
                                                  "header",   "engine",       "commands", "settings", "complete", "help",
                                                  "gui-layer", "parse-trace", "tools"};
    if (running.contains(name) || name.starts_with("view/"))
      continue;
    const cell phase = boot::source_block(name.c_str());
    boot::definition_form form;
    // `read_definition` answers the index just past the form it filled, so each pass of the loop
    // takes one whole form and the loop ends at the phase block's count.
    for (uint32_t index = 0; index < buffer_of(phase.payload2)->count();) {
      index = boot::read_definition(phase, index, form);
      (form.alias.type() != TYPE_NONE ? aliases : form.routine ? routines : functions) += 1;
    }
  }
  // The three counts together cover 259 forms; adding or removing a definition in any counted
  // phase source changes one of them.
  EXPECT_EQ(routines, 142u);
  EXPECT_EQ(functions, 112u);
  EXPECT_EQ(aliases, 5u);
}

// A routine keeps three cells: `more_extra` holds the type id its results are given (TYPE_LOGIC
// here), `more_body` holds its source body, and `more_datum` holds the datatype its test compares
// against.
TEST_F(definitions, routines_keep_their_source_and_type_their_result) {
  const cell test = value_of("integer?");
  ASSERT_EQ(test.type(), TYPE_ROUTINE);
  EXPECT_EQ(scalar::integer_value(*function::more_cell(test, function::more_extra)), TYPE_LOGIC);
  const cell body = *function::more_cell(test, function::more_body);
  EXPECT_EQ(molded(body), "[integer! = type? :value]");
  // Shown, never run: a script that runs it runs its own code.
  EXPECT_FALSE(interpreter::system_code_p(body));
  // The datum is what the routine's built-in test compares with; for series? it molds as series!.
  EXPECT_EQ(molded(*function::more_cell(test, routine::more_datum)), "integer!");
  EXPECT_EQ(molded(*function::more_cell(value_of("series?"), routine::more_datum)), "series!");
}

// Unlike a routine's shown body, a function's running body is the loaded source itself, marked as
// system code, and it molds the same as the cell kept at `more_body`.
TEST_F(definitions, function_bodies_that_run_are_the_loaded_source_marked_as_system_code) {
  const cell converter = value_of("to-integer");
  ASSERT_EQ(converter.type(), TYPE_FUNCTION);
  const cell body = function::running_body(converter);
  EXPECT_EQ(molded(body), "[to integer! :value]");
  EXPECT_TRUE(interpreter::system_code_p(body));
  EXPECT_EQ(molded(*function::more_cell(converter, function::more_body)), "[to integer! :value]");
  // `value` is the function's own argument; `to` and `integer!` stay global.
  const cell* words = buffer_of(body.payload2)->cells();
  // In [to integer! :value] the cells are at 0, 1 and 2, so cell 2 is the argument word, bound to
  // the function's own context, and cell 0 is `to`, bound to the global context.
  EXPECT_EQ(words[2].payload1, function::context_of(converter));
  EXPECT_EQ(words[0].payload1, context::global());
  EXPECT_EQ(result_of("to-integer \"12\""), "12");
}

// One definition of each kind: a routine over the datatype-test built-in, a function, and an alias
// written as a get-word of that function. Because the alias is the same function, same? answers
// true.
TEST_F(definitions, a_phase_defines_routines_and_functions_on_their_words) {
  const cell phase = loaded(
      "t-even?: routine [\"doc\" value [any-type!] return: [logic!]] [integer! = type? :value] datatype-test\n"
      "t-twice: func [\"doc\" v [integer!]] [v * 2]\n"
      "t-double: :t-twice");
  boot::define_phase(phase);
  EXPECT_EQ(result_of("reduce [t-even? 1 t-even? \"a\" t-twice 4 same? :t-double :t-twice]"), "[true false 8 true]");
  // The [integer!] spec is checked when the function is called: a string raises expect-arg, and a
  // call with no argument raises no-arg.
  EXPECT_EQ(result_of("t-twice \"a\""), "error expect-arg");
  EXPECT_EQ(result_of("t-twice"), "error no-arg");
}

// The sources are part of the program: a fault in one ends start-up with runtime error 98.
TEST_F(definitions, faulty_sources_end_with_runtime_error_98) {
  // Each text holds exactly one faulty form: an unknown built-in, a routine with no built-in, a
  // function followed by a built-in, an unknown maker word, a function with no body, a plain set,
  // an alias of an unknown word, a routine body with no type, and a datatype given to
  // typeset-test.
  const char* faulty[] = {
      "a?: routine [value] [] no-such-builtin",
      "a?: routine [value] []",
      "a?: func [v] [] no-such-builtin",
      "a?: funk [v] []",
      "a?: func [v]",
      "a: 1",
      "a: :no-such-word",
      "a?: routine [value] [\"no type here\"] datatype-test",
      "a?: routine [value] [integer!] typeset-test",
  };
  for (const char* text : faulty) {
    // EXPECT_EXIT runs `define_phase` in a child process, so exit code 98 ends only that child and
    // the shared global context is left as it was.
    EXPECT_EXIT(boot::define_phase(loaded(text)), ::testing::ExitedWithCode(98), "") << text;
  }
}

// The test reads the pushed object as the cell just below the top, then puts the top back at
// `base`, so the stack ends as it began.
TEST_F(definitions, system_words_is_an_object_over_the_global_context) {
  cell* base = stack::top();
  boot::push_system_words();
  const cell words = stack::top()[-1];
  stack::top() = base;
  ASSERT_EQ(words.type(), TYPE_OBJECT);
  EXPECT_EQ(object::context_of(words), context::global());
  // A class of -1, the unsigned maximum, is what the object over the global context carries.
  EXPECT_EQ(object::class_of(words), static_cast<uint32_t>(-1));
  const cell self = *context::self_of(context::global());
  EXPECT_EQ(self.type(), TYPE_OBJECT);
  EXPECT_EQ(object::context_of(self), context::global());
}

// Each option is set both ways, so each flag is seen to follow the option rather than merely start
// in that state. The global state stays changed afterwards: full? ends false and pretty? ends
// true.
TEST_F(definitions, the_float_options_switch_the_formatter_flags) {
  const struct {
    const char* set;
    bool (*flag)();
    bool expected;
  } cases[] = {
      {"system/options/float/full?: true", [] { return float_::full_support_p(); }, true},
      {"system/options/float/full?: false", [] { return float_::full_support_p(); }, false},
      {"system/options/float/pretty?: false", float_::pretty_print_p, false},
      {"system/options/float/pretty?: true", float_::pretty_print_p, true},
  };
  for (const auto& row : cases) {
    // The molded result is discarded; only the side effect of the set matters here.
    result_of(row.set);
    EXPECT_EQ(row.flag(), row.expected) << row.set;
  }
}

}  // namespace
}  // namespace tav::testing

namespace tav::testing {
namespace {

// The library's words: their kind, the doc string their spec begins with ("" for none) and, for
// routines, the type id their results are given (-1: the routine writes its own result).
struct library_word {
  const char* name;
  uint8_t type;
  const char* doc;
  // Only rows of TYPE_ROUTINE are compared against `returns`; function rows carry 0, which no
  // check reads.
  int32_t returns;
};

// Each name is looked up in the shared global context, so every name must already be defined by
// the vocabulary.
constexpr library_word library_words[] = {
    {"quit-return", TYPE_ROUTINE, "Stops evaluation and exits the program with a given status", -1},
    {"set-quiet", TYPE_ROUTINE, "Set an object's field to a value without triggering eventual object's events", -1},
    {"set-slot-quiet", TYPE_ROUTINE, "Set a value in series without triggering eventual owner's events", -1},
    {"shift-right", TYPE_ROUTINE, "Shift bits to the right", -1},
    {"shift-left", TYPE_ROUTINE, "Shift bits to the left", -1},
    {"shift-logical", TYPE_ROUTINE, "Shift bits to the right (unsigned)", -1},
    {"last-lf?", TYPE_ROUTINE, "Internal Use Only", -1},
    {"get-current-dir", TYPE_ROUTINE, "Returns the platform's current directory for the process", -1},
    {"set-current-dir", TYPE_ROUTINE, "Sets the platform's current process directory", -1},
    {"create-dir", TYPE_ROUTINE, "Create the given directory", -1},
    {"exists?", TYPE_ROUTINE, "Returns TRUE if the file exists", TYPE_LOGIC},
    {"os-info", TYPE_ROUTINE, "Returns detailed operating system version information", -1},
    {"as-color", TYPE_ROUTINE, "Combine R, G and B values into a tuple", -1},
    {"as-ipv4", TYPE_ROUTINE, "Combine a, b, c and d values into a tuple", -1},
    {"as-rgba", TYPE_ROUTINE, "Combine R, G, B and A color components into a tuple", -1},
    {"count-chars", TYPE_ROUTINE, "Count UTF-8 encoded characters between two positions in a binary series", TYPE_INTEGER},
    {"stack-size?", TYPE_ROUTINE, "", TYPE_INTEGER},
    {"pick-stack", TYPE_ROUTINE, "", -1},
    {"frame-index?", TYPE_ROUTINE, "", TYPE_INTEGER},
    {"collect-calls", TYPE_ROUTINE, "", -1},
    {"tracing?", TYPE_ROUTINE, "", -1},
    {"read-clipboard", TYPE_ROUTINE, "Return the contents of the system clipboard", -1},
    {"write-clipboard", TYPE_ROUTINE, "Write content to the system clipboard", TYPE_LOGIC},
    {"write-stdout", TYPE_ROUTINE, "Write data to STDOUT", -1},
    {"cause-error", TYPE_FUNCTION, "Causes an immediate error throw, with the provided information", 0},
    {"pad", TYPE_FUNCTION, "Pad a FORMed value on right side with spaces", 0},
    {"mod", TYPE_FUNCTION, "Compute a nonnegative remainder of A divided by B", 0},
    {"modulo", TYPE_FUNCTION,
     "Wrapper for MOD that handles errors like REMAINDER. Negligible values (compared to A and B) are rounded to zero", 0},
    {"eval-set-path", TYPE_FUNCTION, "Internal Use Only", 0},
};

TEST_F(definitions, library_words_have_their_doc_strings_and_result_types) {
  for (const library_word& w : library_words) {
    const cell value = value_of(w.name);
    ASSERT_EQ(value.type(), w.type) << w.name;
    series_buffer* spec = buffer_of(function::spec_of(value));
    // A spec is taken as documented only when its first cell is a string; otherwise "\"\"" stands
    // in, which strips to the empty doc.
    const bool documented = spec->count() > 0 && spec->cells()[0].type() == TYPE_STRING;
    // The molded string without its delimiters, quotes or braces.
    const std::string doc = documented ? molded(spec->cells()[0]) : std::string("\"\"");
    // substr(1, size - 2) removes one delimiter from each end, so ""Write data to STDOUT"" becomes
    // Write data to STDOUT.
    EXPECT_EQ(doc.substr(1, doc.size() - 2), w.doc) << w.name;
    if (w.type == TYPE_ROUTINE) {
      // The result type is read back from `more_extra` as an integer, so the -1 rows are also
      // checked there.
      EXPECT_EQ(scalar::integer_value(*function::more_cell(value, function::more_extra)), w.returns) << w.name;
    }
  }
  // << is checked apart from the table, since its type is TYPE_OP and it has no spec row here.
  EXPECT_EQ(value_of("<<").type(), TYPE_OP);
}

}  // namespace
}  // namespace tav::testing
