// Series operations: allocation in units, expansion, copies and appends at the tail.
#include "runtime/series.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/errors.hpp"
#include "runtime/heap.hpp"

namespace tav {
namespace {

[[gnu::cold, noreturn]] void no_memory() { fire(error_id::internal_no_memory); }

// Links both ways: the buffer records its node, and the node is set to lead to the buffer.
void pair(node_id node, series_buffer* buffer) {
  buffer->node = node;
  set_buffer(node, buffer);
}

// The buffer is allocated before anything is read from the old one: the allocation may run a
// collection, after which only the node still leads to the old data.
series_buffer* expand(series_buffer* buffer, int64_t new_size, bool copy) {
  // A size of 0 doubles the buffer, with at least 16 bytes. A 48-byte buffer asks for 96, and a
  // 4-byte one asks for 16.
  if (new_size == 0) new_size = std::max<int64_t>(int64_t{buffer->size} * 2, 16);
  if (new_size < 1 || static_cast<uint64_t>(new_size) > max_series_size) no_memory();
  node_id node = buffer->node;
  // Growing in place is tried only while the node still leads to this very buffer. The size is
  // rounded up to 16, so 100 becomes 112.
  if (node && buffer_of(node) == buffer)
    if (series_buffer* grown = grow_in_place(node, static_cast<uint32_t>(round_up(new_size, 16)))) return grown;
  series_buffer* fresh = alloc_series_buffer(static_cast<uint32_t>(new_size), 1, 0);
  // Without a node, the pointer passed in is the only way to the old data.
  series_buffer* old = node ? buffer_of(node) : buffer;

  // The new buffer lives where the allocator put it, so those two bits are its own.
  constexpr uint32_t placement = series_flag::big | series_flag::fixed;
  fresh->flags = (old->flags & ~placement) | (fresh->flags & placement);
  // The tail is clamped so it never lies past the smaller new data area.
  fresh->tail = std::min(old->used(), fresh->size);
  // The bytes from the old head to the end of its data area land at the new data start, cut to the
  // new size.
  if (copy) std::memcpy(fresh->data(), old->head(), std::min(old->size - old->offset, fresh->size));
  if (node) pair(node, fresh);
  // The old buffer is detached from the node and no longer marked in use.
  old->node = 0;
  old->flags &= ~series_flag::in_use;
  return fresh;
}

}  // namespace

node_id alloc_series(uint32_t count, uint32_t unit, int32_t offset_mode) {
  series_buffer* buffer = alloc_series_buffer(count, unit, offset_mode);
  node_id node = alloc_node();
  pair(node, buffer);
  return node;
}

node_id alloc_cells(uint32_t count) { return alloc_series(count, 16, 0); }

node_id alloc_unset_cells(uint32_t count) {
  node_id node = alloc_cells(count);
  series_buffer* buffer = buffer_of(node);
  auto* cells = reinterpret_cast<cell*>(buffer->data());
  // The whole rounded-up data area is filled, not just `count` cells.
  std::fill(cells, cells + buffer->size / sizeof(cell), cell{unset_header, 0, 0, 0});
  return node;
}

node_id alloc_bytes(uint32_t count) { return alloc_series(count ? count : 16, 1, 0); }

node_id alloc_bytes_filled(uint32_t count, uint8_t byte) {
  node_id node = alloc_bytes(count);
  series_buffer* buffer = buffer_of(node);
  std::memset(buffer->data(), byte, buffer->size);
  return node;
}

node_id alloc_by_unit(uint32_t count, uint32_t unit) {
  // The default count depends on the unit: unit 1 gets 16, unit 2 gets 8 and unit 4 gets 4, each
  // 16 bytes.
  if (count == 0) count = 16u >> (unit >> 1);
  return alloc_series(count, unit, 0);
}

node_id alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t offset) {
  // The product is taken in 64 bits, so a large count times a unit cannot wrap before the size
  // check.
  uint64_t bytes = uint64_t{count} * unit;
  if (bytes > max_series_size) no_memory();
  auto size = static_cast<uint32_t>(round_up(bytes, 16));
  auto* buffer = static_cast<series_buffer*>(heap_alloc(sizeof(series_buffer) + size + 4));
  buffer->flags = unit | series_flag::in_use | series_flag::allocated | series_flag::fixed;
  buffer->size = size;
  // The offset is clamped to the data area, and the tail equals it, so the series starts empty.
  buffer->offset = buffer->tail = std::min(offset, size);
  pair(alloc_node(), buffer);
  return buffer->node;
}

series_buffer* expand_series_core(series_buffer* buffer, int64_t new_size) { return expand(buffer, new_size, false); }

series_buffer* expand_series(series_buffer* buffer, int64_t new_size) { return expand(buffer, new_size, true); }

// Everything after the copied bytes gets the byte, so a buffer whose data started past its
// data start leaves no stale bytes behind.
series_buffer* expand_series_filled(series_buffer* buffer, int64_t new_size, uint8_t byte) {
  // The copied length is taken before `expand`, because the old buffer is abandoned afterwards.
  uint32_t copied = buffer->size - buffer->offset;
  series_buffer* fresh = expand(buffer, new_size, true);
  // The fill starts where the copied bytes end, clamped to the new size.
  fill_bytes(fresh->data() + std::min(copied, fresh->size), fresh->data() + fresh->size, byte);
  return fresh;
}

node_id copy_series(series_buffer* buffer) {
  node_id source_node = buffer->node;
  series_buffer* fresh = alloc_series_buffer(buffer->size, 1, 0);
  series_buffer* source = source_node ? buffer_of(source_node) : buffer;
  constexpr uint32_t not_copied =
      series_flag::big | series_flag::fixed | series_flag::owned | series_flag::marked | series_flag::system_code |
      series_flag::tied;
  // Only `big` comes from the fresh buffer's own flags; the other listed flags are dropped, and
  // the rest are taken from the source.
  fresh->flags = (source->flags & ~not_copied) | (fresh->flags & series_flag::big);
  fresh->tail = source->used();
  std::memcpy(fresh->data(), source->head(), source->size - source->offset);
  node_id node = alloc_node();
  pair(node, fresh);
  return node;
}

cell* alloc_tail(series_buffer* buffer) {
  // A full buffer is doubled, and the rest of the function works on the buffer `expand_series`
  // returns.
  if (buffer->tail + sizeof(cell) > buffer->size) buffer = expand_series(buffer, 0);
  auto* slot = reinterpret_cast<cell*>(buffer->end());
  buffer->tail += sizeof(cell);
  *slot = cell{unset_header, 0, 0, 0};
  return slot;
}

cell* alloc_block_tail(const cell& block) { return alloc_tail(buffer_of(block.payload2)); }

uint8_t* alloc_tail_bytes(series_buffer* buffer, uint32_t n) {
  if (uint64_t{buffer->tail} + n > buffer->size)
    buffer = expand_series(buffer, n > buffer->size ? int64_t{n} * 2 : int64_t{buffer->size} * 2);
  uint8_t* place = buffer->end();
  buffer->tail += n;
  return place;
}

}  // namespace tav
