// System throw, catch slots and the numbered runtime-error report.
#include "runtime/throw.hpp"

#include <signal.h>

#include <cstdio>
#include <new>

#include "runtime/console_out.hpp"
#include "runtime/errors.hpp"
#include "runtime/heap.hpp"
#include "runtime/platform.hpp"

extern "C" char __executable_start;

namespace tav {


namespace {

struct numbered_message {
  uint32_t number;
  const char* text;
};

constexpr numbered_message messages[] = {
#define TAV_FATAL_MESSAGE(name, number, text) {fatal::name, text},
    TAV_FATAL_ERRORS(TAV_FATAL_MESSAGE)
#undef TAV_FATAL_MESSAGE
};

}  // namespace

void system_throw(uint32_t code) {
  pending_throw::code_ = code;
  throw system_throw_signal{};
}

const char* runtime_error_message(uint32_t number) {
  for (const auto& m : messages)
    if (m.number == number) return m.text;
  return "unknown error code!";
}

uint32_t load_offset(const void* address) {
  auto base = reinterpret_cast<uintptr_t>(&__executable_start);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - base);
}

// Called from signal handlers too, so the report allocates nothing. A print the fault cut
// short leaves its text pending; it is written ahead of the report. The report runs the
// terminal backend's hooks: when one of them faults in turn, the second call writes what is
// pending and ends the process with the first number.
TAV_SIGNAL_SAFE void runtime_error(uint32_t number, const void* address) {
  static volatile sig_atomic_t ending = 0;
  static volatile uint32_t first_number = 0;
  if (ending) {
    console_out::flush();
    platform::end_process(static_cast<int>(first_number & 0xFF));
  }
  first_number = number;
  ending = 1;
  platform::restore_terminal();
  console_out::drop_failed_writes(true);
  if (number != fatal::none) {
    std::fflush(stdout);
    print_line({print_item::of_text("\n*** Runtime Error "), print_item::of_integer(static_cast<int32_t>(number)),
                print_item::of_text(": "), print_item::of_text(runtime_error_message(number)),
                print_item::of_text("\n*** at: "), print_item::of_hex(load_offset(address)), print_item::of_text("h")});
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // A handler runs on memory of its own, but whatever it interrupted may be using the heap.
  if (!platform::on_signal_stack()) heap_free_all();
  platform::end_process(static_cast<int>(number & 0xFF));
}

[[gnu::noinline]] void runtime_error(uint32_t number) { runtime_error(number, __builtin_return_address(0)); }

[[gnu::noinline]] void top_level_catch() {
  if (thrown_code() == code::quit) runtime_error(fatal::none, nullptr);
  // Before anything catches errors (start-up), a want of memory is said as such.
  if (thrown_code() == code::error && last_fired().id == error_id::internal_no_memory)
    runtime_error(fatal::out_of_memory, __builtin_return_address(0));
  runtime_error(fatal::uncaught_throw, __builtin_return_address(0));
}

int run_with_top_level_catch(int (*body)(void*), void* context) {
  try {
    return body(context);
  } catch (const system_throw_signal&) {
    top_level_catch();
  } catch (const std::bad_alloc&) {
    // Memory ran out outside any native call, where no language error could be raised.
    runtime_error(fatal::out_of_memory);
  }
}

}  // namespace tav
