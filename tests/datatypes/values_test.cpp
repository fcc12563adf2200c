// unset!, none! and logic!: text forms, conversions, comparisons, truth tests and the logic
// operators.
#include <cmath>
#include <limits>

#include "runtime/fire_helpers.hpp"
#include "value_fixture.hpp"

namespace tav {
namespace {

using testing::call_entry;
using testing::fired_by;
using testing::formed;
using testing::molded;
using Values = testing::fresh_values;

// Built once as the logic! true and false values; each table row and loop below copies them.
const cell true_cell = logic::value_of(true);
const cell false_cell = logic::value_of(false);

// A fresh text cell with nothing written to it yet. The form and mold handlers append to it, and
// the truth tests use it to show that empty text still counts as true.
cell empty_string() {
  cell text;
  text::make_at(text, 1);
  return text;
}

// Each row gives the form, the mold and the mold with the all flag. unset forms to nothing at all
// yet molds to its name, and the all flag wraps each of these names in #( ).
TEST_F(Values, TextForms) {
  struct row {
    cell value;
    const char *form, *mold, *mold_all;
  };
  for (const row& r : {row{unset::value, "", "unset", "#(unset)"}, row{none::value, "none", "none", "#(none)"},
                       row{true_cell, "true", "true", "#(true)"}, row{false_cell, "false", "false", "#(false)"}}) {
    EXPECT_EQ(formed(r.value), r.form);
    EXPECT_EQ(molded(r.value), r.mold);
    EXPECT_EQ(molded(r.value, true), r.mold_all);
  }
}

// Each handler appends to the same buffer and answers the budget it was given minus the characters
// it wrote. Trace with a budget of 10: form false writes "false" and answers 5, and the all-mold
// "#(false)" takes 8 and answers 2. form unset writes nothing and answers 10, the all-mold
// "#(unset)" answers 2, and a plain mold of none writes "none" and answers 6. The buffer then
// holds the writes in that order.
TEST_F(Values, HandlersAnswerTheBudgetLeft) {
  cell buffer = empty_string();
  cell value = false_cell;
  EXPECT_EQ(actions::form(&value, &buffer, nullptr, 10), 5);
  EXPECT_EQ(actions::mold(&value, &buffer, {.all = true}, 10), 2);
  value = unset::value;
  EXPECT_EQ(actions::form(&value, &buffer, nullptr, 10), 10);
  EXPECT_EQ(actions::mold(&value, &buffer, {.all = true}, 10), 2);
  value = none::value;
  EXPECT_EQ(actions::mold(&value, &buffer, {}, 10), 6);
  EXPECT_EQ(testing::text_of(buffer), "false#(false)#(unset)none");
}

TEST_F(Values, MakeAndToLogic) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    const char* what;
    cell spec;
    bool made, converted;
  };
  for (const row& r : {
           row{"integer 0", scalar::integer(0), false, true},
           row{"integer 2", scalar::integer(2), true, true},
           row{"float 0.0", scalar::float_cell(0.0), false, true},
           row{"float -0.0", scalar::float_cell(-0.0), false, true},
           row{"float NaN", scalar::float_cell(nan), true, true},
           row{"percent 0", scalar::float_cell(0.0, TYPE_PERCENT), false, true},
           row{"none", none::value, false, false},
           row{"false", false_cell, false, false},
           row{"true", true_cell, true, true},
           row{"unset", unset::value, true, true},
       }) {
    cell type = testing::datatype_cell(TYPE_LOGIC);
    // Both actions get the address of this local copy, not of the const table row.
    cell spec = r.spec;
    EXPECT_EQ(logic::get(*actions::make(&type, &spec)), r.made) << r.what;
    EXPECT_EQ(logic::get(*actions::to(&type, &spec)), r.converted) << r.what;
    // to is called a second time only to check that its answer is a logic! cell and not just some
    // value that reads as true.
    EXPECT_EQ(actions::to(&type, &spec)->type(), TYPE_LOGIC) << r.what;
  }
  // Through the stack entry the answer lands in the result slot.
  cell made = call_entry(actions::entry::make, {testing::datatype_cell(TYPE_LOGIC), scalar::integer(2)});
  EXPECT_EQ(made.type(), TYPE_LOGIC);
  EXPECT_TRUE(logic::get(made));
}

// Through the stack entries, make none! with an integer answers none!, and to unset! with none
// answers unset!. Only the type of the answer is checked.
TEST_F(Values, MakeUnsetAndNone) {
  EXPECT_EQ(call_entry(actions::entry::make, {testing::datatype_cell(TYPE_NONE), scalar::integer(1)}).type(),
            TYPE_NONE);
  EXPECT_EQ(call_entry(actions::entry::to, {testing::datatype_cell(TYPE_UNSET), none::value}).type(), TYPE_UNSET);
}

// Equality holds only within one type here: false never equals none, and none never equals unset.
// Every same-type pair tested matches under equal, strict equal, same and find. The second table
// shows that any ordering test on logic!, none! or unset! fires script_invalid_compare.
TEST_F(Values, Comparisons) {
  struct row {
    const char* what;
    cell a, b;
    int32_t op;
    bool expected;
  };
  for (row r : {
           row{"true = true", true_cell, true_cell, actions::op::equal, true},
           row{"true == false", true_cell, false_cell, actions::op::strict_equal, false},
           row{"true <> false", true_cell, false_cell, actions::op::not_equal, true},
           row{"false = none", false_cell, none::value, actions::op::equal, false},
           row{"false <> none", false_cell, none::value, actions::op::not_equal, true},
           row{"none = none", none::value, none::value, actions::op::equal, true},
           row{"none same none", none::value, none::value, actions::op::same, true},
           row{"none = unset", none::value, unset::value, actions::op::equal, false},
           row{"unset == unset", unset::value, unset::value, actions::op::strict_equal, true},
           row{"unset find unset", unset::value, unset::value, actions::op::find, true},
       }) {
    EXPECT_EQ(actions::compare(&r.a, &r.b, r.op), r.expected) << r.what;
  }
  for (row r : {row{"true < false", true_cell, false_cell, actions::op::lesser, false},
                row{"none >= none", none::value, none::value, actions::op::greater_or_equal, false},
                row{"unset > unset", unset::value, unset::value, actions::op::greater, false}}) {
    // fired_by runs the call and answers the id of the error it raised, so a call that returned
    // normally would fail this check.
    EXPECT_EQ(fired_by([&] { actions::compare(&r.a, &r.b, r.op); }), error_id::script_invalid_compare) << r.what;
  }
  // Sorting puts false before true.
  cell t = true_cell, f = false_cell;
  EXPECT_LT(actions::compare_value(&f, &t, actions::op::sort), 0);
  // logic::compare is the type's own handler. It orders false before true for sort, but for lesser
  // it answers not_comparable instead of firing the error that actions::compare gives for the same
  // operator.
  EXPECT_LT(logic::compare(&f, &t, actions::op::sort), 0);
  EXPECT_EQ(logic::compare(&f, &t, actions::op::lesser), actions::not_comparable);
}

// Only none and false count as false: zero, empty text, true and a word all pass both tests. The
// second argument of cell_true_p selects strict checking, and the third is the word that is
// reported when the value is unset.
TEST_F(Values, TruthTests) {
  cell zero = scalar::integer(0);
  cell text = empty_string();
  cell word = testing::global_word("x");
  for (const cell& truthy : {zero, text, true_cell, word}) {
    EXPECT_FALSE(logic::false_p(truthy));
    EXPECT_TRUE(logic::cell_true_p(truthy, true, word));
  }
  for (const cell& falsy : {none::value, false_cell}) {
    EXPECT_TRUE(logic::false_p(falsy));
    EXPECT_FALSE(logic::cell_true_p(falsy, true, word));
  }

  // Lenient: unset is true. Strict: unset raises.
  EXPECT_TRUE(logic::cell_true_p(unset::value, false, word));
  EXPECT_EQ(fired_by([&] { logic::cell_true_p(unset::value, true, word); }), error_id::script_no_value);
  // The error names the word that was passed to cell_true_p, matched here by its payload2.
  EXPECT_EQ(last_fired().args[0].payload2, word.payload2);

  // Emptying the stack first makes the pushed unset the last value, and true_p inspects that
  // value. unset fires script_no_return; once set_last replaces it with zero, the answer is true.
  stack::arguments() = stack::top() = stack::bottom();
  stack::push_copy(unset::value);
  EXPECT_EQ(fired_by([] { logic::true_p(); }), error_id::script_no_return);
  stack::set_last(zero);
  EXPECT_TRUE(logic::true_p());
}

// and, or and xor take two logic! values through their stack entries and answer a logic!. A
// non-logic second operand fires script_expect_arg, whose arguments are the function's spelling
// (and~), the offending type and the parameter name value2. complement flips a single logic!.
TEST_F(Values, LogicOperators) {
  struct row {
    actions::stack_entry entry;
    bool a, b, expected;
  };
  for (const row& r : {row{actions::entry::and_, true, true, true}, row{actions::entry::and_, true, false, false},
                       row{actions::entry::or_, false, true, true}, row{actions::entry::or_, false, false, false},
                       row{actions::entry::xor_, true, true, false}, row{actions::entry::xor_, true, false, true}}) {
    cell answer = call_entry(r.entry, {logic::value_of(r.a), logic::value_of(r.b)});
    EXPECT_EQ(answer.type(), TYPE_LOGIC);
    EXPECT_EQ(logic::get(answer), r.expected) << r.a << " " << r.b;
  }
  EXPECT_EQ(fired_by([] { call_entry(actions::entry::and_, {true_cell, scalar::integer(1)}); }),
            error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "and~");
  EXPECT_EQ(last_fired().args[1].payload1, TYPE_INTEGER);
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "value2");

  EXPECT_FALSE(logic::get(call_entry(actions::entry::complement, {true_cell})));
  EXPECT_TRUE(logic::get(call_entry(actions::entry::complement, {false_cell})));
}

// The first call differs from the draws only in passing 1 instead of -1 in the first extra slot,
// and it answers unset! rather than a drawn value. After it, 64 draws with true must each be a
// logic!, and together they must include both false and true.
TEST_F(Values, RandomLogic) {
  cell seeded = call_entry(actions::entry::random, {true_cell}, {1, -1, -1});
  EXPECT_EQ(seeded.type(), TYPE_UNSET);
  bool seen[2] = {};
  for (int i = 0; i < 64; ++i) {
    cell drawn = call_entry(actions::entry::random, {true_cell}, {-1, -1, -1});
    ASSERT_EQ(drawn.type(), TYPE_LOGIC);
    // logic::get gives false or true, which index the array directly as 0 or 1.
    seen[logic::get(drawn)] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

// With none, length?, clear, take and remove (given none alone) and find and select (given none
// and a value) all answer none!. append on none fires script_expect_arg.
TEST_F(Values, SeriesActionsOnNoneAnswerNone) {
  EXPECT_EQ(call_entry(actions::entry::length_p, {none::value}).type(), TYPE_NONE);
  for (actions::stack_entry entry : {actions::entry::clear, actions::entry::take, actions::entry::remove}) {
    EXPECT_EQ(call_entry(entry, {none::value}).type(), TYPE_NONE);
  }
  for (actions::stack_entry entry : {actions::entry::find, actions::entry::select}) {
    EXPECT_EQ(call_entry(entry, {none::value, scalar::integer(1)}).type(), TYPE_NONE);
  }
  // Anything else on none is not supported.
  EXPECT_EQ(fired_by([] { call_entry(actions::entry::append, {none::value, scalar::integer(1)}); }),
            error_id::script_expect_arg);
}

// The shared cells that actions hand out lie in read-only memory: a write through one faults
// instead of changing every none, unset, true or false after it.
TEST_F(Values, SharedCellsCannotBeWritten) {
  // volatile forces the store to be made, and the empty pattern lets EXPECT_DEATH accept any
  // message, so a write to each shared cell must end the process.
  for (cell* shared : {none::shared(), unset::shared(), logic::shared(true), logic::shared(false)}) {
    EXPECT_DEATH(
        {
          volatile uint32_t* payload = &shared->payload1;
          *payload = 7;
        },
        "");
  }
}

}  // namespace
}  // namespace tav
