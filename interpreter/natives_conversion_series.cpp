// Series conversion natives: as sees a series as another type of its family, to-local-file
// writes a file's path in the system's form, uppercase and lowercase change the case of a text.
#include <algorithm>
#include <cmath>

#include "datatypes/any_string.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/values.hpp"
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

// to-local-file path /full: a new string! holding the system's form of the path.
void to_local_file_stack(const int32_t* parameters) {
  check_arguments(index_to_local_file, parameters);
  cell* result = stack::push_cell();
  *result = unset::value;
  string::make_sized_at(*result, std::max(string::length_of(*stack::argument(0)), 1u));
  file::to_local_path(*stack::argument(0), *result, parameters[1] >= 0);
  stack::set_last_keep(*result);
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

}  // namespace tav::natives
