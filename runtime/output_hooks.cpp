// Output hooks: the printer of the language's values.
#include "runtime/output_hooks.hpp"

#include <bit>
#include <cstdio>

#include "runtime/console_out.hpp"
#include "runtime/memory.hpp"
#include "runtime/tui_hooks.hpp"

namespace tav::output_hooks {

// The terminal backend's before_print and after_print hooks bracket the write, and stdout is
// flushed before after_print runs.
void print_value(const cell& value, bool newline) {
  tui::before_print();
  series_buffer* buffer = buffer_of(value.payload2);
  uint32_t unit = buffer->unit();
  if (unit == 1 || unit == 2 || unit == 4) {
    // The head index counts units, so it is shifted by log2 of the unit width to get bytes. For
    // example, unit 2 with head index 5 starts 10 bytes past the buffer's offset.
    uint64_t start = buffer->offset + (uint64_t{value.payload1} << std::countr_zero(unit));
    // A head past the tail is clamped to the tail, so the length is 0 and nothing is printed.
    if (start > buffer->tail) start = buffer->tail;
    const uint8_t* data = buffer->data() + start;
    size_t length = buffer->tail - start;
    switch (unit) {
      case 1: newline ? print_latin1_line(data, length) : print_latin1(data, length); break;
      case 2: newline ? print_ucs2_line(data, length) : print_ucs2(data, length); break;
      default: newline ? print_ucs4_line(data, length) : print_ucs4(data, length); break;
    }
  } else {
    // Any unit width other than 1, 2 or 4 is reported as an error line instead of the text.
    print_line({print_item::of_text("Error: unknown string encoding: "), print_item::of_integer(static_cast<int32_t>(unit))});
  }
  std::fflush(stdout);
  tui::after_print();
}

}  // namespace tav::output_hooks
