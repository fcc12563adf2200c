// Cycle stack: bounded depth, lookups, guards and the cycle markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fire_helpers.hpp"
#include "collector_fixture.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/series.hpp"

namespace tav {
namespace {

using testing::fired_by;

// Resets the cycle stack on both sides of each test, inside the heap fixture's own set-up and
// tear-down, so entries left by a test that stopped midway cannot reach the next one.
class CycleStack : public testing::fresh_heap {
 protected:
  void SetUp() override {
    fresh_heap::SetUp();
    cycles::reset();
  }
  void TearDown() override {
    cycles::reset();
    fresh_heap::TearDown();
  }
};

// The stack holds 999 entries. The 1000th push raises internal_too_deep (code 906) and empties the
// stack instead of keeping the first 999, so find(1) fails afterwards.
TEST_F(CycleStack, TheThousandthNestedPushRaisesTooDeepAndEmptiesTheStack) {
  for (node_id n = 1; n <= 999; ++n) cycles::push(n);
  EXPECT_EQ(cycles::depth(), 999u);
  EXPECT_TRUE(cycles::find(999));
  EXPECT_EQ(fired_by([] { cycles::push(1000); }), error_id::internal_too_deep);
  EXPECT_EQ(error_code(error_id::internal_too_deep), 906u);
  EXPECT_EQ(cycles::depth(), 0u);
  EXPECT_FALSE(cycles::find(1));
}

// Popping an empty stack leaves it at depth 0. pop_n(5) with only two entries left also stops at
// empty rather than wrapping.
TEST_F(CycleStack, PopsNeverGoBelowEmpty) {
  cycles::pop();
  EXPECT_EQ(cycles::depth(), 0u);
  for (node_id n : {7u, 8u, 9u}) cycles::push(n);
  cycles::pop();
  EXPECT_FALSE(cycles::find(9));
  EXPECT_TRUE(cycles::find(8));
  cycles::pop_n(5);
  EXPECT_EQ(cycles::depth(), 0u);
}

// Enters nodes n, n + 1, ... up to 9, failing inside node `failing`.
void nested_walk(node_id n, node_id failing) {
  // The guard pushes n here and pops it on scope exit, including while an error unwinds, so depth
  // returns to its value before the walk.
  cycles::guard entry(n);
  if (n == failing) fire(error_id::internal_no_cycle);
  if (n < 9) nested_walk(n + 1, failing);
}

TEST_F(CycleStack, GuardsUnwindWithAnError) {
  cycles::push(1);
  // A failing node of 0 is never reached because the walk starts at 2, so nodes 2 to 9 are entered
  // and left normally.
  nested_walk(2, 0);
  EXPECT_EQ(cycles::depth(), 1u);
  // Failing at node 5 unwinds the guards of nodes 2 to 5, leaving only the entry pushed by hand.
  EXPECT_EQ(fired_by([] { nested_walk(2, 5); }), error_id::internal_no_cycle);
  EXPECT_EQ(cycles::depth(), 1u);
  EXPECT_TRUE(cycles::find(1));
  EXPECT_FALSE(cycles::find(2));
}

// Each unit (1, 2 or 4 bytes wide) is copied into a zeroed uint32_t and narrowed to a char. This
// is enough here because every marker is plain ASCII.
std::string units_text(node_id text) {
  series_buffer* buffer = buffer_of(text);
  std::string out;
  for (uint32_t i = 0; i < buffer->count(); ++i) {
    uint32_t code = 0;
    std::memcpy(&code, buffer->head() + i * buffer->unit(), buffer->unit());
    out.push_back(static_cast<char>(code));
  }
  return out;
}

TEST_F(CycleStack, DetectAppendsTheMarkerOfTheType) {
  const node_id inner = 77;
  cycles::push(inner);
  struct row {
    uint8_t type;
    text_action action;
    const char* marker;
  };
  // An object (type 32) holds the node in payload 1; the other types hold it in payload 2. Molding
  // gives a marker per type, while forming gives "..." for every type.
  for (auto [type, action, marker] : {
           row{5, text_action::mold, "[...]"},
           row{36, text_action::mold, "[...]"},
           row{6, text_action::mold, "(...)"},
           row{40, text_action::mold, "#[...]"},
           row{25, text_action::mold, "..."},
           row{32, text_action::mold, "make object! [...]"},
           row{5, text_action::form, "..."},
           row{32, text_action::form, "..."},
       }) {
    // Each marker must come out the same in 1-, 2- and 4-byte unit buffers.
    for (uint32_t unit : {1u, 2u, 4u}) {
      node_id out = alloc_by_unit(0, unit);
      const cell value = type == 32 ? cell{type, inner, 1, 0} : cell{type, 0, inner, 0};
      int32_t width = 100;
      EXPECT_TRUE(cycles::detect(value, out, width, action));
      EXPECT_EQ(units_text(out), marker) << int{type} << " unit " << unit;
      // Width drops by the marker's length. For example, "[...]" takes 100 down to 95.
      EXPECT_EQ(width, 100 - static_cast<int32_t>(std::strlen(marker)));
    }
  }
}

// A value whose node is not on the stack writes nothing and leaves the width unchanged.
TEST_F(CycleStack, DetectLeavesOtherValuesAlone) {
  cycles::push(77);
  node_id out = alloc_bytes(0);
  int32_t width = 10;
  EXPECT_FALSE(cycles::detect(cell{5, 0, 78, 0}, out, width, text_action::mold));
  EXPECT_FALSE(cycles::detect(cell{32, 78, 77, 0}, out, width, text_action::mold));  // an object's context is payload 1
  EXPECT_EQ(width, 10);
  EXPECT_EQ(buffer_of(out)->used(), 0u);
}

}  // namespace
}  // namespace tav
