// event!: the cell of the value a GUI backend hands to the GUI layer for every event it
// dispatches. The backend registers the type and its actions; the layout is read here.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::event {

// Payload 1 the event type id, payload 2 the reference of a dispatch record or, with the
// header's event_block bit, the node of a made event's block [face window offset picked],
// payload 3 the flags.
inline uint32_t type_id_of(const cell& event) { return event.payload1; }
inline void set_type_id(cell& event, uint32_t type_id) { event.payload1 = type_id; }
inline uint32_t reference_of(const cell& event) { return event.payload2; }
inline node_id block_of(const cell& event) { return event.payload2; }
inline uint32_t flags_of(const cell& event) { return event.payload3; }

}  // namespace tav::event
