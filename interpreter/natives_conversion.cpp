// Conversion and binding natives: as, extend, to-local-file, unset, new-line, new-line? and
// context?; the case changes uppercase and lowercase; the compound constructors as-pair,
// as-point2D, as-point3D and as-money.
#include <algorithm>
#include <cmath>

#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/money.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/natives.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/errors.hpp"

namespace tav::natives {

namespace {

// The two families inside which `as` re-types a series: 1 the block family, 2 the string
// family, 0 neither.
int32_t family_of(uint8_t type) {
  if (type == TYPE_BLOCK || type == TYPE_PAREN || series::any_path_p(type)) return 1;
  if (series::any_string_p(type)) return 2;
  return 0;
}

cell datatype_cell(uint8_t type) {
  cell value;
  datatype::make_at(value, type);
  return value;
}

void set_new_line(cell& value, bool on) {
  if (on)
    value.header |= cell_flag::new_line;
  else
    clear_new_line(value);
}


void change_case(const int32_t* parameters, bool to_upper) {
  cell* part = refinement_argument(parameters[1]);
  // A float limit counts whole characters.
  if (part && (part->type() == TYPE_FLOAT || part->type() == TYPE_PERCENT)) {
    const double limit = float_::get(*part);
    *part = scalar::integer(std::isnan(limit)        ? 0
                            : limit >= 2147483647.0  ? 2147483647
                            : limit <= -2147483648.0 ? -2147483647 - 1
                                                     : static_cast<int32_t>(limit));
  }
  case_folding::change_case(*stack::argument(0), part, to_upper);
  stack::keep_result();
}

// A coordinate of as-pair: an integer as it is, a float truncated toward zero; one that is not
// finite, or whose whole part does not fit in 32 bits, is an invalid argument.
int32_t pair_coordinate(const cell& value) {
  if (value.type() != TYPE_FLOAT) return scalar::integer_value(value);
  const double whole = std::trunc(float_::get(value));
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) fire(error_id::script_invalid_arg, value);
  return static_cast<int32_t>(whole);
}

float point_coordinate(const cell& value) {
  if (value.type() == TYPE_FLOAT) return static_cast<float>(float_::get(value));
  return static_cast<float>(scalar::integer_value(value));
}

}  // namespace

// as type value: the value's series seen as another type of its family, shared, not copied.
void as_stack(const int32_t* parameters) {
  check_arguments(index_as, parameters);
  const cell type = *stack::argument(0);
  cell spec = *stack::argument(1);
  const uint8_t target = type.type() == TYPE_DATATYPE ? datatype::id_of(type) : type.type();
  int32_t family = family_of(spec.type());
  if (family == 0 || family != family_of(target))
    fire(error_id::script_not_same_class, datatype_cell(spec.type()), datatype_cell(target));
  set_type(spec, target);
  stack::set_last_keep(spec);
}

// extend obj pairs /case: a map! gets the given pairs; objects are not extended.
void extend_stack(const int32_t* parameters) {
  check_arguments(index_extend, parameters);
  cell* target = stack::argument(0);
  if (target->type() != TYPE_MAP) fire(error_id::internal_not_done);
  cell* spec = stack::argument(1);
  if (spec->type() == TYPE_MAP) spec = actions::reflect(spec, static_cast<int32_t>(symbols::body));
  const cell pairs = *spec;
  map::extend(target, pairs, parameters[1] >= 0);
  stack::set_last_keep(*target);
}

// to-local-file path /full: a new string! holding the system's form of the path.
void to_local_file_stack(const int32_t* parameters) {
  check_arguments(index_to_local_file, parameters);
  cell* result = stack::push_cell();
  *result = unset::value;
  string::make_sized_at(*result, std::max(string::length_of(*stack::argument(0)), 1u));
  file::to_local_path(*stack::argument(0), *result, parameters[1] >= 0);
  stack::set_last_keep(*result);
}

// unset word: the word, or each word! of a block, gets the unset value in its context.
void unset_stack(const int32_t* parameters) {
  check_arguments(index_unset, parameters);
  const cell given = *stack::argument(0);
  if (given.type() == TYPE_WORD) {
    cell word = given;
    context::set(word, unset::value);
  } else {
    int32_t head = std::max(series::head_of(given), 0);
    for (uint32_t i = static_cast<uint32_t>(head); i < series::buffer(given)->count(); ++i) {
      cell word = series::buffer(given)->cells()[i];
      if (word.type() == TYPE_WORD) context::set(word, unset::value);
    }
  }
  stack::set_last_keep(unset::value);
}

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

// context? word: the object the word is bound to.
void context_p_stack(const int32_t* parameters) {
  check_arguments(index_context_p, parameters);
  const cell word = *stack::argument(0);
  if (!word::context_of(word)) fire(error_id::script_not_defined, word);
  stack::set_last_keep(*context::self_of(word::context_of(word)));
}

// uppercase string /part limit
void uppercase_stack(const int32_t* parameters) {
  check_arguments(index_uppercase, parameters);
  change_case(parameters, true);
}

// lowercase string /part limit
void lowercase_stack(const int32_t* parameters) {
  check_arguments(index_lowercase, parameters);
  change_case(parameters, false);
}

void as_pair_stack(const int32_t* parameters) {
  check_arguments(index_as_pair, parameters);
  const int32_t x = pair_coordinate(*stack::argument(0)), y = pair_coordinate(*stack::argument(1));
  cell result = none::value;
  pair::make_at(result, x, y);
  stack::set_last_keep(result);
}

void as_point2d_stack(const int32_t* parameters) {
  check_arguments(index_as_point2d, parameters);
  cell result = none::value;
  point2D::make_at(result, point_coordinate(*stack::argument(0)), point_coordinate(*stack::argument(1)));
  stack::set_last_keep(result);
}

void as_point3d_stack(const int32_t* parameters) {
  check_arguments(index_as_point3d, parameters);
  cell result = none::value;
  point3D::make_at(result, point_coordinate(*stack::argument(0)), point_coordinate(*stack::argument(1)),
                   point_coordinate(*stack::argument(2)));
  stack::set_last_keep(result);
}

// as-money currency amount: the currency must be one the locale lists.
void as_money_stack(const int32_t* parameters) {
  check_arguments(index_as_money, parameters);
  const cell& currency = *stack::argument(0);
  int32_t index = money::currency_index(word::symbol_of(currency));
  if (index < 0) fire(error_id::script_bad_denom, currency);
  const cell& amount = *stack::argument(1);
  cell result = amount.type() == TYPE_INTEGER ? money::make_integer(integer::get(amount))
                                              : money::make_float(float_::get(amount), true);
  money::set_currency(result, static_cast<uint32_t>(index));
  stack::set_last_keep(result);
}

}  // namespace tav::natives
