// Cell helpers: printing an error without raising it, and the SWITCH/SELECT lookup.
#include "interpreter/cell_helpers.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/error.hpp"
#include "datatypes/series.hpp"
#include "datatypes/types.hpp"
#include "runtime/memory.hpp"

namespace tav {
namespace {


}  // namespace

// Builds a fired_error from at most three argument cells and prints its fields through the error
// module, without raising it.
void print_error(error_id id, uint32_t count, const cell* args) {
  // Only three argument cells exist: a count of 5 copies args[0..2], and any cell not filled stays
  // none.
  fired_error error{id, count < 3 ? count : 3, {none_cell, none_cell, none_cell}, none_cell, none_cell,
                    none_cell, none_cell};
  for (uint32_t i = 0; i < error.arg_count; ++i) error.args[i] = args[i];
  cell fields[error::field_count];
  error::fields_of(error, fields);
  error::print_fields(fields, 0);
}

cell* switch_lookup(bool push, bool to_block) {
  cell value = *stack::argument(0);
  cell block = *stack::argument(1);
  cell answer = none_cell;
  if (value.type() != TYPE_BLOCK) {
    // Without push only every other cell from the position is compared: in [1 "a" 2 "b"] the
    // candidates are 1 and 2, never "a".
    uint32_t step = push ? 1 : 2;
    for (uint32_t i = series::position_of(block); i < series::buffer(block)->count(); i += step) {
      cell candidate = series::buffer(block)->cells()[i];  // compare may allocate
      if (candidate.type() != value.type() || !actions::compare(&value, &candidate, actions::op::equal)) continue;
      // The buffer is looked up again after the compare instead of being reused from before it.
      series_buffer* buffer = series::buffer(block);
      if (!to_block) {
        // A match in the last cell answers itself: value 3 in [1 2 3] gives 3.
        answer = buffer->cells()[i + 1 < buffer->count() ? i + 1 : i];
      } else {
        for (uint32_t j = i + 1; j < buffer->count(); ++j) {
          if (buffer->cells()[j].type() != TYPE_BLOCK) continue;
          answer = buffer->cells()[j];
          break;
        }
      }
      break;
    }
  }
  return push ? stack::push_copy(answer) : stack::set_last(answer);
}

}  // namespace tav
