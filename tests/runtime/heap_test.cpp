// Tracked heap and the numeric helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "runtime/heap.hpp"

namespace tav {
namespace {

// Each user pointer has its heap_block header directly in front of it, so p - 1 is that block's
// header, and each new block is appended at the list's tail.
TEST(TrackedHeap, ListFollowsAllocFreeAndRealloc) {
  size_t before = heap_block_count();
  // Recorded so the test can check that the list goes back to exactly its earlier tail once both
  // frees are done, whatever blocks the process already holds.
  heap_block* old_tail = tracked_heap().tail;
  void* a = heap_alloc(10);
  void* b = heap_alloc_zeroed(20);
  EXPECT_EQ(heap_block_count(), before + 2);
  // Reads the last of the 20 requested bytes, so the whole request must have been zeroed.
  EXPECT_EQ(static_cast<unsigned char*>(b)[19], 0);
  EXPECT_EQ(tracked_heap().tail, static_cast<heap_block*>(b) - 1);

  b = heap_realloc(b, 1 << 20);  // large enough to move
  // The moved block has to be relinked in place: it is still the tail, it still points back to a's
  // header, and its size records the new request.
  EXPECT_EQ(tracked_heap().tail, static_cast<heap_block*>(b) - 1);
  EXPECT_EQ(tracked_heap().tail->previous, static_cast<heap_block*>(a) - 1);
  EXPECT_EQ(tracked_heap().tail->size, 1u << 20);

  heap_free(b);  // freeing the tail makes its predecessor the tail
  EXPECT_EQ(tracked_heap().tail, static_cast<heap_block*>(a) - 1);
  heap_free(a);
  EXPECT_EQ(tracked_heap().tail, old_tail);
  EXPECT_EQ(heap_block_count(), before);
}

// Blocks of 2 MB and more have pages of their own: every resize across and beyond that size keeps
// the data that fits, and the block stays on the list.
TEST(TrackedHeap, ResizesAcrossThePageSizeKeepTheData) {
  constexpr size_t kilo = 1024, mega = kilo * kilo;
  // The sizes go up and down across the 2 MB line: 100 bytes to 3 MB, then an odd 5 MB + 7, then
  // just under and exactly at 2 MB, then 9 MB and 4 MB, and finally back down to 64 KB and 8
  // bytes.
  const size_t sizes[] = {100, 3 * mega, 5 * mega + 7, 2 * mega - 40, 2 * mega, 9 * mega, 4 * mega, 64 * kilo, 8};
  const size_t before = heap_block_count();
  auto fill = [](uint8_t* data, size_t from, size_t to) {
    // i * 31 alone repeats every 256 bytes; adding i >> 12 shifts the pattern every 4096 bytes, so
    // byte 4096 holds 1 where byte 0 holds 0, and data copied from the wrong page shows up.
    for (size_t i = from; i < to; ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  };
  auto* data = static_cast<uint8_t*>(heap_alloc(sizes[0]));
  fill(data, 0, sizes[0]);
  size_t held = sizes[0];
  for (size_t size : sizes) {
    data = static_cast<uint8_t*>(heap_realloc(data, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(tracked_heap().tail, reinterpret_cast<heap_block*>(data) - 1);
    EXPECT_EQ(tracked_heap().tail->size, size);
    // Only min(old, new) bytes survive a resize; going from 5 MB + 7 down to 2 MB - 40 checks the
    // first 2 MB - 40 bytes.
    const size_t kept = std::min(held, size);
    size_t wrong = 0;
    // Mismatches are counted rather than asserted byte by byte, so a bad copy reports one failure
    // instead of millions.
    for (size_t i = 0; i < kept; ++i) wrong += data[i] != static_cast<uint8_t>(i * 31 + (i >> 12));
    EXPECT_EQ(wrong, 0u) << "after resizing to " << size;
    // Only the bytes this resize added are filled, so the next step can check the whole current
    // size.
    fill(data, kept, size);
    held = size;
  }
  heap_free(data);
  EXPECT_EQ(heap_block_count(), before);

  void* big = heap_alloc_zeroed(3 * mega);
  EXPECT_EQ(static_cast<uint8_t*>(big)[3 * mega - 1], 0);
  // A page-sized request through the try path; writing its last byte shows that the full 6 MB can
  // be used.
  void* tried = heap_try_alloc(6 * mega);
  ASSERT_NE(tried, nullptr);
  static_cast<uint8_t*>(tried)[6 * mega - 1] = 1;
  heap_free(tried);
  heap_free(big);
  EXPECT_EQ(heap_block_count(), before);
}

TEST(TrackedHeap, ReallocOfNullAllocatesAndOfZeroFrees) {
  size_t before = heap_block_count();
  void* p = heap_realloc(nullptr, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap_block_count(), before + 1);
  // A zero size frees the block and answers null, so the count drops back.
  EXPECT_EQ(heap_realloc(p, 0), nullptr);
  EXPECT_EQ(heap_block_count(), before);
}

TEST(TrackedHeap, TryAllocAnswersNullInsteadOfEnding) {
  size_t before = heap_block_count();
  EXPECT_EQ(heap_try_alloc(size_t{1} << 40), nullptr);  // beyond the header's 32-bit size
  // A failed request must leave nothing on the list.
  EXPECT_EQ(heap_block_count(), before);
  void* p = heap_try_alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tracked_heap().tail, static_cast<heap_block*>(p) - 1);
  EXPECT_EQ(tracked_heap().tail->size, 100u);
  heap_free(p);
  EXPECT_EQ(heap_block_count(), before);
}

TEST(TrackedHeap, PointerNotOnTheListIsIgnored) {
  size_t before = heap_block_count();
  alignas(16) char outside[64] = {};
  // The 16-byte offset keeps the bytes in front of the pointer, where a header would sit, inside
  // the array; heap_free has to find that the pointer is not on the list and do nothing.
  heap_free(outside + 16);
  EXPECT_EQ(heap_block_count(), before);
}

TEST(TrackedHeap, FreeAllEmptiesTheList) {
  heap_list saved = tracked_heap();  // keep the process's own blocks out of this test
  tracked_heap() = {nullptr, nullptr};
  // The results are dropped on purpose; heap_free_all must reach both blocks through the list
  // alone.
  heap_alloc(8);
  heap_alloc(8);
  heap_free_all();
  EXPECT_EQ(tracked_heap().head, nullptr);
  EXPECT_EQ(tracked_heap().tail, nullptr);
  // Puts the process's blocks back, so later tests and shutdown still see them.
  tracked_heap() = saved;
}

TEST(Numeric, RoundUpAndNormalizeAngle) {
  // Rounds up to a multiple of 16: 1 becomes 16, and 32 stays 32.
  EXPECT_EQ(round_up(1, 16), 16u);
  EXPECT_EQ(round_up(32, 16), 32u);
  struct row {
    double degrees;
    int mode;
    double expected;
  };
  // Mode 0 brings 270 to -90, -150 to 30 and 765 to 45; mode 2 gives 30 for 150 and -30 for -150;
  // mode 1 keeps 150. Results are compared in radians.
  for (auto [degrees, mode, expected] : {row{270, 0, -90}, row{150, 2, 30}, row{150, 1, 150}, row{-150, 0, 30},
                                         row{-150, 2, -30}, row{720 + 45, 0, 45}}) {
    EXPECT_NEAR(normalize_angle(degrees, mode), expected * std::numbers::pi / 180, 1e-12) << degrees << " " << mode;
  }
}

}  // namespace
}  // namespace tav
