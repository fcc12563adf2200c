// Memory statistics: the bytes in use, the detail block per frame, and numbers as integer!
// or float!.
#include <gtest/gtest.h>

#include <cstring>

#include "collector_fixture.hpp"
#include "runtime/collector.hpp"
#include "runtime/memory.hpp"
#include "runtime/memory_stats.hpp"
#include "runtime/series.hpp"
#include "runtime/type_ids.hpp"

namespace tav {
namespace {

// Counts must not change behind the test's back: no collection unless asked for, and no
// evacuation (which leaves fillers before pinned buffers).
class MemoryStats : public testing::fresh_heap {
 protected:
  void SetUp() override {
    fresh_heap::SetUp();
    // A zero interval keeps allocations from running stress collections; the third test sets it to
    // 1 to show the opposite.
    memory::state().stress_interval = 0;
    collector::test_modes().evacuate = false;
  }
};

cell* cells_of(node_id block) { return buffer_of(block)->cells(); }
uint32_t count_of(node_id block) { return buffer_of(block)->count(); }
// The payload is read as signed 32 bits, the same way the statistics store it.
int32_t integer_at(node_id block, uint32_t i) { return static_cast<int32_t>(cells_of(block)[i].payload2); }

TEST_F(MemoryStats, ModeOneCountsNodesUsedRoomAndBigFramesWhole) {
  node_id first = alloc_bytes(16);  // the node and series frames exist from here on
  double before = memory_stats(0, 1);
  EXPECT_GT(before, 0);
  // Mode 1 answers a double that always holds a whole number.
  EXPECT_EQ(before, static_cast<double>(static_cast<int64_t>(before)));

  node_id text = alloc_bytes(100);
  // The 100 bytes round up to 112, and the buffer overhead and one word for the new node are added
  // on top.
  EXPECT_EQ(memory_stats(0, 1) - before, 112 + buffer_overhead + sizeof(uintptr_t));
  node_id big = alloc_bytes(3 << 20);
  ASSERT_NE(memory::state().big_head, nullptr);
  // The 3 MB buffer is counted as its whole big frame rather than as the request, plus a second
  // node word.
  EXPECT_EQ(memory_stats(0, 1) - before,
            112 + buffer_overhead + memory::state().big_head->size + 2 * sizeof(uintptr_t));
  // Keeps all three ids in use; none of them may be zero.
  EXPECT_NE(first + text + big, 0u);
}

TEST_F(MemoryStats, DetailHoldsATriplePerFrameABigFrameListAndTheTotals) {
  node_id result = alloc_cells(4);
  alloc_bytes(3 << 20);
  alloc_bytes(1000);
  // Mode 2 writes its detail into result and answers 0.
  EXPECT_EQ(memory_stats(result, 2), 0);

  // Three blocks (node frames, series frames, big frames) and then two integers, so the 4-cell
  // block must grow to 5.
  ASSERT_EQ(count_of(result), 5u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cells_of(result)[i].type(), TYPE_BLOCK);
    EXPECT_EQ(cells_of(result)[i].header & cell_flag::new_line, 0u);
  }
  node_id nodes = cells_of(result)[0].payload2;
  node_id series = cells_of(result)[1].payload2;
  node_id bigs = cells_of(result)[2].payload2;

  uint32_t node_frames = 0, series_frames = 0;
  for (node_frame* f = memory::state().node_head; f; f = f->next) ++node_frames;
  for (series_frame* f = memory::state().series_head; f; f = f->next) ++series_frames;
  // One triple per frame, in the same number as the frames on each list.
  ASSERT_EQ(count_of(nodes), node_frames);
  ASSERT_EQ(count_of(series), series_frames);
  for (node_id list : {nodes, series}) {
    for (uint32_t i = 0; i < count_of(list); ++i) {
      const cell& triple = cells_of(list)[i];
      EXPECT_NE(triple.header & cell_flag::new_line, 0u);
      ASSERT_EQ(count_of(triple.payload2), 3u);
      // Each triple holds free, used and total, in that order.
      int32_t free = integer_at(triple.payload2, 0), used = integer_at(triple.payload2, 1);
      int32_t total = integer_at(triple.payload2, 2);
      EXPECT_EQ(free + used, total);
      EXPECT_GT(used, 0);
      if (list == nodes) {
        EXPECT_EQ(total, 10000);
      }
    }
  }
  ASSERT_EQ(count_of(bigs), 1u);
  EXPECT_EQ(cells_of(bigs)[0].type(), TYPE_INTEGER);
  EXPECT_NE(cells_of(bigs)[0].header & cell_flag::new_line, 0u);
  EXPECT_EQ(static_cast<uint64_t>(integer_at(bigs, 0)), memory::state().big_head->size);

  // All frames and the tracked heap, then the tracked heap alone.
  EXPECT_EQ(cells_of(result)[3].type(), TYPE_INTEGER);
  EXPECT_GT(integer_at(result, 4), 0);
  // Cell 3 counts every frame plus the tracked heap, and cell 4 the tracked heap alone, so their
  // difference has to exceed the one big frame.
  EXPECT_GT(integer_at(result, 3) - integer_at(result, 4), static_cast<int32_t>(memory::state().big_head->size));
}

TEST_F(MemoryStats, NoCollectionRunsWhileTheFramesAreWalked) {
  node_id result = alloc_cells(4);
  // With both set to 1, the very next allocation check would collect.
  memory::state().stress_interval = memory::state().stress_countdown = 1;
  uint32_t cycles = collector::stats().series_cycles;
  memory_stats(result, 3);  // mode 3 is mode 2
  // Building the detail allocates, yet no cycle ran while the frames were walked.
  EXPECT_EQ(collector::stats().series_cycles, cycles);
  EXPECT_EQ(count_of(result), 5u);
  // The collector is switched back on afterwards, so the pending countdown fires on the next
  // allocation.
  EXPECT_TRUE(collector::active_p());
  alloc_bytes(16);
  EXPECT_EQ(collector::stats().series_cycles, cycles + 1);
}

TEST_F(MemoryStats, NumbersAboveTheIntegerRangeBecomeFloats) {
  struct row {
    double value;
    uint8_t type;
  };
  // 2147483647 is the largest int32 and stays integer!, while one more becomes float!.
  const row rows[] = {{0, TYPE_INTEGER}, {12345, TYPE_INTEGER}, {2147483647.0, TYPE_INTEGER},
                      {2147483648.0, TYPE_FLOAT}, {5e12, TYPE_FLOAT}};
  node_id block = alloc_cells(4);
  // Each call appends to the block, so five numbers overflow its four cells.
  for (const row& r : rows) number_in(block, r.value);
  ASSERT_EQ(count_of(block), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    const cell& number = cells_of(block)[i];
    EXPECT_EQ(number.type(), rows[i].type) << rows[i].value;
    double read;
    if (number.type() == TYPE_INTEGER) {
      read = static_cast<int32_t>(number.payload2);
    } else {
      // A float keeps its 64 bits split across the payloads: payload3 holds the high half and
      // payload2 the low half.
      uint64_t bits = uint64_t{number.payload3} << 32 | number.payload2;
      std::memcpy(&read, &bits, sizeof read);
    }
    EXPECT_EQ(read, rows[i].value);
  }
}

}  // namespace
}  // namespace tav
