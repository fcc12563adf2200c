// The terminal's system calls: termios, TIOCGWINSZ, poll, and the signals that must not leave
// the terminal in raw mode.
#include "console/tty.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/platform.hpp"

namespace tav::terminal::tty {
namespace {

// The terminal modes read by raw_on just before it changed them; restore writes them back.
termios saved{};
// Set by raw_on and cleared by restore. It is a sig_atomic_t because signal handlers read and
// clear it.
volatile sig_atomic_t raw = 0;
// Set by on_resize from SIGWINCH and cleared by take_resized.
volatile sig_atomic_t resized = 0;
char leave_bytes[64];
// The length is zeroed before the bytes are replaced and set after them. A signal arriving in
// between writes nothing rather than a half-copied text.
volatile sig_atomic_t leave_length = 0;

// Signal handlers run this: tcsetattr is async-signal-safe.
void restore() {
  // Clearing raw before writing means a second signal, or a second way out, reaching restore does
  // nothing.
  if (!raw) return;
  raw = 0;
  // Partial writes are continued and EINTR is retried. Any other failure stops writing, but the
  // modes are still restored.
  for (ssize_t at = 0, n = 0; at < leave_length; at += n) {
    n = ::write(STDOUT_FILENO, leave_bytes + at, static_cast<size_t>(leave_length - at));
    if (n < 0 && errno == EINTR) n = 0;
    else if (n <= 0) break;
  }
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
}

void on_resize(int) { resized = 1; }

// The terminal first, then the signal's own action, as if no handler had been there.
void on_end(int signal) {
  // When platform::ask_hangup answers true, the handler returns with the terminal still raw and
  // the program running.
  if (signal == SIGHUP && platform::ask_hangup()) return;
  // The handler's own signal is blocked while it runs, so the raise below stays pending until it
  // returns; then the default action ends the program.
  platform::restore_terminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// A signal ignored when the program started stays ignored, as `nohup` expects.
void handle_unless_ignored(int signal, const struct sigaction& action) {
  struct sigaction current{};
  if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  ::sigaction(signal, &action, nullptr);
}

bool size_of(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace

bool console_p() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

bool raw_on(bool signal_keys) {
  if (raw) return true;
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  saved = mode;
  // Output flags are untouched, so a line feed written still moves to the start of the next line.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  if (signal_keys)
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  else
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | BRKINT | ISTRIP);
  // A read waits for at least one byte, with no inter-byte timer.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0) return false;
  raw = 1;
  return true;
}

void raw_off() { restore(); }

void set_leave_bytes(const char* bytes, size_t length) {
  leave_length = 0;
  length = length < sizeof leave_bytes ? length : sizeof leave_bytes - 1;
  for (size_t i = 0; i < length; ++i) leave_bytes[i] = bytes[i];
  leave_length = static_cast<sig_atomic_t>(length);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::set_terminal_restorer(restore);
  struct sigaction action{};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_end;
  // These three share flags 0, set before SA_RESTART is added below, so their interruptions show
  // as EINTR.
  handle_unless_ignored(SIGTERM, action);
  handle_unless_ignored(SIGHUP, action);
  handle_unless_ignored(SIGQUIT, action);
  action.sa_handler = on_resize;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

bool window_size(int& columns, int& rows) {
  // When standard output is redirected its ioctl fails, and the size comes from standard input.
  return size_of(STDOUT_FILENO, columns, rows) || size_of(STDIN_FILENO, columns, rows);
}

bool take_resized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

long read_input(uint8_t* buffer, size_t size, int timeout_ms) {
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) {
      // A hangup ends the input: the console quits as at its end.
      if (platform::hangup_requested()) return -1;
      // An endless wait resumes after a signal. A finite one answers 0, as if its time had run
      // out, without waiting out the rest.
      if (timeout_ms < 0) continue;
      return 0;
    }
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR && !platform::hangup_requested()) continue;
    // A read of 0 bytes is the end of input and answers -1, like a failure.
    return n <= 0 ? -1 : static_cast<long>(n);
  }
}

void write_output(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // Any error other than EINTR, or a write of nothing, drops the rest of the bytes.
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace tav::terminal::tty
