// Output hooks: the printer of string! values and the terminal backend's hooks around printing.
#include "runtime/output_hooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_fixture.hpp"
#include "runtime/console_out.hpp"
#include "runtime/series.hpp"
#include "runtime/tui_hooks.hpp"
#include "runtime/unicode.hpp"
#include "stdout_capture.hpp"

namespace tav {
namespace {

using testing::output_of;

// Each test restores the terminal backend's hooks it set.
class OutputHooks : public testing::fresh_memory {
 protected:
  void TearDown() override {
    tui::hooks() = {};
    fresh_memory::TearDown();
  }
};

// A string! value over a buffer whose data starts mid-area, so the offset matters.
cell string_value(uint32_t unit, const std::vector<uint32_t>& code_points, uint32_t head) {
  node_id node = alloc_series(static_cast<uint32_t>(code_points.size()) + 8, unit, -1);
  series_buffer* buffer = buffer_of(node);
  for (size_t i = 0; i < code_points.size(); ++i) unicode::set_unit(buffer->head(), i, unit, code_points[i]);
  buffer->tail = buffer->offset + static_cast<uint32_t>(code_points.size() * unit);
  return cell{7, head, node, 0};
}

std::vector<uint32_t> code_points_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(OutputHooks, PrinterWritesTheStringFromItsHead) {
  struct row {
    uint32_t unit;
    std::vector<uint32_t> code_points;
    uint32_t head;
    bool newline;
    const char* expected;
  };
  const row rows[] = {
      {1, {'c', 'a', 'f', 0xE9}, 0, false, "caf\xC3\xA9"},
      {2, {'\x1B', '[', '1', 'm', 0x20AC}, 0, true, "\x1B[1m\xE2\x82\xAC\n"},
      {4, {'a', 0x1F600, 'b'}, 1, true, "\xF0\x9F\x98\x80" "b\n"},
      {2, {'a', 'b', 0x416}, 2, false, "\xD0\x96"},
      {1, code_points_of("ab"), 2, true, "\n"},  // head at the tail: only the line end
      {1, code_points_of("ab"), 9, false, ""},   // head beyond the tail: nothing
      {4, code_points_of("ab"), 5, true, "\n"},
  };
  for (const row& r : rows) {
    cell value = string_value(r.unit, r.code_points, r.head);
    EXPECT_EQ(output_of([&] { output_hooks::print_value(value, r.newline); }), r.expected)
        << "unit " << r.unit << " head " << r.head;
  }
}

TEST_F(OutputHooks, PrinterReportsAnUnknownUnitWidth) {
  node_id node = alloc_series(4, 8, 0);
  buffer_of(node)->tail = 16;
  cell value{7, 0, node, 0};
  EXPECT_EQ(output_of([&] { output_hooks::print_value(value, false); }), "Error: unknown string encoding: 8\n");
}

// The terminal backend's hooks run around each print, with the text written in between.
testing::captured_stdout* capture = nullptr;
std::vector<std::string> hook_log;

void before() { hook_log.push_back("before at " + std::to_string(capture->size())); }
void after() { hook_log.push_back("after at " + std::to_string(capture->size())); }

TEST_F(OutputHooks, TerminalHooksRunBeforeAndAfterEachPrint) {
  tui::hooks() = {before, after, nullptr};
  hook_log.clear();
  cell value = string_value(1, code_points_of("hello"), 0);
  {
    testing::captured_stdout captured;
    capture = &captured;
    output_hooks::print_value(value, true);
    print_line({print_item::of_integer(42)});
    print_line("!");
    capture = nullptr;
  }
  EXPECT_EQ(hook_log, (std::vector<std::string>{"before at 0", "after at 6", "before at 6", "after at 9",
                                                "before at 9", "after at 11"}));
}

}  // namespace
}  // namespace tav
