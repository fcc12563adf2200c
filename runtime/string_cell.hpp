// Text value cells as the runtime makes and reads them: a string! cell over a node.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/memory.hpp"
#include "runtime/type_ids.hpp"

namespace tav::string_cell {

// A string! whose head is `head` characters from the buffer's offset, with no cache.
inline cell make(node_id node, uint32_t head = 0) { return cell{TYPE_STRING, head, node, 0}; }

inline node_id node(const cell& value) { return value.payload2; }
inline int32_t head(const cell& value) { return static_cast<int32_t>(value.payload1); }
inline node_id cache(const cell& value) { return value.payload3; }

}  // namespace tav::string_cell
