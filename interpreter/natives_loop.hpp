// Loop frames: how the loop and iteration natives run a body in a loop frame, and what a pass
// ends with when break, continue or an exit aimed further out arrives.
#pragma once
#include <cstdint>

#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/platform.hpp"

namespace tav::natives::loop {

// Evaluates a block into the current frame's result slot; an exit that reached here as an
// exception is pending again when this returns.
inline void run(const cell& block, bool chain) {
  stack::top = stack::arguments;
  interpreter::detail::catch_exits([&] { interpreter::do_framed_body(block, chain); });
}

enum class after { next, stop, leave };

// Ctrl-C at the interactive console: the console quits as `quit` does, its settings saved.
[[noreturn, gnu::cold]] void quit_on_interrupt();
inline void answer_interrupt() {
  if (platform::interrupt_requested) [[unlikely]] quit_on_interrupt();
}

// What a pass of the loop in frame `frame` ends with: break stops the loop with its value as
// the loop's result, continue goes on (its result is unset), and an exit aimed further out
// removes the loop frame and travels on.
inline after after_pass(uint32_t frame) {
  if (!stack::pending.code) [[likely]] {
    answer_interrupt();
    return after::next;
  }
  uint32_t taken = stack::take_exit(frame);
  if (taken == code::break_ || taken == code::continue_) {
    stack::set_last_keep(stack::pending.value);
    return taken == code::break_ ? after::stop : after::next;
  }
  stack::pop_frame();
  return after::leave;
}

// Gives a loop's word its value for the next pass, as a set-word of it would: straight into its
// value cell when its context has one for it and is no object (whose fields tell of changes).
inline void set_loop_word(const cell& word, const cell& value) {
  if (cell* slot = interpreter::detail::bound_value(word)) [[likely]] {
    if (context::kind_of(word::context_of(word)) != context::kind_object) {
      *slot = value;
      return;
    }
  }
  cell target = word;
  context::set(target, value);
}

inline uint32_t push_loop_frame() { return stack::frame_index(stack::push_loop_frame(words::body)); }

}  // namespace tav::natives::loop
