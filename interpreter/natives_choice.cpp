// Choice natives: if, unless and either run a block by a condition, any and all by the first
// true or false value of a block; switch and case choose a block by a value or a condition.
#include <algorithm>

#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "interpreter/cell_helpers.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/natives_loop.hpp"
#include "interpreter/transcode.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/throw.hpp"

namespace tav::natives {

namespace {

cell* argument(uint32_t i) { return stack::argument(i); }

void box_none() {
  stack::top() = stack::arguments();
  none::box();
}



}  // namespace

void if_stack(const int32_t* parameters) {
  check_arguments(index_if, parameters);
  if (logic::false_p(*argument(0))) return box_none();
  const cell block = *argument(1);
  interpreter::do_block(block, true);
}

void unless_stack(const int32_t* parameters) {
  check_arguments(index_unless, parameters);
  if (!logic::false_p(*argument(0))) return box_none();
  const cell block = *argument(1);
  interpreter::do_block(block, true);
}

void either_stack(const int32_t* parameters) {
  check_arguments(index_either, parameters);
  const cell& condition = *argument(0);
  if (condition.type() == TYPE_UNSET) [[unlikely]]
    fire(error_id::script_no_return);
  const cell block = *argument(logic::false_p(condition) ? 2 : 1);
  interpreter::do_block(block, true);
}

void run_conditional(uint32_t index, const cell* blocks) {
  const cell& condition = *argument(0);
  if (index == index_either) {
    if (condition.type() == TYPE_UNSET) [[unlikely]]
      fire(error_id::script_no_return);
    const cell block = blocks[logic::false_p(condition) ? 1 : 0];
    interpreter::do_framed_body(block, true);
    return;
  }
  if (logic::false_p(condition) == (index == index_if)) return box_none();
  const cell block = blocks[0];
  interpreter::do_framed_body(block, true);
}

namespace {

// any and all: the block's values in turn, each left as the result, until a truthy one for any
// (answered) or a none or false one for all (which answers none). At the tail any answers none
// and all its last value; both answer none for an empty block.
void choose_by_truth(bool any) {
  const cell block = *stack::push_copy(*argument(0));
  const interpreter::code source = interpreter::code_of(block);
  cell* base = stack::top();
  uint32_t index = series::position_of(block);
  if (index >= interpreter::detail::limit_of(source)) return box_none();
  while (index < interpreter::detail::limit_of(source)) {
    index = interpreter::do_next(source, index, false);
    if (stack::pending().code) [[unlikely]] return;
    const bool truthy = !logic::false_p(*argument(0));
    if (truthy == any) {
      if (!any) box_none();
      return;
    }
    stack::top() = base;
  }
  if (any) box_none();
}

}  // namespace

void any_stack(const int32_t* parameters) {
  check_arguments(index_any, parameters);
  choose_by_truth(true);
}

void all_stack(const int32_t* parameters) {
  check_arguments(index_all, parameters);
  choose_by_truth(false);
}

// switch value cases /default case: the block after the first case of the value's own type
// equal to it.
void switch_stack(const int32_t* parameters) {
  check_arguments(index_switch, parameters);
  const cell* given = refinement_argument(parameters[1]);
  const cell fallback = given ? *given : none::value;
  const cell found = *switch_lookup(true, true);
  stack::reset_top();
  if (found.type() == TYPE_BLOCK) {
    interpreter::do_block(found, true);
  } else if (fallback.type() == TYPE_BLOCK) {
    interpreter::do_block(fallback, true);
  } else {
    none::box();
  }
}

// case cases /all: the block (or value) after the first truthy condition; with /all after
// each, the last one counting only when its condition was the last tested.
void case_stack(const int32_t* parameters) {
  check_arguments(index_case, parameters);
  const bool all = parameters[1] >= 0;
  cell cases = *stack::argument(0);
  clip_head(cases);
  if (block::at_tail_p(cases)) {
    none::box();
    return;
  }
  stack::push_copy(cases);
  stack::push_native_frame(words::anon);
  none::push();  // the frame's result until a branch is taken
  const interpreter::code source = interpreter::code_of(cases);
  cell* const conditions = stack::top();
  uint32_t at = series::head_of(cases);
  bool matched = false;
  while (!interpreter::detail::at_end_p(source, at)) {
    matched = false;
    at = interpreter::do_next(source, at, true);
    if (stack::pending().code) [[unlikely]] {
      stack::pop_frame();
      return;
    }
    if (interpreter::detail::at_end_p(source, at)) fire(error_id::script_need_value, global_words::case_);
    const bool truthy = logic::cell_true_p(*stack::last_pushed(), true, global_words::case_);
    stack::top() = conditions;
    if (!truthy) {
      ++at;
      continue;
    }
    const cell branch = interpreter::detail::cell_at(source, at);
    if (branch.type() == TYPE_BLOCK) {
      interpreter::do_block(branch, true);
      ++at;
    } else {
      at = interpreter::do_next(source, at, false);
    }
    stack::top() = conditions;
    if (stack::pending().code) [[unlikely]] {
      stack::pop_frame();
      return;
    }
    matched = true;
    if (!all) break;
  }
  stack::pop_frame_last();
  if (!matched) none::box();
}

}  // namespace tav::natives
