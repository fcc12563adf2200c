// Output natives: print and prin over the one print routine and its re-entrant print buffer,
// and stats over the memory statistics.
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/natives_reduce.hpp"
#include "runtime/collector.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/memory_stats.hpp"
#include "runtime/output_hooks.hpp"
#include "runtime/series.hpp"

namespace tav::natives {


// A string! from its head, the head pulled back to the tail when it lies beyond; any other
// value formed into a new string. The text is left pushed, where the collector sees it.
const cell* formed_text(const cell& value) {
  cell* text = stack::push_copy(value);
  if (value.type() == TYPE_STRING) {
    uint32_t length = series::buffer(value)->count();
    if (series::position_of(*text) > length) series::set_position(*text, length);
    return text;
  }
  text::make_at(*text, 64);
  cell copy = value;
  actions::form(&copy, text, nullptr, INT32_MAX);
  return text;
}

namespace {

cell print_buffer_block{unset_header, 0, 0, 0};
int32_t last_output_flag = 0;

// A block's values are reduced behind what the print buffer holds from its head on, its head
// moved to the tail meanwhile, so that a print reached while reducing works behind them. Whatever
// way the print ends, the buffer is cut back to where this print began and its head put back.
class print_buffer_claim {
 public:
  print_buffer_claim() : head_(series::position_of(print_buffer_block)) {
    series::set_position(print_buffer_block, series::buffer(print_buffer_block)->count());
  }
  ~print_buffer_claim() {
    block::clear_from_head(print_buffer_block);
    series::set_position(print_buffer_block, head_);
  }
  print_buffer_claim(const print_buffer_claim&) = delete;
  print_buffer_claim& operator=(const print_buffer_claim&) = delete;

  // The buffer from where this print began: exactly its new values.
  static cell values() { return print_buffer_block; }

 private:
  uint32_t head_;
};

void print_text(const cell& value, bool newline) { output_hooks::print_value(*formed_text(value), newline); }

void print_routine(bool newline) {
  cell* base = stack::top();
  const cell value = *stack::argument(0);
  if (value.type() == TYPE_BLOCK) {
    print_buffer_claim claim;
    cell* out = stack::push_copy(print_buffer_block);
    reduce_into(value, *out);
    if (stack::pending().code) {
      stack::top() = base;
      return;
    }
    print_text(print_buffer_claim::values(), newline);
  } else {
    print_text(value, newline);
  }
  stack::top() = base;
  last_output_flag = newline ? 1 : 0;
  stack::set_last_keep(unset::value);
}

}  // namespace

const cell& print_buffer() { return print_buffer_block; }

void make_print_buffer() {
  static bool rooted = false;
  if (!rooted) {
    collector::add_root(&print_buffer_block);
    rooted = true;
  }
  cell buffer;
  block::make_at(buffer, 32);
  *alloc_block_tail(context::root()) = buffer;
  print_buffer_block = buffer;
}

int32_t last_lf_flag() { return last_output_flag; }

// print value
void print_stack(const int32_t*) { print_routine(true); }

// prin value
void prin_stack(const int32_t* parameters) {
  check_arguments(index_prin, parameters);
  print_routine(false);
}

// stats /show /info
void stats_stack(const int32_t* parameters) {
  check_arguments(index_stats, parameters);
  const bool show = parameters[1] >= 0, info = parameters[2] >= 0;
  if (!show && !info) {
    double bytes = memory_stats(0, 1);
    stack::set_last_keep(bytes > 2147483647.0 ? scalar::float_cell(bytes) : scalar::integer(static_cast<int32_t>(bytes)));
    return;
  }
  cell* base = stack::top();
  cell* data = block::push_only(5);
  memory_stats(series::node_of(*data), 2);
  if (!show) {
    stack::set_last_keep(*data);
    return;
  }
  const cell statistics = *data;
  interpreter::library::call(interpreter::library::entry::show_memory_stats, &statistics, 1);
  stack::top() = base;
  stack::set_last_keep(unset::value);
}

}  // namespace tav::natives
