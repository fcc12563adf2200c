// Tracked process heap and the numeric helpers of the lowest layer.
#include "runtime/heap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "runtime/platform.hpp"
#include "runtime/start_snapshot.hpp"
#include "runtime/throw.hpp"

namespace tav {

namespace {

heap_list tracked_blocks{nullptr, nullptr};

heap_block* header_of(void* pointer) { return static_cast<heap_block*>(pointer) - 1; }

void* data_of(heap_block* block) { return block + 1; }

// From this size on a block takes pages of its own: they can come as huge pages, and the block
// grows by moving its pages rather than copying them.
constexpr size_t mapped_size = platform::huge_page_size;

// Whole huge pages, so that the pages a growing block moves and the ones it adds never share one.
size_t mapped_length(size_t size) { return round_up(size + sizeof(heap_block), mapped_size); }

heap_block* take_block(size_t size) {
  const size_t total = size + sizeof(heap_block);
  void* memory = total >= mapped_size     ? platform::try_allocate_pages(mapped_length(size))
                 : start_snapshot::making() ? start_snapshot::zone_bytes(total)
                                          : std::malloc(total);
  auto* block = static_cast<heap_block*>(memory);
  if (block) block->mapped = total >= mapped_size;
  return block;
}

void give_back(heap_block* block) {
  if (block->mapped)
    platform::free_pages(block, mapped_length(block->size));
  else
    std::free(block);
}

// A block for `size` bytes holding the old one's data, as much of it as fits.
heap_block* resize_block(heap_block* old, size_t size) {
  const size_t total = size + sizeof(heap_block);
  if (!old->mapped && total < mapped_size) return static_cast<heap_block*>(std::realloc(old, total));
  if (old->mapped && total >= mapped_size) {
    const size_t length = mapped_length(old->size), new_length = mapped_length(size);
    if (new_length <= length) {
      if (new_length < length) platform::free_pages(reinterpret_cast<uint8_t*>(old) + new_length, length - new_length);
      return old;
    }
    return static_cast<heap_block*>(platform::grow_pages(old, length, new_length));
  }
  heap_block* block = take_block(size);
  if (!block) return nullptr;
  std::memcpy(data_of(block), data_of(old), std::min<size_t>(old->size, size));
  give_back(old);
  return block;
}

// A block from the start snapshot's zone stays off the list: it is never given back, and the list's
// links would tie it to blocks of the process that made the snapshot.
void append(heap_block* block, size_t size) {
  block->size = static_cast<uint32_t>(size);
  if (start_snapshot::in_zone(block)) {
    block->previous = block->next = nullptr;
    return;
  }
  block->previous = tracked_blocks.tail;
  block->next = nullptr;
  if (tracked_blocks.tail)
    tracked_blocks.tail->next = block;
  else
    tracked_blocks.head = block;
  tracked_blocks.tail = block;
}

void unlink(heap_block* block) {
  if (block->previous)
    block->previous->next = block->next;
  else
    tracked_blocks.head = block->next;
  if (block->next)
    block->next->previous = block->previous;
  else
    tracked_blocks.tail = block->previous;
}

bool on_list(heap_block* block) {
  for (heap_block* b = tracked_blocks.head; b; b = b->next)
    if (b == block) return true;
  return false;
}

[[gnu::cold, noreturn]] void out_of_memory(const void* caller) { runtime_error(fatal::out_of_memory, caller); }

}  // namespace

[[gnu::noinline]] void* heap_alloc(size_t size) {
  heap_block* block = take_block(size);
  if (!block) out_of_memory(__builtin_return_address(0));
  append(block, size);
  return data_of(block);
}

[[gnu::noinline]] void* heap_alloc_zeroed(size_t size) {
  heap_block* block = take_block(size);
  if (!block) out_of_memory(__builtin_return_address(0));
  append(block, size);
  std::memset(data_of(block), 0, size);
  return data_of(block);
}

void* heap_try_alloc(size_t size) {
  if (size > UINT32_MAX - sizeof(heap_block)) return nullptr;  // the header keeps a 32-bit size
  heap_block* block = take_block(size);
  if (!block) return nullptr;
  append(block, size);
  return data_of(block);
}

// A pointer that is not on the list is ignored, so the list is searched before unlinking.
void heap_free(void* pointer) {
  if (!pointer) return;
  heap_block* block = header_of(pointer);
  if (start_snapshot::in_zone(block)) {
    if (!block->mapped) start_snapshot::zone_release(block);
    return;
  }
  if (!on_list(block)) return;
  unlink(block);
  give_back(block);
}

namespace {

void* moved_from_zone(heap_block* old, size_t size) {
  heap_block* block = take_block(size);
  if (!block) return nullptr;
  std::memcpy(data_of(block), data_of(old), std::min<size_t>(old->size, size));
  append(block, size);
  if (!old->mapped) start_snapshot::zone_release(old);
  return data_of(block);
}

// The block resized and relinked in its place on the list; null, the block left as it was,
// when the memory cannot be had.
void* relink_resized(void* pointer, size_t size) {
  heap_block* old = header_of(pointer);
  if (start_snapshot::in_zone(old)) return moved_from_zone(old, size);
  heap_block* previous = old->previous;
  heap_block* next = old->next;
  heap_block* block = resize_block(old, size);
  if (!block) return nullptr;
  block->size = static_cast<uint32_t>(size);
  block->previous = previous;
  block->next = next;
  if (previous)
    previous->next = block;
  else
    tracked_blocks.head = block;
  if (next)
    next->previous = block;
  else
    tracked_blocks.tail = block;
  return data_of(block);
}

}  // namespace

[[gnu::noinline]] void* heap_realloc(void* pointer, size_t size) {
  if (!pointer) return heap_alloc(size);
  if (size == 0) {
    heap_free(pointer);
    return nullptr;
  }
  void* resized = relink_resized(pointer, size);
  if (!resized) out_of_memory(__builtin_return_address(0));
  return resized;
}

void* heap_try_realloc(void* pointer, size_t size) {
  if (size == 0 || size > UINT32_MAX - sizeof(heap_block)) return nullptr;
  if (!pointer) return heap_try_alloc(size);
  return relink_resized(pointer, size);
}

void heap_free_all() {
  heap_block* block = tracked_blocks.head;
  tracked_blocks = {nullptr, nullptr};
  while (block) {
    heap_block* next = block->next;
    give_back(block);
    block = next;
  }
}

heap_list& tracked_heap() { return tracked_blocks; }

size_t heap_block_count() {
  size_t n = 0;
  for (heap_block* b = tracked_blocks.head; b; b = b->next) ++n;
  return n;
}

double normalize_angle(double degrees, int mode) {
  double x = std::fmod(degrees, 360.0);
  if (x > 180 || x < -180) x += x < 0 ? 360 : -360;
  if (x > 90 || x < -90) {
    if (mode == 0)
      x += x < 0 ? 180 : -180;
    else if (mode == 2)
      x = (x < 0 ? -180 : 180) - x;
  }
  return x * std::numbers::pi / 180.0;
}

}  // namespace tav
