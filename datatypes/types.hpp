// Datatype descriptions: the registration name and parent of each type id, read by id.
#pragma once
#include <cstdint>

#include "runtime/type_ids.hpp"

namespace tav {

// Tables are sized for ids 0 to 56; 0 never names a type.
inline constexpr uint32_t type_table_size = 57;

struct type_description {
  const char* name;  // with its "!"; null for ids no type uses
  uint8_t parent;
};

inline constexpr auto type_descriptions = [] {
  struct table {
    type_description rows[type_table_size];
  } result{};
#define TAV_TYPE_ROW(id, suffix, name, parent) result.rows[id] = {name, parent};
  TAV_TYPES(TAV_TYPE_ROW)
#undef TAV_TYPE_ROW
  return result;
}();

constexpr const type_description& describe_type(uint8_t id) { return type_descriptions.rows[id]; }

}  // namespace tav
