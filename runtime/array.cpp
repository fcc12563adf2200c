// Raw arrays: growable vectors of bytes and 32-bit items in a series.
#include "runtime/array.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"

namespace tav::array {
namespace {

constexpr uint32_t item = sizeof(uint32_t);

// The four bytes go through memcpy because the buffer's data is only 4-byte aligned, and memcpy
// makes no alignment demand. alloc_tail_bytes gives the place past the tail.
void append_item(node_id array, uint32_t value) { std::memcpy(alloc_tail_bytes(buffer_of(array), item), &value, item); }

// The scan compares whole items from the head and answers a byte offset, not a position: a match
// in the third item answers 8. Trailing bytes fewer than an item are never read, because of the
// `at + item <= used` test.
int32_t find_item(node_id array, uint32_t value) {
  series_buffer* buffer = buffer_of(array);
  const uint8_t* head = buffer->head();
  for (uint32_t at = 0; at + item <= buffer->used(); at += item) {
    uint32_t current;
    std::memcpy(&current, head + at, item);
    if (current == value) return static_cast<int32_t>(at);
  }
  return -1;
}

uint8_t* item_at(node_id array, uint32_t position) {
  series_buffer* buffer = buffer_of(array);
  // Positions are 1-based. The product is taken in 64 bits so that a huge position cannot wrap:
  // 0x40000001 times 4 would wrap to 4 in 32 bits and pass.
  if (position == 0 || uint64_t{position} * item > buffer->used()) [[unlikely]]
    fire(error_id::script_past_end);
  return buffer->head() + (position - 1) * item;
}

uint32_t pick_item(node_id array, uint32_t position) {
  uint32_t value;
  std::memcpy(&value, item_at(array, position), item);
  return value;
}

}  // namespace

// A count of 0 gives 16 bytes of room, so 16 / unit items: 4 items for unit 4, 16 for unit 1.
node_id make(uint32_t count, uint32_t unit) { return alloc_series(count ? count : 16 / unit, unit, 0); }

uint32_t length(node_id array) { return buffer_of(array)->count(); }

void clear(node_id array) {
  series_buffer* buffer = buffer_of(array);
  // Only the tail moves back to the offset, so the room already allocated stays for later appends.
  buffer->tail = buffer->offset;
}

node_id copy(node_id array) { return copy_series(buffer_of(array)); }

uint8_t* data(node_id array) { return buffer_of(array)->head(); }

void append_int(node_id array, int32_t value) { append_item(array, static_cast<uint32_t>(value)); }

int32_t find_int(node_id array, int32_t value) { return find_item(array, static_cast<uint32_t>(value)); }

void append_ptr(node_id array, uint32_t reference) { append_item(array, reference); }

uint32_t pick_ptr(node_id array, uint32_t position) { return pick_item(array, position); }

void remove_at(node_id array, uint32_t byte_offset, uint32_t n) {
  series_buffer* buffer = buffer_of(array);
  uint32_t used = buffer->used();
  // An offset at or past the used bytes removes nothing. A longer n is cut to what is left: with
  // 12 used, offset 8 and n 10, n becomes 4, nothing moves and the tail drops by 4.
  if (byte_offset >= used) return;
  n = std::min(n, used - byte_offset);
  uint8_t* at = buffer->head() + byte_offset;
  std::memmove(at, at + n, used - byte_offset - n);
  buffer->tail -= n;
}

}  // namespace tav::array
