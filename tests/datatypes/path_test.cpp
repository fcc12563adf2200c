// path!, lit-path!, set-path!, get-path! and paren!: construction, conversion, copies, text
// forms with cycles and budgets, and what they take from block!.
#include "block_fixture.hpp"
#include "datatypes/path.hpp"
#include "datatypes/typeset.hpp"
#include "runtime/cycle_stack.hpp"

namespace tav {
namespace {

using testing::block_of;
using testing::a;
using testing::b;
using testing::call_entry;
using testing::converted;
using testing::datatype_cell;
using testing::fired_by;
using testing::formed;
using testing::global_word;
using testing::int_value;
using testing::made;
using testing::molded;
using testing::path_read;
using testing::text_of;
using testing::with_head;
using Paths = testing::block_values;

// Builds through block_of, so a path differs from a block only by the type it carries; the default
// is path!.
cell path_of(std::initializer_list<cell> values, uint8_t type = TYPE_PATH) { return block_of(values, type); }

// Calls the mold action with a budget. Every refinement slot is -1 except the fourth, which is 1,
// pairing that refinement with argument 1, the part count.
std::string mold_part(const cell& value, int32_t part) {
  return text_of(call_entry(actions::entry::mold, {value, int_value(part)}, {-1, -1, -1, 1}));
}

// Mold keeps each type's mark (' before, : after, : before) and a paren's parens. Form drops the
// marks, the parens, the block brackets and the string quotes. An empty set-path still molds its
// ":", and a path whose head is at 1 shows only the elements from there.
TEST_F(Paths, TextForms) {
  struct row {
    cell value;
    const char* mold;
    const char* form;
  };
  cell ab_paren = block_of({a(), b()}, TYPE_PAREN);
  const row rows[] = {
      {path_of({a(), b()}), "a/b", "a/b"},
      {path_of({a(), b()}, TYPE_LIT_PATH), "'a/b", "a/b"},
      {path_of({a(), b()}, TYPE_SET_PATH), "a/b:", "a/b"},
      {path_of({a(), b()}, TYPE_GET_PATH), ":a/b", "a/b"},
      {path_of({a(), int_value(2), ab_paren}), "a/2/(a b)", "a/2/a b"},
      {path_of({a(), block_of({b(), int_value(1)})}), "a/[b 1]", "a/b 1"},
      {path_of({a(), testing::latin1_text("x y")}), "a/\"x y\"", "a/x y"},
      {path_of({}), "", ""},
      {path_of({}, TYPE_SET_PATH), ":", ""},
      {with_head(path_of({a(), b(), a()}), 1), "b/a", "b/a"},
      {ab_paren, "(a b)", "a b"},
      {block_of({}, TYPE_PAREN), "()", ""},
      {block_of({path_of({a(), b()}, TYPE_SET_PATH), ab_paren}), "[a/b: (a b)]", "a/b a b"},
  };
  // Both texts are checked for each row, so a row fixes mold and form together.
  for (const row& r : rows) {
    EXPECT_EQ(molded(r.value), r.mold);
    EXPECT_EQ(formed(r.value), r.form);
  }
  // /only drops a paren's own parens; /all reaches the elements of a path.
  EXPECT_EQ(text_of(call_entry(actions::entry::mold, {ab_paren}, {0, -1, -1, -1})), "a b");
  // With /all a logic element is written in construction syntax, "#(true)", instead of as a word.
  EXPECT_EQ(molded(path_of({a(), logic::value_of(true)}), true), "a/#(true)");
}

// Budgets cut mid-element. With 3, "a/bcd" stops after "a/b". With 6 the separator after "bcd"
// fits and is kept. With 2 the get-path's leading colon takes one of the two.
TEST_F(Paths, PartBudgetCountsSeparatorsAndMarks) {
  cell long_path = path_of({a(), global_word("bcd"), b(), a()});
  EXPECT_EQ(mold_part(long_path, 3), "a/b");
  EXPECT_EQ(mold_part(long_path, 6), "a/bcd/");
  EXPECT_EQ(mold_part(path_of({a(), b()}, TYPE_GET_PATH), 2), ":a");
  // Form with its part refinement: a budget of 4 gives "a/bc".
  EXPECT_EQ(text_of(call_entry(actions::entry::form, {long_path, int_value(4)}, {1})), "a/bc");
  // The handlers answer the budget left: every character written, marks included, costs one.
  cell output;
  text::make_at(output, 16);
  cell value = path_of({a(), global_word("bcd")}, TYPE_LIT_PATH);
  // "'a/bcd" is six characters, the quote mark included, so 100 comes back as 94.
  EXPECT_EQ(lit_path::mold(&value, &output, {}, 100), 100 - 6);
  text::make_at(output, 16);
  value = block_of({a()}, TYPE_PAREN);
  // "(a)" costs three, the two parens included.
  EXPECT_EQ(paren::mold(&value, &output, {}, 100), 100 - 3);
}

TEST_F(Paths, CyclesAreMarked) {
  cell self = path_of({a()});
  // The path now holds itself as its second element; mold and form write that inner occurrence as
  // "..." after the separator.
  block::append_cell(self, self);
  EXPECT_EQ(molded(self), "a/...");
  EXPECT_EQ(formed(self), "a/...");
  cell set_self = self;
  set_type(set_self, TYPE_SET_PATH);
  // The set-path's colon still closes the text after the cycle marker.
  EXPECT_EQ(molded(set_self), "a/...:");
  cell paren = block_of({int_value(1)}, TYPE_PAREN);
  block::append_cell(paren, paren);
  // Inside a paren the repeat keeps its own parens around the marker, giving "(...)".
  EXPECT_EQ(molded(paren), "(1 (...))");
  EXPECT_EQ(molded(block_of({paren})), "[(1 (...))]");
  // Every entry pushed onto the cycle stack during those molds has been popped again.
  EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(Paths, MakeFromBlocksAndCapacities) {
  cell source = block_of({a(), b()});
  cell path = made(TYPE_PATH, source);
  EXPECT_EQ(path.type(), TYPE_PATH);
  EXPECT_EQ(molded(path), "a/b");
  // Comparing payload2 shows the path got its own buffer.
  EXPECT_NE(path.payload2, source.payload2);  // a copy, not the block's buffer
  EXPECT_EQ(molded(made(TYPE_SET_PATH, path)), "a/b:");
  EXPECT_EQ(molded(made(TYPE_GET_PATH, block_of({b()}, TYPE_PAREN))), ":b");
  // The head offset of the source is honoured: only the elements from index 1 become the lit-path.
  EXPECT_EQ(molded(made(TYPE_LIT_PATH, with_head(path_of({a(), b()}), 1))), "'b");

  struct row {
    cell spec;
    uint8_t type;
  };
  // Integers (zero and negative too), floats and percents are all read as capacities, each giving
  // an empty series of the asked type.
  const row sizes[] = {
      {int_value(0), TYPE_PATH},
      {int_value(5), TYPE_LIT_PATH},
      {int_value(-3), TYPE_PATH},
      {scalar::float_cell(2.9), TYPE_GET_PATH},
      {scalar::float_cell(0.5, TYPE_PERCENT), TYPE_SET_PATH},
  };
  for (const row& r : sizes) {
    cell empty = made(r.type, r.spec);
    EXPECT_EQ(empty.type(), r.type);
    EXPECT_EQ(series::count_of(empty), 0);
    // The empty path grows.
    block::append_cell(empty, a());
    block::append_cell(empty, b());
    EXPECT_EQ(formed(empty), "a/b");
  }
}

TEST_F(Paths, MakeRefusesOtherValues) {
  const cell specs[] = {testing::latin1_text("a"), none::value, a(), logic::value_of(true)};
  for (const cell& spec : specs) {
    // The error names the target datatype first and the refused value second.
    EXPECT_EQ(fired_by([&] { made(TYPE_PATH, spec); }), error_id::script_bad_make_arg);
    EXPECT_EQ(last_fired().args[0].type(), TYPE_DATATYPE);
    EXPECT_EQ(last_fired().args[0].payload1, TYPE_PATH);
    EXPECT_EQ(last_fired().args[1].type(), spec.type());
  }
  EXPECT_EQ(fired_by([&] { made(TYPE_SET_PATH, none::value); }), error_id::script_bad_make_arg);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_SET_PATH);
  // A number is taken as a capacity only within range: 1e20 raises out_of_range, not bad_make_arg.
  EXPECT_EQ(fired_by([&] { made(TYPE_PATH, scalar::float_cell(1e20)); }), error_id::script_out_of_range);
}

TEST_F(Paths, ToWrapsObjectsAndTypesetsAndConvertsTheRest) {
  cell types = typeset::empty();
  typeset::add_bit(types, TYPE_INTEGER);
  // A typeset is not converted element by element but wrapped as the single element of the new
  // path.
  cell wrapped = converted(TYPE_GET_PATH, types);
  EXPECT_EQ(wrapped.type(), TYPE_GET_PATH);
  ASSERT_EQ(series::count_of(wrapped), 1);
  EXPECT_EQ(series::buffer(wrapped)->cells()[0].type(), TYPE_TYPESET);

  // A word becomes a one-element path; a block or paren keeps its elements and takes the target
  // type.
  EXPECT_EQ(molded(converted(TYPE_PATH, a())), "a");
  EXPECT_EQ(molded(converted(TYPE_SET_PATH, block_of({a(), int_value(1)}))), "a/1:");
  cell from_paren = converted(TYPE_LIT_PATH, block_of({a(), b()}, TYPE_PAREN));
  EXPECT_EQ(molded(from_paren), "'a/b");
}

TEST_F(Paths, CopiesKeepTheirType) {
  cell inner = block_of({b()}, TYPE_PAREN);
  // The head is at 1, so both copies start from the paren.
  cell source = with_head(path_of({a(), inner, b()}, TYPE_SET_PATH), 1);
  cell shallow = call_entry(actions::entry::copy, {source}, {-1, -1, -1});
  EXPECT_EQ(shallow.type(), TYPE_SET_PATH);
  EXPECT_EQ(molded(shallow), "(b)/b:");
  EXPECT_NE(shallow.payload2, source.payload2);
  // A shallow copy shares the nested paren's buffer; the deep copy below, with its second slot
  // set, gives it a new one.
  EXPECT_EQ(series::buffer(shallow)->cells()[0].payload2, inner.payload2);
  cell deep = call_entry(actions::entry::copy, {source}, {-1, 0, -1});
  EXPECT_EQ(deep.type(), TYPE_SET_PATH);
  EXPECT_NE(series::buffer(deep)->cells()[0].payload2, inner.payload2);
  // Part 2, paired with argument 1, keeps the first two elements and the get-path mark.
  cell part = call_entry(actions::entry::copy, {path_of({a(), b(), a()}, TYPE_GET_PATH), int_value(2)}, {1, -1, -1});
  EXPECT_EQ(molded(part), ":a/b");
}

TEST_F(Paths, BlockActionsServeEveryPathTypeAndParens) {
  for (uint8_t type : {TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH, TYPE_PAREN}) {
    cell value = block_of({a(), int_value(7), b()}, type);
    // eval-path: an integer picks, a word selects what follows it.
    EXPECT_EQ(scalar::integer_value(path_read(value, int_value(2))), 7);
    EXPECT_EQ(scalar::integer_value(path_read(value, a())), 7);
    EXPECT_EQ(actions::length_p(&value), 3);
    // With the head at 3 of 3 elements the value is at its tail, so tail? answers true, payload 1.
    EXPECT_EQ(call_entry(actions::entry::tail_p, {with_head(value, 3)}).payload1, 1u);
    cell appended = call_entry(actions::entry::append, {value, a()}, {-1, -1, -1});
    EXPECT_EQ(appended.type(), type);
    // Append changes the value in place: its own length grows to 4, and the result has the same
    // type.
    EXPECT_EQ(actions::length_p(&value), 4);
    cell same = block_of({a(), int_value(7), b(), a()}, type);
    EXPECT_TRUE(actions::compare(&value, &same, actions::op::equal));
    cell other = block_of({a(), int_value(7), b(), a()}, type == TYPE_PATH ? TYPE_SET_PATH : TYPE_PATH);
    // Equal elements are not enough; equal also requires the same type.
    EXPECT_FALSE(actions::compare(&value, &other, actions::op::equal));
    // No arithmetic on them.
    EXPECT_EQ(fired_by([&] { call_entry(actions::entry::add, {value, int_value(1)}); }),
              error_id::script_expect_arg);
  }
  // path! and lit-path! are alike to the parse equality.
  cell plain = path_of({a(), b()}), quoted = path_of({a(), b()}, TYPE_LIT_PATH);
  // parse_equal lets path! and lit-path! match where equal does not.
  EXPECT_TRUE(actions::compare(&plain, &quoted, actions::op::parse_equal));
}

}  // namespace
}  // namespace tav
