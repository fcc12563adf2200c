// Widget records: a table of slots with generations, and the collector's view of their faces.
#include "view/backends/terminal/widget.hpp"

#include <algorithm>

#include "datatypes/values.hpp"
#include "runtime/collector.hpp"

namespace tav::tui {
namespace {

// Ids keep a 12-bit generation in the low bits and the slot index above them: slot 3 with
// generation 5 is 3 << 12 | 5 = 12293.
inline constexpr uint32_t id_generation_bits = 12;
inline constexpr uint32_t id_generation_mask = (1u << id_generation_bits) - 1;

struct slot {
  widget record;
  // Generations start at 1 and skip 0, so no id is ever no_widget, not even slot 0's.
  uint16_t generation = 1;
  bool live = false;
};

std::vector<slot> slots;
// Freed indexes are reused, the last one freed first.
std::vector<uint32_t> free_slots;
uint32_t live_count = 0;

// Collector callback: keeps each live record's face and ui from being collected.
void mark_widgets() {
  for (const slot& entry : slots) {
    if (!entry.live) continue;
    collector::mark_cell(entry.record.face);
    collector::mark_cell(entry.record.ui);
  }
}

slot* slot_of(widget_id id) {
  const uint32_t index = id >> id_generation_bits;
  if (id == no_widget || index >= slots.size()) return nullptr;
  slot& entry = slots[index];
  // A stale id holds an older generation than its slot, so it finds nothing.
  return entry.live && entry.generation == (id & id_generation_mask) ? &entry : nullptr;
}

}  // namespace

void register_widget_marker() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  collector::register_callback(mark_widgets);
}

widget_id make_widget(const cell& face, widget_id parent) {
  register_widget_marker();
  uint32_t index;
  if (free_slots.empty()) {
    index = static_cast<uint32_t>(slots.size());
    // slots may reallocate here, so widget pointers taken before a make_widget call can dangle.
    slots.emplace_back();
  } else {
    index = free_slots.back();
    free_slots.pop_back();
  }
  slot& entry = slots[index];
  entry.record = widget{};
  entry.record.face = face;
  entry.record.ui = none::value;
  entry.record.parent = parent;
  entry.live = true;
  ++live_count;
  const widget_id id = index << id_generation_bits | entry.generation;
  if (widget* owner = widget_of(parent)) owner->children.push_back(id);
  return id;
}

widget* widget_of(widget_id id) {
  slot* entry = slot_of(id);
  return entry ? &entry->record : nullptr;
}

void free_widget(widget_id id) {
  slot* entry = slot_of(id);
  if (!entry) return;
  // The children are moved out first. Each child's free then erases itself from an empty list, not
  // from the list being walked.
  const std::vector<widget_id> children = std::move(entry->record.children);
  for (widget_id child : children) free_widget(child);
  if (widget* owner = widget_of(entry->record.parent)) std::erase(owner->children, id);
  entry->record = widget{};
  entry->live = false;
  // The generation wraps within 12 bits and skips 0: 4095 becomes 0, then 1.
  uint16_t generation = static_cast<uint16_t>((entry->generation + 1) & id_generation_mask);
  entry->generation = generation ? generation : 1;
  free_slots.push_back(static_cast<uint32_t>(entry - slots.data()));
  --live_count;
}

uint32_t live_widgets() { return live_count; }

widget_id window_of(widget_id id) {
  for (;;) {
    widget* record = widget_of(id);
    if (!record) return no_widget;
    // A root has no parent. A stale parent id ends the climb with no_widget.
    if (!record->parent) return id;
    id = record->parent;
  }
}

}  // namespace tav::tui
