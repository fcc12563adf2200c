// Reading a text one character at a time from C++: its buffer's data is looked up again
// (`refresh`) after every step that may allocate, as the collector may move it.
#pragma once
#include <cstdint>

#include "datatypes/series.hpp"
#include "runtime/cell.hpp"
#include "runtime/unicode.hpp"

namespace tav::library {

inline constexpr uint32_t no_char = 0xFFFFFFFF;

struct text_cursor {
  cell text;
  uint32_t end;
  const uint8_t* data = nullptr;
  uint32_t unit = 1;

  void refresh() {
    series_buffer* buffer = series::buffer(text);
    data = buffer->data() + buffer->offset;
    unit = buffer->unit();
  }
  // The character at i, no_char past the end.
  uint32_t char_at(uint32_t i) const { return i < end ? unicode::get_unit(data, i, unit) : no_char; }
};

}  // namespace tav::library
