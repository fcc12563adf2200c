// Externals registry: type table, slot table with its free and live lists, and the sweep.
#include "runtime/externals.hpp"

#include "runtime/heap.hpp"
#include "runtime/throw.hpp"

namespace tav::externals {

namespace {

registry the_registry{};

constexpr uint32_t type_of(uint32_t type_word) { return type_word & type_mask; }

// Chains [first, end) as free slots, the last one ending the list.
void chain_free(uint32_t first, uint32_t end) {
  for (uint32_t i = first; i < end; ++i) the_registry.slots[i] = {free_bit, static_cast<int32_t>(i + 1), nullptr};
  the_registry.slots[end - 1].next = -1;
}

void grow() {
  uint32_t old = the_registry.capacity;
  the_registry.capacity = old * 2;
  the_registry.slots = static_cast<slot*>(heap_realloc(the_registry.slots, sizeof(slot) * the_registry.capacity));
  chain_free(old, the_registry.capacity);
}

bool live_p(int32_t index) {
  return index >= 0 && static_cast<uint32_t>(index) < the_registry.capacity && !(the_registry.slots[index].type & free_bit);
}

void release_object(uint32_t type_word, void* object) {
  uint32_t type = type_of(type_word);
  if (type >= 1 && type <= the_registry.type_count && the_registry.types[type - 1].release) the_registry.types[type - 1].release(object);
}

void push_free(int32_t index) {
  the_registry.slots[index] = {free_bit, the_registry.free_head, nullptr};
  the_registry.free_head = index;
}

}  // namespace

registry& state() { return the_registry; }

void init() {
  the_registry.types = static_cast<handle_type*>(heap_alloc_zeroed(sizeof(handle_type) * type_capacity));
  the_registry.type_count = 0;
  the_registry.capacity = initial_slots;
  the_registry.slots = static_cast<slot*>(heap_alloc(sizeof(slot) * initial_slots));
  chain_free(0, initial_slots);
  the_registry.free_head = 0;
  the_registry.live_head = -1;
}

uint32_t register_type(const char* name, release_routine release) {
  if (the_registry.type_count == type_capacity) runtime_error(fatal::assertion_failed);
  the_registry.types[the_registry.type_count++] = {name, release};
  return the_registry.type_count;
}

int32_t store(void* object, uint32_t type_word) {
  int32_t index = the_registry.free_head;
  if (the_registry.slots[index].next == -1) {
    grow();
    the_registry.slots[index].next = static_cast<int32_t>(the_registry.capacity / 2);
  }
  the_registry.free_head = the_registry.slots[index].next;
  the_registry.slots[index] = {type_word & ~(free_bit | mark_bit), the_registry.live_head, object};
  the_registry.live_head = index;
  return index;
}

bool mark(int32_t index, void* object) {
  if (!live_p(index)) return false;
  slot& s = the_registry.slots[index];
  bool fresh = !(s.type & mark_bit);
  s.type |= mark_bit;
  if (object) s.object = object;
  return fresh;
}

// The unmarked slots leave the live list for a private one first: a release routine that
// allocates may run a whole collection, which must find the registry consistent.
void sweep() {
  int32_t doomed = -1;
  int32_t* link = &the_registry.live_head;
  while (*link != -1) {
    int32_t index = *link;
    slot& s = the_registry.slots[index];
    if (s.type & mark_bit) {
      s.type &= ~mark_bit;
      link = &s.next;
    } else {
      *link = s.next;
      s.type |= free_bit;  // neither live nor on the free list until released
      s.next = doomed;
      doomed = index;
    }
  }
  while (doomed != -1) {
    int32_t index = doomed;
    slot taken = the_registry.slots[index];
    doomed = taken.next;
    push_free(index);
    release_object(taken.type, taken.object);
  }
}

}  // namespace tav::externals
