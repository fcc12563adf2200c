// Platform layer: process start-up (runtime thread, signals, arguments) and the thin
// table of operating-system services the runtime calls by name.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace tav {

// The process-wide record start-up fills. `thrown_code` lives beside it (runtime/throw.hpp).
struct system_state_record {
  int argument_count;
  char** arguments;  // UTF-8, ends with a null entry; blocks of the tracked heap
  uint32_t reserved;
};
const system_state_record& system_state();
// Replaces the command line the record holds: the snapshot writer starts up with a neutral one,
// then puts the process's back.
void set_command_line(int argument_count, char** arguments);

namespace platform {

// Bounds of the runtime thread's machine stack (low address first) and its guard zone.
struct stack_bounds {
  char* low;
  char* high;
  char* guard_low;
  char* guard_high;
};
const stack_bounds& runtime_stack();
bool on_runtime_thread();

// Prepares the process (signals on an alternate stack, SIGPIPE ignored, UTF-8 arguments)
// and runs `body` on the runtime thread with its large, lazily committed stack. Answers
// the status `body` returned.
int start_up(int argc, char** argv, int (*body)(void*), void* context);

// Ctrl-C (SIGINT) ends a script at once with this status, after giving the terminal back.
inline constexpr int interrupted_script_status = 130;
// From this call on, Ctrl-C only asks for an interrupt (`interrupt_requested`): the interactive
// console stops the evaluation at its next step and quits with status 0 after saving its
// settings. A second Ctrl-C before that ends the process at once with status 0.
void ask_on_interrupt();
// Asks for an interrupt when the console asks on interrupts and none is pending; answers
// whether it asked. Safe in a signal handler.
bool ask_interrupt();
// The console has taken the interrupt asked for.
void clear_interrupt();
// A hangup (SIGHUP) while the console asks on interrupts: instead of ending at once, the
// console is asked to quit as `q` does, saving its settings, and the program then ends with the
// status of a hangup. `ask_hangup` answers whether it asked; it does not when the console does
// not ask or a hangup was asked already. Safe in a signal handler.
inline constexpr int hangup_status = 129;
bool ask_hangup();

// What the signal handlers asked for; only the functions above change it.
class signal_requests {
 public:
  static bool interrupt() { return interrupt_ != 0; }
  static bool hangup() { return hangup_ != 0; }

 private:
  friend bool ask_interrupt();
  friend void clear_interrupt();
  friend bool ask_hangup();
  static inline constinit volatile sig_atomic_t interrupt_ = 0;
  static inline constinit volatile sig_atomic_t hangup_ = 0;
};
inline bool interrupt_requested() { return signal_requests::interrupt(); }
inline bool hangup_requested() { return signal_requests::hangup(); }
// True inside a signal handler running on the alternate signal stack.
bool on_signal_stack();
// Gives the terminal back its modes: called on every way out of the process (the exit, the
// fatal report, SIGINT). The terminal layer sets it; it must be safe in a signal handler.
void set_terminal_restorer(void (*hook)());
void restore_terminal();
// Holds back the signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while it
// lives: what is written to the terminal and the bytes that give it back change together.
class ending_signals_held {
 public:
  ending_signals_held();
  ~ending_signals_held();
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t previous_;
};
// Ends the process at once with `status`: no exit handlers, no flushing. Safe in a signal
// handler.
[[noreturn]] void end_process(int status);

void* allocate_pages(size_t size, bool executable);  // throws code 0x7FFFFFF7 on failure
void free_pages(void* address, size_t size);         // throws code 0x7FFFFFF6 on failure
// The size of a huge page: ranges of at least this many bytes are aligned for huge pages.
inline constexpr size_t huge_page_size = size_t{2} << 20;
// As allocate_pages for data, answering null on failure. From huge_page_size on the range is
// aligned for huge pages.
void* try_allocate_pages(size_t size);
// Moves the pages of a range from try_allocate_pages to a new one of `new_size` (larger) without
// copying them; the old range is gone. Null, with the old range kept, when no memory is had.
void* grow_pages(void* address, size_t size, size_t new_size);
size_t page_size();
// An address range that holds no memory until parts of it are committed (read/write).
void* reserve_pages(size_t size);                     // throws code 0x7FFFFFF7 on failure
// The most that each of start-up's two large reservations (the runtime stack, the node range)
// may take: an eighth of an address-space limit (ulimit -v), so that together they leave
// three quarters of it to the heap; no bound without a limit.
size_t reservation_bound();
void commit_pages(void* address, size_t size);        // throws code 0x7FFFFFF7 on failure
// Gives committed pages back to the system; they stay readable and read as zeros.
void discard_pages(void* address, size_t size);

// The current directory as a tracked-heap UTF-8 buffer (caller frees); `length` gets the
// byte count without the terminator. Null when it cannot be read.
char* get_current_dir(size_t& length);
bool set_current_dir(const char* path);
bool set_env(const char* name, const char* value);  // a null value deletes

// Fills the buffer from the kernel's cryptographically secure source; raises
// internal/feature-na when the source is unavailable.
void random_bytes(uint8_t* buffer, size_t n);

void sleep(double seconds);
uint32_t get_date(bool utc);    // year << 17 | month << 12 | day << 7 | zone
uint32_t get_date_at(int64_t unix_seconds, bool utc);
uint32_t pack_zone(int minutes_east);

}  // namespace platform
}  // namespace tav
