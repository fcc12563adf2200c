// block!: form and mold with new-line flags, indentation, budgets and cycle markers.
#include "block_fixture.hpp"
#include "runtime/cycle_stack.hpp"

namespace tav {
namespace {

using testing::a;
using testing::b;
using testing::block_of;
using testing::c;
using testing::call_entry;
using testing::formed;
using testing::global_word;
using testing::int_value;
using testing::molded;
using testing::text_of;
using testing::with_head;
using testing::with_new_line;
using testing::words_of;
using Mold = testing::block_values;


// Each row pairs a block with its mold. A new-line flag on the first element from the head puts
// the contents on their own lines, indented four spaces per level. A flag on a later element only
// breaks the line before it.
TEST_F(Mold, NewLinesAndIndentation) {
  struct row {
    cell block;
    const char* text;
  };
  // The head-1 row shows that a flag before the head is ignored. A head past the tail molds like
  // an empty block.
  const row rows[] = {
      {block_of({with_new_line(a()), b(), c()}), "[\n    a b c\n]"},
      {block_of({a(), with_new_line(b()), c()}), "[a\nb c]"},
      {block_of({with_new_line(a()), with_new_line(b())}), "[\n    a\n    b\n]"},
      {block_of({a(), block_of({with_new_line(b()), c()})}), "[a [\n    b c\n]]"},
      {block_of({with_new_line(a()), with_new_line(block_of({with_new_line(b()), c()}))}),
       "[\n    a\n    [\n        b c\n    ]\n]"},
      {with_head(block_of({with_new_line(a()), b(), with_new_line(c())}), 1), "[b\nc]"},
      {block_of({}), "[]"},
      {with_head(block_of({a()}), 4), "[]"},
      {block_of({logic::value_of(true), none::value}), "[true none]"},
  };
  for (const row& r : rows) EXPECT_EQ(molded(r.block), r.text);
  cell flagged = block_of({with_new_line(a()), b(), with_new_line(c())});
  // With the second argument set, logic values mold in their #(...) form.
  EXPECT_EQ(molded(block_of({logic::value_of(true)}), true), "[#(true)]");
  // Positions list the refinement slots in order: 0 marks a flag with no argument and -1 an absent
  // one. Without brackets, the leading flag adds no line break.
  EXPECT_EQ(text_of(call_entry(actions::entry::mold, {flagged}, {0, -1, -1, -1})), "a b\nc");  // /only
  EXPECT_EQ(text_of(call_entry(actions::entry::mold, {flagged}, {-1, -1, 0, -1})), "[a b c]");  // /flat
  // Every mold above has unwound its indentation depth.
  EXPECT_EQ(block::mold_depth(), 0);
}

TEST_F(Mold, FormSeparatesWithSpaces) {
  EXPECT_EQ(formed(block_of({a(), block_of({b(), c()}), int_value(4)})), "a b c 4");
  EXPECT_EQ(formed(block_of({with_new_line(a()), b()})), "a b");
  // An empty nested block forms to nothing, but its separating space is still written.
  EXPECT_EQ(formed(block_of({block_of({}), a()})), " a");
  EXPECT_EQ(formed(block_of({})), "");
  // No space after text that ends a line or a tab.
  EXPECT_EQ(formed(block_of({testing::latin1_text("x\n"), b(), testing::latin1_text("y\t"), c(), a()})), "x\nb y\tc a");
}

TEST_F(Mold, PartBudgets) {
  cell abc = block_of({a(), b(), c(), int_value(1234)});
  // Slot 3 is /part, with its argument at stack position 1, so the output is cut to 5 characters,
  // mid-element.
  EXPECT_EQ(text_of(call_entry(actions::entry::mold, {abc, int_value(5)}, {-1, -1, -1, 1})), "[a b ");
  EXPECT_EQ(text_of(call_entry(actions::entry::form, {abc, int_value(3)}, {1})), "a b");
  // The handler answers what is left of the budget, and stops early once it is spent.
  cell output;
  text::make_at(output, 16);
  cell part = int_value(3);
  // The answer is the unused budget: "[a b c 1234]" has 12 characters, so 100 - 12 = 88.
  EXPECT_EQ(block::mold(&abc, &output, {}, 100), 100 - 12);
  // Remade so the next check sees only the second mold.
  text::make_at(output, 16);
  // With /part 3 and a budget of 3 the answer is zero or below, and the text stops after b but
  // still gets its closing bracket.
  EXPECT_LE(block::mold(&abc, &output, {.part = &part}, 3), 0);
  EXPECT_EQ(testing::text_of(output), "[a b]");
}

TEST_F(Mold, CyclesAreMarked) {
  cell self = block_of({int_value(1)});
  // The block now holds itself; mold writes its repeat as [...] and form as ...
  block::append_cell(self, self);
  EXPECT_EQ(molded(self), "[1 [...]]");
  EXPECT_EQ(formed(self), "1 ...");
  cell outer = block_of({a()});
  cell inner = block_of({b(), outer});
  block::append_cell(outer, inner);
  // The marker appears where outer comes round again inside inner.
  EXPECT_EQ(molded(outer), "[a [b [...]]]");
  EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(Mold, DeepNestingIsRefusedNotOverflowed) {
  cell outer = block_of({});
  cell inner = outer;
  // Each pass nests a fresh empty block one level deeper, giving 1201 levels.
  for (int i = 0; i < 1200; ++i) {
    cell next = block_of({});
    block::append_cell(inner, next);
    inner = next;
  }
  // Mold, form, deep copy (slot 1 set) and deep clone each fire internal_too_deep, and afterwards
  // the cycle stack is empty.
  EXPECT_EQ(testing::fired_by([&] { molded(outer); }), error_id::internal_too_deep);
  EXPECT_EQ(testing::fired_by([&] { formed(outer); }), error_id::internal_too_deep);
  EXPECT_EQ(testing::fired_by([&] { call_entry(actions::entry::copy, {outer}, {-1, 0}); }),
            error_id::internal_too_deep);
  EXPECT_EQ(testing::fired_by([&] { block::clone(outer, true, false); }), error_id::internal_too_deep);
  EXPECT_EQ(cycles::depth(), 0u);
}

}  // namespace
}  // namespace tav
