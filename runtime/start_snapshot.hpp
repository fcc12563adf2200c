// Start snapshot: the state a finished start-up leaves, made once at build time and mapped back at
// each start instead of being built again.
//
// While a snapshot is being made, every block the runtime takes (memory frames, the node range,
// tracked-heap blocks, C++ `new`) comes from one zone. The build makes the state twice, in two
// processes whose zones and program images lie at different addresses, and compares them word by
// word: a word that differs by the distance between the zones points into the zone, one that
// differs by the distance between the images points into the program, and any other difference
// fails the build, naming the word. The second process writes the program again with the
// snapshot in the room the program keeps for it (a section of its own, loaded, so that stripping
// the program keeps it): the zone's pages, the program's changed data words and the two lists of
// words to relocate. A start reserves a zone wherever the system places it, maps the saved pages
// copy-on-write from the program file, copies the changed data words back and adds to each
// listed word the distance from the writer's zone or image to its own.
//
// What start-up took from the process (arguments, environment, terminal, current folder) is not
// part of it: the writer starts up with none of its own, and the caller fills them in again after
// `map`. Nor is anything outside the zone and the program's data: start-up must leave no pointer
// to another library, a machine stack or the C heap, and must not change a heap block made before
// it. `write` refuses a changed data word of the program that points into any mapping but the zone
// and the program, naming the word, and a changed heap block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav::start_snapshot {

// The zone of this process: where a snapshot is being made, or where one was mapped; empty
// otherwise. Only this module changes it; every C++ allocation reads it.
class zone {
 public:
  static uintptr_t low() { return low_; }
  static bool contains(const void* address) { return reinterpret_cast<uintptr_t>(address) - low_ < length_; }
  static bool making() { return making_; }

 private:
  friend struct zone_setter;
  static inline constinit uintptr_t low_ = 0;
  static inline constinit uintptr_t length_ = 0;
  static inline constinit bool making_ = false;
};

inline bool in_zone(const void* address) { return zone::contains(address); }

// True from `begin_making` on: the allocations below then come from the zone.
inline bool making() { return zone::making(); }

// Pages from the zone with the given protection, at the next free place; null when the zone is
// full or the place is taken.
void* zone_pages(size_t size, int protection);
// `size` bytes from the zone, 16-byte aligned. Nothing taken from the zone is given back.
void* zone_bytes(size_t size);
// A block from `zone_bytes` that its owner is done with: cleared while the snapshot is being
// made, so that the dead copies a growing container leaves hold no pointers to relocate and their
// pages none to save; left alone once the zone is mapped.
void zone_release(void* block);

// The program's changed data words are found by comparing with this copy of its writable data,
// taken when start-up begins. The tracked-heap blocks made before then are not saved, so each
// block's checksum is kept too: start-up must leave them as they were.
struct data_copy {
  uint8_t* bytes;
  size_t size;
  std::vector<uint64_t> heap_sums;
};
// The first of the two makings puts its zone at one address, the second at another.
data_copy begin_making(bool second);
// The first making writes its state to `out` as it is; the second compares its own with the
// first's (read from `first`) and writes the program with the snapshot to `out`. Answers an error
// text, or null once written.
const char* write(const data_copy& before, int out, int first);

// Maps the program's snapshot when it belongs to this very build. Answers null once mapped, or,
// with nothing changed, why not: there is none, it belongs to another build, it is damaged, or
// its pages cannot be placed.
const char* map();

}  // namespace tav::start_snapshot
