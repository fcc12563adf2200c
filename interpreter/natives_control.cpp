// Control-flow natives: break, continue, exit, return and throw leave the normal flow as
// pending exits aimed at their frame; catch stops throws and try stops errors.
#include "datatypes/call_stack.hpp"
#include "datatypes/error.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/values.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/natives.hpp"

namespace tav::natives {

namespace {

// The error a try stopped becomes its result; /keep records the calls it was raised in.
void keep_error(bool keep) {
  const cell error = last_fired().value;
  if (keep && error.type() == TYPE_ERROR) error::capture_stack(error, true);
  stack::set_last_keep(error);
}

}  // namespace

// break /return value
void break_stack(const int32_t* parameters) {
  check_arguments(index_break, parameters);
  const cell* value = refinement_argument(parameters[1]);
  stack::throw_break(value != nullptr, false, value);
}

void continue_stack(const int32_t* parameters) {
  check_arguments(index_continue, parameters);
  stack::throw_break(false, true, nullptr);
}

void exit_stack(const int32_t* parameters) {
  check_arguments(index_exit, parameters);
  stack::throw_return(nullptr);
}

// return value
void return_stack(const int32_t* parameters) {
  check_arguments(index_return, parameters);
  stack::throw_return(stack::argument(0));
}

// throw value /name word
void throw_stack(const int32_t* parameters) {
  check_arguments(index_throw, parameters);
  if (interpreter::trace_switch().on) interpreter::notify_tracer(interpreter::event::throw_, nullptr, -1, stack::argument(0), nullptr);
  const cell* name = refinement_argument(parameters[1]);
  if (!name) *stack::argument(1) = unset::value;
  stack::throw_value(*stack::argument(0), name);
}

// catch block /name word-or-block: the block's value, or the value of a throw it stops.
void catch_stack(const int32_t* parameters) {
  check_arguments(index_catch, parameters);
  const cell block = *stack::argument(0);
  const cell* filter = refinement_argument(parameters[1]);
  bool caught = stack::catch_throw(words::catch_, filter, [&] { interpreter::do_block(block, true); });
  if (caught) {
    stack::set_last_keep(stack::pending().value);
    if (interpreter::trace_switch().on)
      interpreter::notify_tracer(interpreter::event::catch_, nullptr, -1, stack::arguments(), nullptr);
    return;
  }
  if (stack::pending().code) return;
  stack::set_last_keep(*stack::last_pushed());
}

// try block /all /keep: the block's value, or the error! that stopped it.
void try_stack(const int32_t* parameters) {
  check_arguments(index_try, parameters);
  const bool all = parameters[1] >= 0, keep = parameters[2] >= 0;
  const cell block = *stack::argument(0);
  if (stack::catch_error(words::try_, all, [&] { interpreter::do_block(block, true); })) return keep_error(keep);
  if (stack::pending().code) return;
  stack::set_last_keep(*stack::last_pushed());
}

}  // namespace tav::natives
