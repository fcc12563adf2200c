// Block layout natives: new-line and new-line? set and read the mark that has a value start a
// new line when its block is molded.
#include <algorithm>

#include "datatypes/call_stack.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "interpreter/natives.hpp"
#include "runtime/errors.hpp"

namespace tav::natives {

namespace {

void set_new_line(cell& value, bool on) {
  if (on)
    value.header |= cell_flag::new_line;
  else
    clear_new_line(value);
}

}  // namespace

// new-line position value /all /skip size: sets or clears the new-line flag of the value at the
// position; with /all or /skip every size-th value from the position gets the state and the
// others the opposite one.
void new_line_stack(const int32_t* parameters) {
  check_arguments(index_new_line, parameters);
  const cell position = *stack::argument(0);
  bool on = !logic::false_p(*stack::argument(1));
  int32_t size = 0;
  if (parameters[1] >= 0) size = 1;
  if (parameters[2] >= 0) {
    const cell& skip = *stack::argument(static_cast<uint32_t>(parameters[2]));
    size = scalar::integer_value(skip);
    if (size <= 0) fire(error_id::script_out_of_range, skip);
  }
  int32_t head = std::max(series::head_of(position), 0);
  int32_t total = static_cast<int32_t>(series::buffer(position)->count());
  cell* cells = series::buffer(position)->cells();
  if (size == 0) {
    if (head < total) set_new_line(cells[head], on);
  } else {
    for (int32_t i = head; i < total; ++i) set_new_line(cells[i], (i - head) % size == 0 ? on : !on);
  }
  stack::set_last_keep(position);
}

// new-line? position: whether the value at the position starts a new line.
void new_line_p_stack(const int32_t* parameters) {
  check_arguments(index_new_line_p, parameters);
  const cell position = *stack::argument(0);
  int32_t head = std::max(series::head_of(position), 0);
  bool flagged = head < static_cast<int32_t>(series::buffer(position)->count()) &&
                 (series::buffer(position)->cells()[head].header & cell_flag::new_line);
  stack::set_last_keep(logic::value_of(flagged));
}

}  // namespace tav::natives
