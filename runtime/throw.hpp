// System throw: the lowest layer of non-local control, the catch-slot threshold rule,
// and the fatal runtime-error report.
#pragma once
#include <cstdint>

// Code that runs on the signal stack or ends the process is left out of AddressSanitizer's
// instrumentation, which would otherwise take the signal stack for a corrupt thread stack.
#define TAV_SIGNAL_SAFE __attribute__((no_sanitize("address")))

namespace tav {

// Codes carried by the system throw. Comparison is always unsigned.
namespace code {
inline constexpr uint32_t error = 0x7FFFFFFF;
inline constexpr uint32_t break_ = 0x7FFFFFFE;
inline constexpr uint32_t continue_ = 0x7FFFFFFD;
inline constexpr uint32_t return_ = 0x7FFFFFFC;
inline constexpr uint32_t exit = 0x7FFFFFFB;
inline constexpr uint32_t throw_ = 0x7FFFFFFA;
inline constexpr uint32_t integer_power_overflow = 0x7FFFFFF9;
inline constexpr uint32_t page_alloc_failed = 0x7FFFFFF7;
inline constexpr uint32_t page_free_failed = 0x7FFFFFF6;
inline constexpr uint32_t quit = 0x0BADCAFE;
inline constexpr uint32_t lexer_stop = 10;
inline constexpr uint32_t silent_draw_error = 1;  // a draw error under a silent view
inline constexpr uint32_t top_level = 0xFFFFFFFF;
}  // namespace code

// What the system throw raises. It carries nothing: the code stays in `thrown_code`.
struct system_throw_signal {};

[[noreturn]] void system_throw(uint32_t code);

// The pending code of the last system throw; it stays set for the catcher to read and clear.
// Only `system_throw` sets it.
class pending_throw {
  static inline constinit uint32_t code_ = 0;
  friend void system_throw(uint32_t code);
  friend uint32_t thrown_code();
  friend void clear_thrown_code();
  friend void restore_thrown_code(uint32_t code);
};
inline uint32_t thrown_code() { return pending_throw::code_; }
// The catcher has taken the pending throw.
inline void clear_thrown_code() { pending_throw::code_ = 0; }
// Puts back the pending code that what ran since it was read may have replaced.
inline void restore_thrown_code(uint32_t code) { pending_throw::code_ = code; }

// True when a catch slot with this threshold stops the pending code.
inline bool catch_accepts(uint32_t threshold) { return thrown_code() <= threshold; }

// A catch slot: runs `body`; a system throw whose code is not above `threshold` is
// handed to `handler(code)`, any other code passes on to the next outer slot.
template <class Body, class Handler>
auto catch_slot(uint32_t threshold, Body&& body, Handler&& handler) -> decltype(body()) {
  try {
    return body();
  } catch (const system_throw_signal&) {
    if (!catch_accepts(threshold)) throw;
    return handler(thrown_code());
  }
}

// The fatal errors by number, with the text of their report: those of the signals a fault
// raises, then those the program reports of itself.
#define TAV_FATAL_ERRORS(X)                                                \
  X(access_violation, 1, "access violation")                               \
  X(invalid_alignment, 2, "invalid alignment")                             \
  X(breakpoint, 3, "breakpoint")                                           \
  X(single_step, 4, "single step")                                         \
  X(bounds_exceeded, 5, "bounds exceeded")                                 \
  X(float_denormal_operand, 6, "float denormal operan")                    \
  X(float_divide_by_zero, 7, "float divide by zero")                       \
  X(float_inexact_result, 8, "float inexact result")                       \
  X(float_invalid_operation, 9, "float invalid operation")                 \
  X(float_overflow, 10, "float overflow")                                  \
  X(float_stack_check, 11, "float stack check")                            \
  X(float_underflow, 12, "float underflow")                                \
  X(integer_divide_by_zero, 13, "integer divide by zero")                  \
  X(integer_overflow, 14, "integer overflow")                              \
  X(privileged_instruction, 15, "privileged instruction")                  \
  X(invalid_virtual_address, 16, "invalid virtual address")                \
  X(illegal_instruction, 17, "illegal instruction")                        \
  X(non_continuable_exception, 18, "non-continuable exception")            \
  X(stack_overflow, 19, "stack error or overflow")                         \
  X(invalid_disposition, 20, "invalid disposition")                        \
  X(guard_page, 21, "guard page")                                          \
  X(invalid_handle, 22, "invalid handle")                                  \
  X(illegal_operand, 23, "illegal operand")                                \
  X(illegal_addressing_mode, 24, "illegal addressing mode")                \
  X(illegal_trap, 25, "illegal trap")                                      \
  X(coprocessor_error, 26, "coprocessor error")                            \
  X(no_physical_address, 27, "non-existent physical address")              \
  X(object_hardware_error, 28, "object specific hardware error")           \
  X(memory_error_action_required, 29, "hardware memory error consumed AR") \
  X(memory_error_action_optional, 30, "hardware memory error consumed AO") \
  X(privileged_register, 31, "privileged register")                        \
  X(segmentation_fault, 32, "segmentation fault")                          \
  X(fpu_error, 33, "FPU error")                                            \
  X(bus_error, 34, "Bus error")                                            \
  X(out_of_memory, 94, "out of memory")                                    \
  X(uncaught_throw, 95, "no CATCH for THROW")                              \
  X(assertion_failed, 98, "assertion failed")                              \
  X(unknown_error, 99, "unknown error")                                    \
  X(no_case_matched, 100, "no value matched in CASE")                      \
  X(no_switch_matched, 101, "no value matched in SWITCH")

namespace fatal {
enum : uint32_t {
  none = 0,  // ends the process without a report
#define TAV_FATAL_NUMBER(name, number, text) name = number,
  TAV_FATAL_ERRORS(TAV_FATAL_NUMBER)
#undef TAV_FATAL_NUMBER
};
}  // namespace fatal

// Prints the numbered report (nothing for fatal::none), frees the tracked heap and ends the
// process with `number` as its status. `address` is shown relative to the load base.
[[noreturn]] void runtime_error(uint32_t number, const void* address);
[[noreturn]] void runtime_error(uint32_t number);  // at the caller's address

const char* runtime_error_message(uint32_t number);

// Offset of a code address from the executable's load base, as the report shows it.
uint32_t load_offset(const void* address);

// The outermost slot's handler: quit ends silently, anything else is "no CATCH for THROW".
[[noreturn]] void top_level_catch();

// Runs `body` inside the outermost catch slot (threshold 0xFFFFFFFF) and answers its status.
int run_with_top_level_catch(int (*body)(void*), void* context);

}  // namespace tav
