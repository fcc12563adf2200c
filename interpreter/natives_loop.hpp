// Loop frames: how the loop and iteration natives run a body in a loop frame, and what a pass
// ends with when break, continue or an exit aimed further out arrives.
#pragma once
#include <cstdint>

#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/decoded.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/platform.hpp"

namespace tav::natives::loop {

// A loop's body (or while's condition), evaluated at each pass into the current frame's result
// slot; an exit that reached here as an exception is pending again when a pass returns. Before
// its second pass its decoded form is looked for, and the passes run from it when it has one.
class body {
 public:
  explicit body(const cell& block, bool condition = false) : block_(block), condition_(condition) {}

  // Passes from the current one on, as long as the body's form runs them to their end and `step`
  // readies each next one; one pass walked otherwise. True when the step ended the loop.
  template <class Step>
  bool run_passes(bool chain, Step& step) {
    if (!form_.found || interpreter::trace_switch().on || !interpreter::decoded::loop_passes()) {
      if (form_.found || walked_ != 2) {
        run(chain);
        return false;
      }
      // Looked for and found none: what run would do, the body's emptiness asked once.
      stack::top() = stack::arguments();
      if (!empty_p()) {
        walk(chain);
        return false;
      }
      if (interpreter::decoded::loop_passes()) return empty_passes(step);
      *stack::arguments() = unset::value;
      stack::top() = stack::arguments() + 1;
      return false;
    }
    stack::top() = stack::arguments();
    cell* result = stack::arguments();
    uint32_t resume = 0;
    bool over = false;
    const interpreter::decoded::outcome done = interpreter::decoded::run_passes(form_, *result, resume, step, over);
    if (done == interpreter::decoded::outcome::done) [[likely]] {
      stack::top() = result + 1;
      return over;
    }
    if (done == interpreter::decoded::outcome::dropped) {
      walk_from(resume, chain);
      return false;
    }
    form_ = {};
    walked_ = 0;
    walk(chain);
    return false;
  }

  // One more run of the form, from between two passes of another body's form: no_form, having
  // done nothing, when it has none or may not run now.
  interpreter::decoded::outcome run_form(uint32_t& resume) {
    if (!form_.found || interpreter::trace_switch().on) return interpreter::decoded::outcome::no_form;
    return interpreter::decoded::run_block(form_, *stack::arguments(), resume);
  }

  // The rest of a run of the form dropped at the expression at `resume`, walked.
  void finish_from(uint32_t resume, bool chain) { walk_from(resume, chain); }

  [[gnu::always_inline]] void run(bool chain) {
    stack::top() = stack::arguments();
    if (!form_.found && walked_ == 1) [[unlikely]]
      look();
    if (form_.found && !interpreter::trace_switch().on) [[likely]] {
      // A decoded run pushes nothing: its value goes straight to the result slot.
      cell* result = stack::arguments();
      uint32_t resume = 0;
      const interpreter::decoded::outcome done = interpreter::decoded::run_block(form_, *result, resume);
      if (done == interpreter::decoded::outcome::done) [[likely]] {
        stack::top() = result + 1;
        return;
      }
      if (done == interpreter::decoded::outcome::dropped) return walk_from(resume, chain);
      // Changed so that it has no form now: looked for again after this pass.
      form_ = {};
      walked_ = 0;
    } else if (walked_ == 2 && empty_p()) {
      // An empty body evaluates to unset, and does nothing else.
      *stack::arguments() = unset::value;
      stack::top() = stack::arguments() + 1;
      return;
    }
    walk(chain);
  }

 private:
  cell block_;
  interpreter::decoded::block_form form_;
  uint8_t walked_ = 0;  // passes walked before the form was looked for, up to 1; 2 once looked for
  bool condition_;      // while's condition, which a break or return does not end as a body

  void walk(bool chain) {
    if (walked_ == 0) walked_ = 1;
    interpreter::decoded::words_may_change();
    interpreter::detail::catch_exits([&] { interpreter::do_framed_body(block_, chain); });
  }

  // Passes of an empty body, which changes nothing: each evaluates to unset. The step's own type
  // (a final class) lets its readying be inlined here.
  template <class Step>
  bool empty_passes(Step& step) {
    *stack::arguments() = unset::value;
    stack::top() = stack::arguments() + 1;
    for (;;) {
      if (platform::interrupt_requested()) [[unlikely]]
        return false;
      const interpreter::decoded::pass_step::next readied = step.ready_in_run();
      if (readied != interpreter::decoded::pass_step::next::readied) return readied == interpreter::decoded::pass_step::next::over;
    }
  }

  // Whether the body is empty now, and forms may run: the switch that turns them off walks it.
  bool empty_p() const {
    const series_buffer* buffer = series::buffer(block_);
    return series::position_of(block_) == interpreter::detail::cells_in(buffer) && interpreter::decoded::usable() &&
           !interpreter::trace_switch().on;
  }

  [[gnu::noinline]] void look() {
    walked_ = 2;
    if (interpreter::decoded::usable() && !interpreter::trace_switch().on) {
      form_ = interpreter::decoded::find_block_form(block_);
      form_.loop_body = !condition_;
    }
  }

  // The rest of a pass whose decoded run was dropped at the expression at `resume`.
  [[gnu::noinline]] void walk_from(uint32_t resume, bool chain) {
    stack::top() = stack::arguments();
    interpreter::detail::catch_exits([&] { interpreter::walk_dropped_rest(block_, resume, chain); });
  }
};

enum class after { next, stop, leave };

// Ctrl-C at the interactive console: the console quits as `quit` does, its settings saved.
[[noreturn, gnu::cold]] void quit_on_interrupt();
inline void answer_interrupt() {
  if (platform::interrupt_requested()) [[unlikely]] quit_on_interrupt();
}

// What a pass of the loop in frame `frame` ends with: break stops the loop with its value as
// the loop's result, continue goes on (its result is unset), and an exit aimed further out
// removes the loop frame and travels on.
inline after after_pass(uint32_t frame) {
  if (!stack::pending().code) [[likely]] {
    answer_interrupt();
    return after::next;
  }
  uint32_t taken = stack::take_exit(frame);
  if (taken == code::break_ || taken == code::continue_) {
    stack::set_last_keep(stack::pending().value);
    return taken == code::break_ ? after::stop : after::next;
  }
  stack::pop_frame();
  return after::leave;
}

// Gives a loop's word its value for the next pass, as a set-word of it would: straight into its
// value cell when its context has one for it and is no object (whose fields tell of changes).
[[gnu::always_inline]] inline void set_loop_word(const cell& word, const cell& value) {
  if (cell* slot = interpreter::detail::bound_value(word)) [[likely]] {
    if (context::kind_of(word::context_of(word)) != context::kind_object) {
      // A callable or a datatype given or taken away may be one a decoded form relies on.
      if (interpreter::detail::guarded_change_p(*slot, value)) [[unlikely]]
        interpreter::decoded::words_may_change();
      *slot = value;
      return;
    }
  }
  interpreter::decoded::words_may_change();
  cell target = word;
  context::set(target, value);
}

// A loop's word set pass after pass from between two runs of its body's form: its value cell,
// when set_loop_word would store straight into it, is found once and found again after a
// collection (which may move the values of a context). The walk may move them too (a set-word of
// a new global word), so the cell found is forgotten whenever the loop's native sets the word.
class loop_word {
 public:
  explicit loop_word(const cell& word) : word_(word) {}

  void set(const cell& value) {
    slot_ = nullptr;
    set_loop_word(word_, value);
  }
  // False, having done nothing, when only set_loop_word may set it.
  [[gnu::always_inline]] bool set_in_run(const cell& value) {
    if (!slot_ || cycles_ != collector::stats().series_cycles) [[unlikely]]
      if (!find()) return false;
    if (interpreter::detail::guarded_change_p(*slot_, value)) [[unlikely]]
      return false;
    *slot_ = value;
    return true;
  }
  // The value cell, for a step that changes the value in place; null when only the native may.
  [[gnu::always_inline]] cell* slot_in_run() {
    if (!slot_ || cycles_ != collector::stats().series_cycles) [[unlikely]]
      if (!find()) return nullptr;
    return slot_;
  }
  void forget() { slot_ = nullptr; }

 private:
  cell word_;
  cell* slot_ = nullptr;
  uint32_t cycles_ = 0;

  bool find() {
    slot_ = interpreter::detail::bound_value(word_);
    if (slot_ && context::kind_of(word::context_of(word_)) == context::kind_object) slot_ = nullptr;
    cycles_ = collector::stats().series_cycles;
    return slot_ != nullptr;
  }
};

inline uint32_t push_loop_frame() { return stack::frame_index(stack::push_loop_frame(words::body)); }

}  // namespace tav::natives::loop
