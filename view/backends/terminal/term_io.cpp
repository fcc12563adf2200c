// The backend's terminal: the process's own on top of the console's tty calls, and the
// terminal control sequences.
#include "view/backends/terminal/term_io.hpp"

#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "console/tty.hpp"
#include "runtime/console_out.hpp"
#include "view/backends/terminal/input.hpp"

namespace tav::tui {
namespace {

// The process's own terminal: each call goes to the console's tty functions, or to POSIX clock and
// sleep calls.
class system_terminal final : public term_io {
 public:
  void write(std::string_view bytes) override { terminal::tty::write_output(bytes.data(), bytes.size()); }
  long read(uint8_t* buffer, size_t size, int timeout_ms) override {
    return terminal::tty::read_input(buffer, size, timeout_ms);
  }
  uint64_t now_ms() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic time, so changes to the wall clock do not move timeouts.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  }
  bool window_size(int& columns, int& rows) override { return terminal::tty::window_size(columns, rows); }
  bool take_resized() override { return terminal::tty::take_resized(); }
  bool terminal_p() override { return terminal::tty::console_p(); }
  bool raw_on() override {
    // The handlers go in first, so raw input is never on without them.
    terminal::tty::install_handlers();
    return terminal::tty::raw_on(true);
  }
  void raw_off() override { terminal::tty::raw_off(); }
  void flush_streams() override {
    console_out::flush();
    // A null argument flushes every C output stream, after the runtime's own console output.
    std::fflush(nullptr);
  }
  void sleep(int ms) override {
    if (ms <= 0) return;
    // 1500 ms splits into {1, 500000000}. nanosleep writes the time still left back into `left`,
    // so a signal only resumes the wait; any other error ends it.
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  void set_leave_bytes(std::string_view bytes) override { terminal::tty::set_leave_bytes(bytes.data(), bytes.size()); }
};

system_terminal system_instance;
// The terminal every free function uses, until set_io replaces it.
term_io* current = &system_instance;

// "\033[" n final, or "\033[?" n final.
void write_sequence(const char* lead, int n, char final) {
  char bytes[24];
  std::string_view head(lead);
  head.copy(bytes, head.size());
  // The buffer's last byte is kept back for `final`. For ("\033[?", 1049, 'h') the bytes are ESC [
  // ? 1049 h.
  char* end = std::to_chars(bytes + head.size(), bytes + sizeof bytes - 1, n).ptr;
  *end++ = final;
  write_out(std::string_view(bytes, static_cast<size_t>(end - bytes)));
}

console_state the_console;

}  // namespace

console_state& console() { return the_console; }

term_io& io() { return *current; }
void set_io(term_io* replacement) { current = replacement ? replacement : &system_instance; }

void write_out(std::string_view bytes) { current->write(bytes); }
void dec_set(int mode) { write_sequence("\033[?", mode, 'h'); }
void dec_reset(int mode) { write_sequence("\033[?", mode, 'l'); }
void query_cursor() {
  write_out("\033[6n");
  // The input side is told a position report is on its way.
  input_buffer().expect_cursor_report();
}

void enter_alt_screen() {
  // Mode 1049 switches to the alternate screen, and 2J clears it.
  dec_set(1049);
  write_out("\033[2J");
}

void leave_alt_screen() { dec_reset(1049); }

void enable_mouse() {
  // 1000 reports button presses, 1003 every motion, and 1015 and 1006 choose the extended
  // coordinate encodings.
  for (int mode : {1000, 1003, 1015, 1006}) dec_set(mode);
}

void disable_mouse() {
  for (int mode : {1000, 1003, 1015, 1006}) dec_reset(mode);
}

namespace {

// The bytes that undo the screen and mouse modes, as given to set_way_back.
std::string way_back;

// The bytes that show the cursor again join the way back before the cursor is hidden: a signal
// that ends the program between the two still finds them.
void publish_leave_bytes() {
  std::string bytes = way_back;
  if (console().cursor_hidden) bytes += "\033[?25h";
  current->set_leave_bytes(bytes);
}

}  // namespace

void set_way_back(std::string modes) {
  way_back = std::move(modes);
  publish_leave_bytes();
}

// Outside terminal mode the cursor is the console's own: the backend leaves it alone.
void hide_cursor() {
  if (!console().ui_active || console().cursor_hidden) return;
  console().cursor_hidden = true;
  publish_leave_bytes();
  dec_reset(25);
}

void show_cursor() {
  if (!console().ui_active || !console().cursor_hidden) return;
  // The mirror of hide_cursor: the cursor is shown before the leave bytes drop their cursor part,
  // so an end between the two steps only shows it twice.
  dec_set(25);
  console().cursor_hidden = false;
  publish_leave_bytes();
}

void cursor_down(int lines) {
  if (lines >= 1) write_sequence("\033[", lines, 'B');
}

bool get_console_size() {
  // Set before the read, so every failure leaves 80 x 24.
  console().columns = 80;
  console().rows = 24;
  int columns = 0;
  int rows = 0;
  if (!current->window_size(columns, rows) || columns < 1 || rows < 1) return false;
  console().columns = columns;
  console().rows = rows;
  return true;
}

void enter_terminal_mode(bool fullscreen) {
  // Raw mode is switched on only once. If standard input is no terminal, or raw_on fails,
  // ui_active stays false and no cursor query is written.
  if (!console().ui_active && current->terminal_p() && current->raw_on()) {
    get_console_size();
    console().ui_active = true;
  }
  if (console().ui_active && !fullscreen) query_cursor();
}

void leave_terminal_mode() {
  if (!console().ui_active) return;
  // This comes before ui_active is cleared, since show_cursor acts only in terminal mode.
  show_cursor();
  current->raw_off();
  console().ui_active = false;
}

}  // namespace tav::tui
