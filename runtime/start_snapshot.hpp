// Start snapshot: the state a finished start-up leaves, made once at build time and mapped back at
// each start instead of being built again.
//
// While a snapshot is being made, every block the runtime takes (memory frames, the node range,
// tracked-heap blocks, C++ `new`) comes from one zone at a fixed address. The program is linked at
// a fixed address too, so the zone's pages and the program's changed data words are saved as they
// are, with no pointer to relocate. The snapshot is appended to the program file behind a page
// boundary; a start maps the saved pages copy-on-write from that file at their own addresses and
// copies the changed data words back.
//
// What start-up took from the process (arguments, environment, terminal, current folder) is not
// part of it: the caller fills that in again after `map`. Nor is anything outside the zone and the
// program's data: start-up must leave no pointer to another library, a machine stack or the C
// heap, and must not change a heap block made before it. `write` refuses a changed data word of
// the program that points into any mapping but the zone and the program, naming the word, and a
// changed heap block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav::start_snapshot {

inline constexpr uintptr_t zone_base = 0x300000000000;
inline constexpr uintptr_t zone_size = uintptr_t{64} << 30;

inline bool in_zone(const void* address) {
  return reinterpret_cast<uintptr_t>(address) - zone_base < zone_size;
}

// True from `begin_making` on: the allocations below then come from the zone.
extern bool making;

// Pages from the zone with the given protection, at the next free place; null when the zone is
// full or the place is taken.
void* zone_pages(size_t size, int protection);
// `size` bytes from the zone, 16-byte aligned. Nothing taken from the zone is given back.
void* zone_bytes(size_t size);

// The program's changed data words are found by comparing with this copy of its writable data,
// taken when start-up begins. The tracked-heap blocks made before then are not saved, so each
// block's checksum is kept too: start-up must leave them as they were.
struct data_copy {
  uint8_t* bytes;
  size_t size;
  std::vector<uint64_t> heap_sums;
};
data_copy begin_making();
// Writes the running program with the snapshot appended to the file at `path`. Answers an error
// text, or null once written.
const char* write(const data_copy& before, const char* path);

// Maps the program file's snapshot when it belongs to this very build. False, with nothing
// changed, when there is none, it belongs to another build, or its pages cannot be placed.
bool map();

}  // namespace tav::start_snapshot
