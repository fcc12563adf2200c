// Memory manager: buffer placement in series and big frames, frame growth, node frames, and
// the hooks the collector works through.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "fire_helpers.hpp"
#include "memory_fixture.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "runtime/platform.hpp"
#include "runtime/series.hpp"

namespace tav {
namespace {

using testing::fired_by;
using testing::inside;
using MemoryManager = testing::fresh_memory;

int collections = 0;
void count_collection() { ++collections; }

constexpr uint32_t megabyte = 0x100000;

TEST_F(MemoryManager, NeedOfTwoMegabytesGoesToABigFrame) {
  collections = 0;
  memory::set_collect_hook(count_collection);

  // need = size + 24: 2,097,144 stays below 2 MB, 2,097,160 does not.
  series_buffer* framed = alloc_series_buffer(2097120, 1, 0);
  EXPECT_EQ(framed->flags & series_flag::big, 0u);
  ASSERT_NE(memory::state().series_head, nullptr);
  EXPECT_TRUE(inside(memory::state().series_head, framed));
  EXPECT_EQ(memory::state().series_head->room(), 2u * megabyte);  // a need beyond 1 MB skips the 1 MB frame
  EXPECT_EQ(memory::state().big_head, nullptr);

  int before = collections;
  series_buffer* big = alloc_series_buffer(2097136, 1, 0);
  EXPECT_EQ(collections, before + 1);  // a big frame is made after a collection
  EXPECT_NE(big->flags & series_flag::big, 0u);
  ASSERT_NE(memory::state().big_head, nullptr);
  EXPECT_EQ(memory::state().big_head->buffer(), big);
  EXPECT_EQ(memory::state().big_head->size, sizeof(big_frame) + 2097160);
  EXPECT_EQ(big->size, 2097136u);
}

TEST_F(MemoryManager, FirstSeriesFrameHasOneMegabyteThenTwo) {
  std::vector<series_frame*> made;  // in creation order
  while (made.size() < 3) {
    alloc_series_buffer(60000, 1, 0);
    if (std::find(made.begin(), made.end(), memory::state().series_current) == made.end())
      made.push_back(memory::state().series_current);
  }
  EXPECT_EQ(made[0]->room(), megabyte);
  EXPECT_EQ(made[1]->room(), 2 * megabyte);
  EXPECT_EQ(made[2]->room(), 2 * megabyte);
  EXPECT_EQ(memory::state().next_frame_size, 2 * megabyte);
  // The list is kept in ascending address order, whatever order the frames came in.
  for (series_frame* frame = memory::state().series_head; frame->next; frame = frame->next) EXPECT_LT(frame, frame->next);
}

// The collector stand-in frees room in the first frame by moving its heap back.
series_frame* shrunk_frame = nullptr;
size_t free_after_collection = 0;
void free_room_in_first_frame() { shrunk_frame->heap = shrunk_frame->tail - free_after_collection; }

TEST_F(MemoryManager, AfterACollectionAFrameIsReusedOnlyWithFairRoom) {
  struct row {
    size_t free_bytes;
    bool reused;
  };
  // 52,424 and 52,432 are reachable by real buffers (needs are 8 mod 16); the two in the middle
  // sit on the threshold itself.
  for (auto [free_bytes, reused] : {row{52424, false}, row{52427, false}, row{52428, true}, row{52432, true}}) {
    memory::free_all();
    memory::state() = memory_state{};
    memory::state().ready = true;
    alloc_series_buffer(1048528, 1, 0);  // need 1,048,552: the 1 MB frame keeps 24 bytes
    shrunk_frame = memory::state().series_head;
    ASSERT_EQ(shrunk_frame->free_bytes(), 24u);
    free_after_collection = free_bytes;
    memory::set_collect_hook(free_room_in_first_frame);

    series_buffer* buffer = alloc_series_buffer(1000, 1, 0);
    EXPECT_EQ(inside(shrunk_frame, buffer), reused) << free_bytes;
    EXPECT_EQ(memory::state().series_head->next != nullptr, !reused) << free_bytes;
    if (reused) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer), shrunk_frame->tail - free_bytes);
    }
    memory::set_collect_hook(nullptr);
  }
}

TEST_F(MemoryManager, SearchFindsAnotherFrameWithRoomWithoutCollecting) {
  collections = 0;
  memory::set_collect_hook(count_collection);
  alloc_series_buffer(900000, 1, 0);  // no frame yet, nothing allocated: makes the 1 MB frame
  series_frame* first = memory::state().series_current;
  alloc_series_buffer(900000, 1, 0);  // does not fit, a frame's worth allocated: collects, makes a 2 MB frame
  series_frame* second = memory::state().series_current;
  ASSERT_NE(first, second);
  EXPECT_EQ(collections, 1);
  alloc_series_buffer(1100000, 1, 0);  // fits the current frame, leaving 97,104 bytes
  EXPECT_EQ(memory::state().series_current, second);

  series_buffer* small = alloc_series_buffer(120000, 1, 0);  // only the first frame can take it
  EXPECT_EQ(collections, 1);
  EXPECT_TRUE(inside(first, small));
  EXPECT_EQ(memory::state().series_current, first);
}

TEST_F(MemoryManager, UsedCountsPageRoundedFrames) {
  alloc_series_buffer(16, 1, 0);
  size_t page = platform::page_size();
  size_t series_block = round_up(megabyte + sizeof(series_frame) + 16, page);
  EXPECT_EQ(memory::state().used, series_block);
  alloc_series_buffer(3 * megabyte, 1, 0);
  size_t big_block = round_up(3 * megabyte + buffer_overhead + sizeof(big_frame) + 16, page);
  EXPECT_EQ(memory::state().used, series_block + big_block);
  memory::free_all();
  EXPECT_EQ(memory::state().used, 0u);
}

TEST_F(MemoryManager, BufferHeaderAndOffsetModes) {
  struct row {
    uint32_t count, unit;
    int32_t mode;
    uint32_t size, offset, flags;
  };
  constexpr uint32_t made = series_flag::in_use | series_flag::allocated;
  for (auto [count, unit, mode, size, offset, flags] : {
           row{10, 1, 0, 16, 0, made | 1},
           row{3, 16, 0, 48, 0, made | 16},
           row{5, 4, -1, 32, 16, made | series_flag::head_insertion | 4},
           row{7, 2, -1, 16, 8, made | series_flag::head_insertion | 2},
           row{40, 1, 12, 48, 12, made | 1},
           row{40, 1, 100, 48, 48, made | 1},  // an offset past the area stops at its end
           row{0, 16, 0, 0, 0, made | 16},
       }) {
    series_buffer* buffer = alloc_series_buffer(count, unit, mode);
    EXPECT_EQ(buffer->size, size) << count << "x" << unit;
    EXPECT_EQ(buffer->offset, offset) << count << "x" << unit << " mode " << mode;
    EXPECT_EQ(buffer->tail, offset);
    EXPECT_EQ(buffer->flags, flags);
    EXPECT_EQ(buffer->node, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % alignof(cell), 0u);
  }
}

TEST_F(MemoryManager, BuffersLieEndToEndInTheirFrame) {
  series_buffer* a = alloc_series_buffer(5, 1, 0);
  series_buffer* b = alloc_series_buffer(100, 16, 0);
  series_buffer* c = alloc_series_buffer(1, 4, 0);
  series_frame* frame = memory::state().series_head;
  EXPECT_EQ(frame->first_buffer(), a);
  EXPECT_EQ(next_buffer(a), b);
  EXPECT_EQ(next_buffer(b), c);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(next_buffer(c)), frame->heap);
  EXPECT_EQ(frame->heap - frame->start(), (16 + 24) + (1600 + 24) + (16 + 24));
}

TEST_F(MemoryManager, OversizedRequestsRaiseNoMemory) {
  EXPECT_EQ(fired_by([] { alloc_series_buffer(0x80000000u, 1, 0); }), error_id::internal_no_memory);
  EXPECT_EQ(fired_by([] { alloc_series_buffer(0x10000000u, 16, 0); }), error_id::internal_no_memory);
  EXPECT_EQ(memory::state().series_head, nullptr);
}

TEST_F(MemoryManager, EveryNodeFrameHasTenThousandSlots) {
  std::set<node_id> seen;
  node_id first = alloc_node();
  seen.insert(first);
  node_frame* frame = node_frame_of(first);
  EXPECT_EQ(frame->capacity, 10000u);
  EXPECT_EQ(frame->first, first);
  for (int i = 1; i < 10000; ++i) seen.insert(alloc_node());
  EXPECT_EQ(frame->used, 10000u);
  EXPECT_EQ(frame->free, 0u);
  EXPECT_EQ(*seen.rbegin() - *seen.begin(), 9999u);  // handed out in slot order

  node_id next = alloc_node();
  EXPECT_EQ(seen.count(next), 0u);
  node_frame* second = node_frame_of(next);
  EXPECT_NE(second, frame);
  EXPECT_EQ(second->capacity, 10000u);
  EXPECT_EQ(memory::state().node_tail, second);
  EXPECT_EQ(memory::state().node_current, second);
  EXPECT_EQ(second->prev, frame);
}

TEST_F(MemoryManager, FreedNodeIsTheNextOneHandedOut) {
  node_id a = alloc_node();
  node_id b = alloc_node();
  node_frame* frame = node_frame_of(a);
  EXPECT_EQ(frame->used, 2u);
  free_node(a);
  EXPECT_EQ(frame->used, 1u);
  free_node(a);  // a second free changes nothing
  EXPECT_EQ(frame->used, 1u);
  EXPECT_EQ(alloc_node(), a);
  EXPECT_NE(alloc_node(), b);
  EXPECT_EQ(frame->used, 3u);
}

TEST_F(MemoryManager, LiveNodeTest) {
  node_id n = alloc_series(4, 1, 0);
  node_id loose = alloc_node();  // not yet paired with a buffer
  node_id freed = alloc_series(4, 1, 0);
  free_node(freed);
  node_frame* frame = node_frame_of(n);
  EXPECT_TRUE(memory::live_node_p(n));
  EXPECT_FALSE(memory::live_node_p(loose));
  EXPECT_FALSE(memory::live_node_p(freed));
  EXPECT_FALSE(memory::live_node_p(0));
  EXPECT_FALSE(memory::live_node_p(frame->first - 1));  // a header slot
  EXPECT_FALSE(memory::live_node_p(frame->first + 9999));
  EXPECT_FALSE(memory::live_node_p(uint64_t{1} << 40));
}

// Restores the spare-frame switch a test turns.
struct spare_frames_set {
  explicit spare_frames_set(bool on) : was(memory::spare_frames()) { memory::set_spare_frames(on); }
  ~spare_frames_set() { memory::set_spare_frames(was); }
  bool was;
};

TEST_F(MemoryManager, EmptyNodeFramesAreReleasedAfterACollection) {
  const spare_frames_set none_kept(false);
  std::vector<node_id> nodes;
  for (int i = 0; i < 10001; ++i) nodes.push_back(alloc_node());
  node_frame* first = node_frame_of(nodes.front());
  node_frame* second = node_frame_of(nodes.back());
  node_id second_first = second->first;
  for (int i = 0; i < 10000; ++i) free_node(nodes[static_cast<size_t>(i)]);
  EXPECT_EQ(first->used, 0u);

  memory::sweep_node_frames();
  EXPECT_EQ(memory::state().node_head, second);
  EXPECT_EQ(memory::state().node_tail, second);
  EXPECT_EQ(memory::state().node_current, second);
  EXPECT_FALSE(memory::live_node_p(nodes.front()));

  // The released frame's place comes back for the next frame.
  for (int i = 0; i < 9999; ++i) alloc_node();
  node_id reused = alloc_node();
  EXPECT_EQ(node_frame_of(reused), first);
  EXPECT_EQ(first->capacity, 10000u);
  EXPECT_EQ(second->first, second_first);
}

// A cycle keeps a few empty node frames in place and gives back those beyond them.
TEST_F(MemoryManager, ACollectionKeepsAFewEmptyNodeFrames) {
  const spare_frames_set kept(true);
  const uint32_t frames = memory::spare_node_frames + 3;
  std::vector<node_id> nodes;
  for (uint32_t i = 0; i < frames * node_frame_capacity; ++i) nodes.push_back(alloc_node());
  const size_t used = memory::state().used;
  for (node_id node : nodes) free_node(node);
  memory::sweep_node_frames();
  uint32_t linked = 0;
  for (node_frame* frame = memory::state().node_head; frame; frame = frame->next) {
    EXPECT_EQ(frame->used, 0u);
    ++linked;
  }
  EXPECT_EQ(linked, memory::spare_node_frames);
  EXPECT_EQ(memory::state().used, used - 3 * (used / frames));
  // The kept frames hand out their slots before any new frame is made.
  for (uint32_t i = 0; i < memory::spare_node_frames * node_frame_capacity; ++i) alloc_node();
  EXPECT_EQ(memory::state().used, used - 3 * (used / frames));
}

// An emptied series frame waits, outside the heap's figure, for the next new frame of its size,
// and goes back to the system once the spares are full.
TEST_F(MemoryManager, AnEmptiedSeriesFrameIsTheNextNewFrameOfItsSize) {
  const spare_frames_set kept(true);
  for (uint32_t i = 0; i <= memory_state::spare_room; ++i) alloc_series_buffer(1800000, 1, 0);
  std::vector<series_frame*> made;
  for (series_frame* frame = memory::state().series_head; frame; frame = frame->next) made.push_back(frame);
  ASSERT_GT(made.size(), memory_state::spare_room);
  const size_t each = made.back()->size + 4096 - made.back()->size % 4096;
  for (series_frame* frame : made) memory::release_series_frame(frame);
  EXPECT_EQ(memory::state().series_head, nullptr);
  EXPECT_EQ(memory::state().spare_count, memory_state::spare_room);
  EXPECT_EQ(memory::state().used, 0u);

  alloc_series_buffer(1800000, 1, 0);
  series_frame* again = memory::state().series_tail;
  EXPECT_NE(std::find(made.begin(), made.end(), again), made.end());
  EXPECT_EQ(memory::state().spare_count, memory_state::spare_room - 1);
  EXPECT_EQ(memory::state().used, each);
  EXPECT_EQ(again->heap, again->start() + 1800000 + buffer_overhead);
}

TEST_F(MemoryManager, BigFrameSweepKeepsMarkedBuffers) {
  node_id kept = alloc_series(3 * megabyte, 1, 0);
  node_id dropped = alloc_series(3 * megabyte, 1, 0);
  buffer_of(kept)->flags |= series_flag::marked;
  memory::sweep_big_frames();
  ASSERT_NE(memory::state().big_head, nullptr);
  EXPECT_EQ(memory::state().big_head->buffer(), buffer_of(kept));
  EXPECT_EQ(memory::state().big_head->next, nullptr);
  EXPECT_EQ(buffer_of(kept)->flags & series_flag::marked, 0u);
  EXPECT_FALSE(memory::live_node_p(dropped));
  EXPECT_TRUE(memory::live_node_p(kept));
}

TEST_F(MemoryManager, ReleasingTheCurrentSeriesFrameMakesTheTailCurrent) {
  alloc_series_buffer(900000, 1, 0);
  alloc_series_buffer(900000, 1, 0);
  series_frame* head = memory::state().series_head;
  series_frame* tail = memory::state().series_tail;
  ASSERT_NE(head, tail);
  memory::state().series_current = head;
  memory::release_series_frame(head);
  EXPECT_EQ(memory::state().series_head, tail);
  EXPECT_EQ(memory::state().series_current, tail);
  EXPECT_EQ(tail->prev, nullptr);
}

TEST_F(MemoryManager, StressModeCollectsAtEveryNthBufferAllocation) {
  collections = 0;
  memory::set_collect_hook(count_collection);
  memory::state().stress_interval = memory::state().stress_countdown = 3;
  for (int i = 0; i < 9; ++i) alloc_series(2, 16, 0);
  alloc_node();
  EXPECT_EQ(collections, 3);
}

// The collection stand-in: records how much the frames held when each collection was asked
// for, and sets the budget as a real cycle that freed nothing would.
std::vector<size_t> used_at_collections;
void record_collection() {
  used_at_collections.push_back(memory::state().used);
  memory::note_collection();
}

// Collections while the frames grow to 64 MB of live buffers of `bytes` each, with the room each
// new frame brings.
struct growth {
  uint32_t bytes;
  size_t step;  // bytes a new frame adds, page rounding aside
};

TEST_F(MemoryManager, AboveTheFloorACollectionWaitsUntilTheHeapHasDoubled) {
  // Buffers that fill series frames, and buffers of 3 MB that each take a big frame.
  for (auto [bytes, step] : {growth{1000000, 2 * megabyte}, growth{3000000, 3000000 + 64}}) {
    memory::free_all();
    memory::state() = memory_state{};
    memory::state().ready = true;
    used_at_collections.clear();
    memory::set_collect_hook(record_collection);
    while (memory::state().used < 64 * size_t{megabyte}) alloc_series_buffer(bytes, 1, 0);

    const size_t slack = step + platform::page_size();
    for (size_t i = 1; i < used_at_collections.size(); ++i) {
      size_t before = used_at_collections[i - 1], now = used_at_collections[i];
      if (before + slack < memory::pacing_floor) {
        EXPECT_LE(now - before, slack) << bytes << ": small heaps collect at every new frame";
      } else {
        EXPECT_GE(now + slack, memory::growth_factor * before) << bytes << ": collected early";
        EXPECT_LE(now, memory::growth_factor * before) << bytes << ": collected late";
      }
    }
    // A collection at every new frame would be 32 (or 21) of them up to 64 MB.
    EXPECT_LE(used_at_collections.size(), 10u) << bytes;
    EXPECT_LE(memory::state().used, memory::growth_factor * memory::state().live_after_collection + slack) << bytes;
    memory::set_collect_hook(nullptr);
  }
}

// Below the floor a collection that left some room is not followed by another as soon as that
// room is used up: the next waits until a first frame's worth has been allocated since.
size_t allocated = 0;
std::vector<size_t> allocated_at_collections;
void free_some_room() {
  allocated_at_collections.push_back(allocated);
  series_frame* frame = memory::state().series_current;
  if (frame) frame->heap -= std::min<size_t>(300000, static_cast<size_t>(frame->heap - frame->start()));
  memory::note_collection();
}

TEST_F(MemoryManager, BelowTheFloorCollectionsComeAFrameWorthOfAllocationApart) {
  memory::free_all();
  memory::state() = memory_state{};
  memory::state().ready = true;
  allocated = 0;
  allocated_at_collections.clear();
  memory::set_collect_hook(free_some_room);
  while (memory::state().used + 2 * megabyte < memory::pacing_floor && allocated < 16 * size_t{megabyte}) {
    alloc_series_buffer(100000, 1, 0);
    allocated += 100000;
  }
  ASSERT_GE(allocated_at_collections.size(), 2u);
  for (size_t i = 1; i < allocated_at_collections.size(); ++i)
    EXPECT_GE(allocated_at_collections[i] - allocated_at_collections[i - 1] + 100000, size_t{megabyte}) << i;
  memory::set_collect_hook(nullptr);
}

TEST_F(MemoryManager, WhileStartUpGrowsNoCollectionRunsBelowTheFloor) {
  memory::free_all();
  memory::state() = memory_state{};
  memory::state().ready = true;
  used_at_collections.clear();
  memory::set_collect_hook(record_collection);
  {
    memory::startup_growth_hold growing;
    {
      memory::startup_growth_hold nested;
    }
    while (memory::state().used + 3 * megabyte < memory::pacing_floor) alloc_series_buffer(500000, 1, 0);
    EXPECT_TRUE(used_at_collections.empty()) << "held: frames below the floor come without collecting";
    while (memory::state().used < memory::pacing_floor + 4 * size_t{megabyte}) alloc_series_buffer(500000, 1, 0);
    EXPECT_FALSE(used_at_collections.empty()) << "held: the floor still starts collections";
  }
  EXPECT_FALSE(memory::startup_growing());
  memory::free_all();
  memory::state() = memory_state{};
  memory::state().ready = true;
  used_at_collections.clear();
  while (memory::state().used < 4 * size_t{megabyte}) alloc_series_buffer(500000, 1, 0);
  EXPECT_GE(used_at_collections.size(), 2u) << "released: small heaps collect at every new frame again";
  memory::set_collect_hook(nullptr);
}

TEST(MemoryInit, IsIdempotentAndSetsTheFrameSizes) {
  memory::init();
  raw_pointer* pointers = memory::state().pointers;
  memory::init();
  EXPECT_EQ(memory::state().pointers, pointers);
  EXPECT_TRUE(memory::state().ready);
  EXPECT_EQ(memory::state().pointer_capacity, 1000u);
  EXPECT_EQ(memory::state().initial_frame_size, megabyte);
  EXPECT_EQ(memory::state().maximum_frame_size, 2 * megabyte);
  EXPECT_NE(memory::node_table(), nullptr);
}

}  // namespace
}  // namespace tav
