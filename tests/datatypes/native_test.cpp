// Natives, actions and ops: making them by table index or from a callable, the op spec
// check, reflection, comparison and the text forms.
#include "datatypes/native.hpp"
#include "object_fixture.hpp"

namespace tav {
namespace {

using testing::block_of;
using testing::call_entry;
using testing::fired_by;
using testing::integer;
using testing::lit_word;
using testing::refinement;
using testing::word_of;
using Natives = testing::object_values;

// Each row makes a value of the row's datatype from the row's argument and expects either a
// refusal or a made value. The accepted values are a block of exactly a spec block and an integer
// index. Native indices 1 and 107 are accepted, while 0, 108 and 121 are refused. Action index 62
// is accepted, while 0 and 63 are refused. A word as spec, a missing or extra value, a non-integer
// index and a non-block argument are all refused.
TEST_F(Natives, MakeByIndex) {
  cell native_type = testing::datatype_cell(TYPE_NATIVE), action_type = testing::datatype_cell(TYPE_ACTION);
  cell spec = block_of({word_of("value"), refinement("only")});
  struct row {
    const char* what;
    cell type;
    cell made_from;
    bool refused;
  };
  for (const row& r : {
           row{"native 1", native_type, block_of({spec, integer(1)}), false},
           row{"native 107", native_type, block_of({spec, integer(107)}), false},
           row{"native 0", native_type, block_of({spec, integer(0)}), true},
           row{"native 108: an empty slot", native_type, block_of({spec, integer(108)}), true},
           row{"native 121", native_type, block_of({spec, integer(121)}), true},
           row{"native with a word as spec", native_type, block_of({word_of("spec"), integer(1)}), true},
           row{"native without an index", native_type, block_of({spec}), true},
           row{"native with a third value", native_type, block_of({spec, integer(1), integer(2)}), true},
           row{"native from a word", native_type, word_of("x"), true},
           row{"native with an index that is no integer", native_type, block_of({spec, word_of("x")}), true},
           row{"action 62", action_type, block_of({spec, integer(62)}), false},
           row{"action 63", action_type, block_of({spec, integer(63)}), true},
           row{"action 0", action_type, block_of({spec, integer(0)}), true},
       }) {
    cell made;
    // fired_by runs the lambda and answers the error it raised, or nothing; `made` is only read on
    // the rows that were not refused.
    auto raised = fired_by([&] { made = make(r.type, r.made_from); });
    if (r.refused) {
      EXPECT_EQ(raised, error_id::script_bad_make_arg) << r.what;
      EXPECT_EQ(last_fired().args[0].payload1, r.type.payload1) << r.what;
      continue;
    }
    ASSERT_FALSE(raised) << r.what;
    EXPECT_EQ(made.type(), r.type.payload1) << r.what;
    // The made value holds the very spec series that was passed in, so its node equals the block's
    // payload2.
    EXPECT_EQ(native::spec_of(made), spec.payload2) << r.what;
    // The extra record of a native is a series of cells addressed by the native::more_* slots: a
    // context, with its values flagged as living on the stack, and an arguments slot that starts
    // as none.
    const cell* more = buffer_of(native::more_of(made))->cells();
    EXPECT_EQ(more[native::more_context].type(), TYPE_CONTEXT) << r.what;
    EXPECT_NE(more[native::more_context].header & cell_flag::stack_values, 0u) << "values live on the stack";
    EXPECT_EQ(more[native::more_arguments].type(), TYPE_NONE) << r.what;
  }
  // The spec part may start past the head of the block.
  cell offset = block_of({integer(0), spec, integer(3)});
  // Moving the head to 1 makes the block read as [spec 3], so index 3 is taken and the leading
  // integer 0 is skipped.
  offset.payload1 = 1;
  EXPECT_EQ(native::index_of(make(native_type, offset)), 3u);
}

TEST_F(Natives, CompareReflectAndForms) {
  cell native_type = testing::datatype_cell(TYPE_NATIVE), action_type = testing::datatype_cell(TYPE_ACTION);
  cell spec = block_of({word_of("value")});
  cell first = make(native_type, block_of({spec, integer(5)}));
  // This one has an empty spec but the same index 5 as `first`, so the equality below shows that
  // natives compare by their entry and not by their spec.
  cell again = make(native_type, block_of({block_of({}), integer(5)}));
  cell other = make(native_type, block_of({spec, integer(6)}));
  cell action = make(action_type, block_of({spec, integer(5)}));
  using namespace actions::op;
  EXPECT_TRUE(actions::compare(&first, &again, equal)) << "the same entry";
  EXPECT_FALSE(actions::compare(&first, &other, equal));
  EXPECT_FALSE(actions::compare(&first, &action, equal)) << "a native and an action never compare equal";
  // Across kinds, and for ordering ops such as lesser, native::compare answers not_comparable.
  // Only sort orders natives, and it puts index 5 before index 6.
  EXPECT_EQ(native::compare(&first, &action, equal), actions::not_comparable);
  EXPECT_EQ(native::compare(&first, &other, lesser), actions::not_comparable);
  EXPECT_LT(native::compare(&first, &other, sort), 0);

  // Runs the reflect action on the value with the field name as a word.
  auto reflect = [&](const cell& value, const char* field) {
    return call_entry(actions::entry::reflect, {value, word_of(field)});
  };
  EXPECT_EQ(scalar::integer_value(reflect(first, "body")), 5);
  EXPECT_EQ(scalar::integer_value(reflect(action, "body")), 5);
  EXPECT_EQ(reflect(action, "spec").payload2, spec.payload2);
  EXPECT_EQ(fired_by([&] { reflect(first, "words"); }), error_id::internal_not_done);

  cell two = make(native_type, block_of({block_of({word_of("a"), word_of("b")}), integer(25)}));
  // An op made from a two-argument native reflects that native's index (25) as its body.
  cell infix = make(testing::datatype_cell(TYPE_OP), two);
  EXPECT_EQ(scalar::integer_value(reflect(infix, "body")), 25) << "an op of a native reflects its position";

  EXPECT_EQ(testing::formed(first), "?native?");
  EXPECT_EQ(testing::formed(action), "?action?");
  EXPECT_EQ(testing::formed(infix), "?op?");
}

// A valid op spec has exactly two arguments, optionally followed by /local or /extern words. Type
// blocks, a return set-word and a lit-word second argument are also accepted. A third argument, a
// single argument, a get-word or lit-word first argument, any other refinement and a refinement
// between the two arguments are all refused.
TEST_F(Natives, OpSpecCheck) {
  struct row {
    cell spec;
    bool valid;
  };
  cell number = block_of({testing::datatype_cell(TYPE_INTEGER)});
  for (const row& r : {
           row{block_of({word_of("a"), word_of("b"), refinement("local"), word_of("c")}), true},
           row{block_of({word_of("a"), word_of("b"), refinement("extern"), word_of("c")}), true},
           row{block_of({word_of("a"), number, word_of("b"), testing::set_word("return"), number}), true},
           row{block_of({word_of("a"), lit_word("b")}), true},
           row{block_of({word_of("a"), word_of("b"), word_of("c")}), false},
           row{block_of({word_of("a")}), false},
           row{block_of({word_of("a", TYPE_GET_WORD), word_of("b")}), false},
           row{block_of({lit_word("a"), word_of("b")}), false},
           row{block_of({word_of("a"), word_of("b"), refinement("only")}), false},
           row{block_of({word_of("a"), refinement("local"), word_of("b")}), false},
       }) {
    // The spec length is printed to tell the failing row apart.
    EXPECT_EQ(op::check_spec(r.spec.payload2), r.valid) << testing::length_of(r.spec);
  }
}

TEST_F(Natives, OpsFromFunctions) {
  cell op_type = testing::datatype_cell(TYPE_OP);
  cell two = function_of(block_of({word_of("a"), lit_word("b")}), block_of({word_of("a")}));
  cell infix = make(op_type, two);
  EXPECT_EQ(infix.type(), TYPE_OP);
  EXPECT_EQ(op::source_type(infix), TYPE_FUNCTION);
  // The op and its function have the same payload3. The function's record keeps the function
  // itself in its more_op_source slot.
  EXPECT_EQ(infix.payload3, two.payload3) << "the op shares the function's record";
  const cell* kept = function::more_cell(two, function::more_op_source);
  EXPECT_EQ(kept->type(), TYPE_FUNCTION);
  EXPECT_EQ(kept->payload1, two.payload1);
  cell again = make(op_type, two);
  // Two ops made separately from one function compare equal.
  EXPECT_TRUE(actions::compare(&infix, &again, actions::op::equal)) << "ops of one function are equal";
  cell body = call_entry(actions::entry::reflect, {infix, word_of("body")});
  // An op of a function reflects the function's own body series.
  EXPECT_EQ(body.payload2, function::more_cell(two, function::more_body)->payload2);

  // These function specs fail op::check_spec, so make op! raises bad_op_spec for each.
  for (const cell& spec : {block_of({word_of("a"), word_of("b"), word_of("c")}),
                           block_of({word_of("a", TYPE_GET_WORD), word_of("b")}),
                           block_of({lit_word("a"), word_of("b")})}) {
    cell bad = function_of(spec, block_of({}));
    EXPECT_EQ(fired_by([&] { make(op_type, bad); }), error_id::script_bad_op_spec);
  }
  // A value that is not callable is refused with invalid_type, and the error names the value's
  // type.
  EXPECT_EQ(fired_by([&] { make(op_type, integer(1)); }), error_id::script_invalid_type);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_INTEGER);
  // An op is refused as the source of another op.
  EXPECT_EQ(fired_by([&] { make(op_type, infix); }), error_id::script_invalid_type) << "no op of an op";
}

// Natives, actions and ops made from them mold with their spec only and never with the index. An
// op of a function molds its source as a func with its spec and body.
TEST_F(Natives, TextForms) {
  cell spec = block_of({word_of("a"), word_of("b")});
  cell native = make(testing::datatype_cell(TYPE_NATIVE), block_of({spec, integer(25)}));
  cell action = make(testing::datatype_cell(TYPE_ACTION), block_of({spec, integer(11)}));
  cell op_type = testing::datatype_cell(TYPE_OP);
  cell two = function_of(spec, block_of({word_of("a")}));
  struct row {
    cell value;
    const char* mold;
  };
  for (const row& r : {row{native, "make native! [[a b]]"}, row{action, "make action! [[a b]]"},
                       row{make(op_type, native), "make op! [[a b]]"}, row{make(op_type, action), "make op! [[a b]]"},
                       row{make(op_type, two), "make op! func [a b][a]"}}) {
    EXPECT_EQ(testing::molded(r.value), r.mold);
  }
  // A routine made with the same spec also molds, as an op, with that spec only.
  const cell routine_value = *routine::push(spec, nullptr, 1, routine::returns_nothing, false);
  EXPECT_EQ(testing::molded(make(op_type, routine_value)), "make op! [[a b]]");
}

}  // namespace
}  // namespace tav
