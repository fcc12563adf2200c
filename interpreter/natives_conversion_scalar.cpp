// Compound value natives: as-pair, as-point2D, as-point3D and as-money make a value from its parts.
#include <cmath>

#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/natives.hpp"
#include "runtime/errors.hpp"

namespace tav::natives {

namespace {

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
