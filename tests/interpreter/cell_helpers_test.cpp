// Cell helpers: the SWITCH/SELECT lookup, and an error printed without being raised.
#include <gtest/gtest.h>

#include <cstring>

#include "datatypes/value_fixture.hpp"
#include "interpreter/cell_helpers.hpp"
#include "runtime/console_out.hpp"

namespace tav {
namespace {

using testing::global_word;
using Helpers = testing::fresh_values;

cell block_of(std::initializer_list<cell> values) {
  cell block{TYPE_BLOCK, 0, alloc_cells(static_cast<uint32_t>(values.size()) + 1), 0};
  for (const cell& value : values) *alloc_block_tail(block) = value;
  return block;
}

TEST_F(Helpers, SwitchAndSelectLookups) {
  cell a = global_word("a"), b = global_word("b"), c = global_word("c");
  cell body1 = block_of({a}), body2 = block_of({b});
  // [a b body1 c body2 b]
  cell block = block_of({a, b, body1, c, body2, b});
  struct row {
    cell value;
    bool push;
    bool to_block;
    const cell* answer;  // null: none
  };
  const row rows[] = {
      // b and c sit at odd places only: SELECT, looking at every other element, misses them
      {a, false, false, &b},    {b, false, false, nullptr}, {c, false, false, nullptr},
      {b, true, false, &body1}, {c, true, false, &body2},   {a, true, true, &body1},
      {c, true, true, &body2},  {logic::value_of(true), true, false, nullptr},
      {body1, true, false, nullptr},  // a block! value is never matched
  };
  for (const row& r : rows) {
    stack::init();
    stack::push_copy(r.value);
    stack::push_copy(block);
    cell* answer = switch_lookup(r.push, r.to_block);
    EXPECT_EQ(answer, r.push ? stack::bottom() + 2 : stack::bottom());
    if (!r.answer) {
      EXPECT_EQ(answer->type(), TYPE_NONE);
      continue;
    }
    EXPECT_EQ(std::memcmp(answer, r.answer, sizeof(cell)), 0);
  }
  // A match on the last element answers that element; with to_block and no block after, none.
  stack::init();
  stack::push_copy(b);
  stack::push_copy(block_of({a, b}));
  EXPECT_EQ(switch_lookup(true, false)->payload2, b.payload2);
  stack::init();
  stack::push_copy(b);
  stack::push_copy(block_of({a, b}));
  EXPECT_EQ(switch_lookup(true, true)->type(), TYPE_NONE);
  stack::init();
}

TEST_F(Helpers, PrintErrorPrintsWithoutRaising) {
  const cell args[] = {global_word("x")};
  ::testing::internal::CaptureStdout();
  print_error(error_id::script_no_value, 1, args);
  console_out::flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "*** Script Error: x has no value\n*** Where: ???\n*** Near : none\n");
}

}  // namespace
}  // namespace tav
