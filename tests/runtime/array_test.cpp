// Raw arrays: growable vectors of bytes and 32-bit items.
#include <gtest/gtest.h>

#include "fire_helpers.hpp"
#include "collector_fixture.hpp"
#include "runtime/array.hpp"
#include "runtime/memory.hpp"

namespace tav {
namespace {

using testing::fired_by;
using RawArray = testing::fresh_heap;

// Reserves room for exactly as many 4-byte items as are given, then appends them in order, so a
// list of four ints fills the room without growing it.
node_id ints(std::initializer_list<int32_t> values) {
  node_id a = array::make(static_cast<uint32_t>(values.size()), 4);
  for (int32_t v : values) array::append_int(a, v);
  return a;
}

TEST_F(RawArray, MakeGivesRoomForTheItems) {
  // Even an empty array gets a 16-byte buffer, whatever the item width.
  EXPECT_EQ(buffer_of(array::make(0, 1))->size, 16u);
  EXPECT_EQ(buffer_of(array::make(0, 4))->size, 16u);
  node_id a = array::make(5, 4);
  // Five 4-byte items need 20 bytes, which come out as a size of 32.
  EXPECT_EQ(buffer_of(a)->size, 32u);
  EXPECT_EQ(array::length(a), 0u);
  EXPECT_EQ(buffer_of(a)->unit(), 4u);
}

TEST_F(RawArray, FindAnswersByteOffsetsNotPositions) {
  node_id a = ints({10, 20, 30, 20});
  EXPECT_EQ(array::length(a), 4u);
  // find_int answers the byte offset of the first match: the first 20 sits at position 2, so at
  // offset 4, and a missing value gives -1.
  EXPECT_EQ(array::find_int(a, 10), 0);
  EXPECT_EQ(array::find_int(a, 20), 4);
  EXPECT_EQ(array::find_int(a, 99), -1);
  // pick_ptr counts positions from 1, so position 1 is the value 10.
  EXPECT_EQ(array::pick_ptr(a, 1), 10u);
  EXPECT_EQ(array::pick_ptr(a, 4), 20u);
}

TEST_F(RawArray, PositionsOutsideTheItemsRaisePastEnd) {
  node_id a = ints({1, 2});
  // With two items, only positions 1 and 2 are valid: 0, 3 and the largest uint32_t all fire
  // script_past_end.
  for (uint32_t position : {0u, 3u, 0xFFFFFFFFu})
    EXPECT_EQ(fired_by([&] { array::pick_ptr(a, position); }), error_id::script_past_end) << position;
  EXPECT_EQ(array::pick_ptr(a, 2), 2u);
}

TEST_F(RawArray, ItemsGrowPastTheRoomAndRemoveAtTheirOffset) {
  // The array starts with room for two items, so the third append has to grow it.
  node_id a = array::make(2, 4);
  for (uint32_t r : {100u, 200u, 300u, 200u}) array::append_ptr(a, r);
  EXPECT_EQ(array::length(a), 4u);
  EXPECT_EQ(array::pick_ptr(a, 3), 300u);

  // The offset of the first 200 is 4, and removing 4 bytes there leaves 100, 300, 200.
  array::remove_at(a, static_cast<uint32_t>(array::find_int(a, 200)), 4);  // only the first
  EXPECT_EQ(array::length(a), 3u);
  EXPECT_EQ(array::pick_ptr(a, 2), 300u);
  EXPECT_EQ(array::pick_ptr(a, 3), 200u);

  // The cut from offset 4 asks for 100 bytes but stops at the last item, leaving only 100.
  array::remove_at(a, 4, 100);  // cut at the end
  EXPECT_EQ(array::length(a), 1u);
  EXPECT_EQ(array::pick_ptr(a, 1), 100u);
  array::remove_at(a, 9, 4);  // past the end: nothing
  EXPECT_EQ(array::length(a), 1u);
  array::clear(a);
  EXPECT_EQ(array::length(a), 0u);
}

TEST_F(RawArray, CopyIsIndependent) {
  node_id a = ints({4, 5});
  node_id b = array::copy(a);
  EXPECT_NE(a, b);
  array::append_int(b, 6);
  // Writing through b's data must not reach a, which still reads 4.
  reinterpret_cast<int32_t*>(array::data(b))[0] = 9;
  EXPECT_EQ(array::length(a), 2u);
  EXPECT_EQ(array::pick_ptr(a, 1), 4u);
  EXPECT_EQ(array::length(b), 3u);
  EXPECT_EQ(array::pick_ptr(b, 1), 9u);
}

}  // namespace
}  // namespace tav
