// C++ allocation: from the start snapshot's zone while a snapshot is made, from the C heap
// otherwise. What the zone gave is never given back, and its pages may be mapped from the
// program file, so a release of it only clears it while the snapshot is being made.
#include <cstdlib>
#include <new>

#include "runtime/start_snapshot.hpp"

namespace {

void* take(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* memory = nullptr;
  if (tav::start_snapshot::making() && alignment <= 16)
    memory = tav::start_snapshot::zone_bytes(size);
  else
    memory = alignment <= alignof(std::max_align_t) ? std::malloc(size)
                                                    : std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
  if (!memory) throw std::bad_alloc();
  return memory;
}

void give_back(void* memory) {
  if (tav::start_snapshot::in_zone(memory))
    tav::start_snapshot::zone_release(memory);
  else
    std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return take(size, 16); }
void* operator new[](std::size_t size) { return take(size, 16); }
void* operator new(std::size_t size, std::align_val_t alignment) { return take(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return take(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size, 16);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size, 16);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { give_back(memory); }
void operator delete[](void* memory) noexcept { give_back(memory); }
void operator delete(void* memory, std::size_t) noexcept { give_back(memory); }
void operator delete[](void* memory, std::size_t) noexcept { give_back(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { give_back(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { give_back(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { give_back(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { give_back(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { give_back(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { give_back(memory); }
