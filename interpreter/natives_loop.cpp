// Loop natives: while, until, loop, repeat and forever run their body in a loop frame that
// break and continue are aimed at.
#include <algorithm>

#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/values.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/natives_loop.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/throw.hpp"

namespace tav::natives {

namespace {

using loop::after;
using loop::after_pass;
using loop::push_loop_frame;
using loop::set_loop_word;

cell* argument(uint32_t i) { return stack::argument(i); }

void box_none() {
  stack::top() = stack::arguments();
  none::box();
}

// The count of loop and repeat, from the argument cell (a float is truncated first).
int32_t count_in(cell& value) {
  coerce_value(value);
  return integer::get(value);
}

// Moves repeat's counter on; past the last pass it may wrap, and is not read again.
void count_pass(cell& counter) {
  integer::set(counter, static_cast<int32_t>(static_cast<uint32_t>(integer::get(counter)) + 1));
}

// Whether the value a pass left in the result slot is true: logic::true_p, its usual answer
// without a call (an unset value goes to it, which raises).
[[gnu::always_inline]] inline bool result_true_p() {
  const cell& value = *stack::arguments();
  if (value.type() == TYPE_UNSET) [[unlikely]]
    return logic::true_p();
  return !logic::false_p(value);
}

}  // namespace

namespace {

using interpreter::decoded::pass_step;

// loop's passes left, the current one among them.
class count_step final : public pass_step {
 public:
  explicit count_step(int32_t count) : left_(count) {}
  bool ready() { return --left_ > 0; }
  next ready_in_run() override { return ready() ? next::readied : next::over; }

 private:
  int32_t left_;
};

// repeat's passes: its counter cell, moved on after each pass, and its word set to it before.
class repeat_step final : public pass_step {
 public:
  repeat_step(int32_t count, cell& counter, const cell& word) : left_(count), counter_(counter), word_(word) {}
  void start() { word_.set(counter_); }
  bool ready() {
    if (!advance()) return false;
    word_.set(counter_);
    return true;
  }
  next ready_in_run() override {
    if (left_ <= 1) {
      advance();
      return next::over;
    }
    const cell value = scalar::integer(static_cast<int32_t>(static_cast<uint32_t>(integer::get(counter_)) + 1));
    if (!word_.set_in_run(value)) return next::native;
    counter_ = value;
    --left_;
    return next::readied;
  }

 private:
  int32_t left_;
  cell& counter_;
  loop::loop_word word_;

  bool advance() {
    count_pass(counter_);
    return --left_ > 0;
  }
};

// until's passes go on while the body's value is false; only the native raises for an unset one.
class until_step final : public pass_step {
 public:
  next ready_in_run() override {
    const cell& value = *stack::arguments();
    if (value.type() == TYPE_UNSET) return next::native;
    return logic::false_p(value) ? next::readied : next::over;
  }
};

// while's condition, run from its form between two passes of the body's: the next pass is readied
// when it runs to its end with a value neither false, none nor unset, and the loop is over when
// that value is false or none. Whatever else the condition's run came to, the native takes on
// from there: it runs the condition itself, walks the rest of a dropped run, or reads what ended
// it (an exit pending, an unset value).
class while_step final : public pass_step {
 public:
  explicit while_step(loop::body& condition) : condition_(condition) {}

  next ready_in_run() override {
    const interpreter::decoded::outcome done = condition_.run_form(resume_);
    if (done == interpreter::decoded::outcome::no_form) return next::native;
    state_ = done == interpreter::decoded::outcome::dropped ? condition::dropped : condition::ran;
    if (done != interpreter::decoded::outcome::done || stack::pending().code) return next::native;
    const cell& value = *stack::arguments();
    if (value.type() == TYPE_UNSET) return next::native;
    state_ = condition::not_run;
    return logic::false_p(value) ? next::over : next::readied;
  }

  // The condition's run for the next pass, done or finished by the native.
  void finish_condition() {
    const condition was = state_;
    state_ = condition::not_run;
    if (was == condition::not_run)
      condition_.run(true);
    else if (was == condition::dropped)
      condition_.finish_from(resume_, true);
  }

  // Whether the last run of passes ended in the condition, which the native takes on.
  bool in_condition() const { return state_ != condition::not_run; }

 private:
  enum class condition : uint8_t { not_run, ran, dropped };
  loop::body& condition_;
  condition state_ = condition::not_run;
  uint32_t resume_ = 0;
};

class forever_step final : public pass_step {
 public:
  next ready_in_run() override { return next::readied; }
};

}  // namespace

// ---- Loops ----------------------------------------------------------------------------------

void while_stack(const int32_t* parameters) {
  check_arguments(index_while, parameters);
  loop::body condition(*argument(0), true), body(*argument(1));
  uint32_t frame = push_loop_frame();
  while_step passes(condition);
  for (;;) {
    passes.finish_condition();
    if (stack::pending().code) [[unlikely]] {
      uint32_t taken = stack::take_exit(frame);
      if (taken == code::break_ || taken == code::continue_) fire(error_id::throw_while_cond);
      stack::pop_frame();
      return;
    }
    if (!result_true_p()) break;
    if (body.run_passes(true, passes)) break;
    // A condition the step began has its pass's end read above, as the first pass's is.
    if (passes.in_condition()) continue;
    after next = after_pass(frame);
    if (next == after::leave) return;
    if (next == after::stop) break;
  }
  stack::pop_frame();
  stack::top() = stack::arguments();
  unset::box();
}

void until_stack(const int32_t* parameters) {
  check_arguments(index_until, parameters);
  loop::body body(*argument(0));
  uint32_t frame = push_loop_frame();
  until_step passes;
  for (;;) {
    const bool over = body.run_passes(true, passes);
    if (stack::pending().code) [[unlikely]] {
      uint32_t taken = stack::take_exit(frame);
      if (taken == code::continue_) continue;
      if (taken == code::break_) {
        stack::set_last_keep(stack::pending().value);
        break;
      }
      stack::pop_frame();
      return;
    }
    loop::answer_interrupt();
    if (over || result_true_p()) break;
  }
  stack::pop_frame_last();
}

void loop_stack(const int32_t* parameters) {
  check_arguments(index_loop, parameters);
  int32_t count = count_in(*argument(0));
  if (count <= 0) return box_none();
  loop::body body(*argument(1));
  uint32_t frame = push_loop_frame();
  count_step passes(count);
  for (;;) {
    const bool over = body.run_passes(true, passes);
    after next = after_pass(frame);
    if (next == after::leave) return;
    if (next == after::stop || over || !passes.ready()) break;
  }
  stack::pop_frame_last();
}

// repeat :word value body: the value's cell counts the passes from 1 and the word is set to it
// before each pass; what the body does to the word does not change the number of passes.
void repeat_stack(const int32_t* parameters) {
  check_arguments(index_repeat, parameters);
  cell* counter = argument(1);
  int32_t count = count_in(*counter);
  if (count <= 0) return box_none();
  loop::body body(*argument(2));
  integer::set(*counter, 1);
  repeat_step passes(count, *counter, *argument(0));
  uint32_t frame = push_loop_frame();
  passes.start();
  for (;;) {
    const bool over = body.run_passes(true, passes);
    after next = after_pass(frame);
    if (next == after::leave) return;
    if (next == after::stop || over || !passes.ready()) break;
  }
  stack::pop_frame_last();
}

void forever_stack(const int32_t* parameters) {
  check_arguments(index_forever, parameters);
  loop::body body(*argument(0));
  uint32_t frame = push_loop_frame();
  forever_step passes;
  for (;;) {
    body.run_passes(false, passes);
    after next = after_pass(frame);
    if (next == after::leave) return;
    if (next == after::stop) break;
  }
  stack::pop_frame_last();
}

namespace loop {

void quit_on_interrupt() {
  platform::clear_interrupt();
  interpreter::library::call(interpreter::library::entry::quit, nullptr, 0);
  // The console's quit ends the process; one a script redefined before start-up ended may not.
  platform::end_process(0);
}

}  // namespace loop
}  // namespace tav::natives
