// The registry's tables as tests change them: a type registered late and put back, a stand-in
// handler in one slot.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "datatypes/registry.hpp"

namespace tav::datatype {

struct tables_under_test {
  std::array<type_name_entry, type_table_size> names = std::to_array(tables::names_);
  std::array<erased_handler, row_stride> row{};
  uint8_t type;
  uint32_t max_type_id = tables::max_type_id_;

  // Keeps what registering `late_type` changes, to put it back at the end of the test.
  explicit tables_under_test(uint8_t late_type) : type(late_type) {
    std::copy_n(tables::handlers_ + type * row_stride, row_stride, row.begin());
  }
  ~tables_under_test() {
    std::copy(names.begin(), names.end(), tables::names_);
    std::copy(row.begin(), row.end(), tables::handlers_ + type * row_stride);
    tables::max_type_id_ = max_type_id;
  }
  tables_under_test(const tables_under_test&) = delete;
  tables_under_test& operator=(const tables_under_test&) = delete;

  static void lower_max_type_id(uint32_t id) { tables::max_type_id_ = id; }
  static erased_handler& slot(uint32_t type, uint32_t action) { return tables::handlers_[type * row_stride + action - 1]; }
};

}  // namespace tav::datatype
