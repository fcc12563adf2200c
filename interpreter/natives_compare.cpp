// Comparison and type natives: equal? to greater-or-equal? through the compare action, the
// identity test same?, not and type?.
#include "datatypes/actions.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "interpreter/natives.hpp"

namespace tav::natives {

namespace {

// The compare action's entry reads both arguments and leaves the logic! result; the check flag
// has nothing to check, as every comparison takes any two values.
void compare_with(int32_t op) { actions::entry::compare(&op); }

// same? on money! asks the money compare for op same and reads a zero answer as identical. The
// copies give it pointers it may take as non-const, which the const arguments cannot.
bool same_money_p(const cell& value1, const cell& value2) {
  cell a = value1, b = value2;
  return money::compare(&a, &b, actions::op::same) == 0;
}

}  // namespace

// Each comparison native hands only its op code to the compare action, which reads both arguments
// from the stack itself, so the parameters are ignored.
void equal_p_stack(const int32_t*) { compare_with(actions::op::equal); }
void not_equal_p_stack(const int32_t*) { compare_with(actions::op::not_equal); }
void strict_equal_p_stack(const int32_t*) { compare_with(actions::op::strict_equal); }
void lesser_p_stack(const int32_t*) { compare_with(actions::op::lesser); }
void greater_p_stack(const int32_t*) { compare_with(actions::op::greater); }
void lesser_or_equal_p_stack(const int32_t*) { compare_with(actions::op::lesser_or_equal); }
void greater_or_equal_p_stack(const int32_t*) { compare_with(actions::op::greater_or_equal); }

// Identity, not equality: values of different types are never the same. Two series are the same
// only if they share both the buffer node and the head, so equal text in two buffers differs, and
// so does one buffer at two positions.
bool same_core(const cell& value1, const cell& value2) {
  const uint8_t type = value1.type();
  if (type != value2.type()) return false;
  if (any_series_p(type))
    return series::head_of(value1) == series::head_of(value2) && series::node_of(value1) == series::node_of(value2);
  switch (type) {
    case TYPE_DATATYPE: return datatype::id_of(value1) == datatype::id_of(value2);
    case TYPE_LOGIC: return logic::get(value1) == logic::get(value2);
    case TYPE_OBJECT: return object::context_of(value1) == object::context_of(value2);
    case TYPE_CHAR: return char_::get(value1) == char_::get(value2);
    case TYPE_INTEGER: return integer::get(value1) == integer::get(value2);
    case TYPE_BITSET: return bitset::node_of(value1) == bitset::node_of(value2);
    // Floats, percents and times compare their bit patterns, so 0.0 and -0.0 are not the same,
    // while a NaN is the same as one with identical bits.
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: return scalar::float_bits(value1) == scalar::float_bits(value2);
    case TYPE_PAIR: return pair::x_of(value1) == pair::x_of(value2) && pair::y_of(value1) == pair::y_of(value2);
    case TYPE_TUPLE: {
      if (tuple::length_of(value1) != tuple::length_of(value2)) return false;
      cell a = value1, b = value2;
      return tuple::compare(&a, &b, actions::op::same) == 0;
    }
    // These types carry no payload, so any two values of one of them are the same.
    case TYPE_NONE:
    case TYPE_UNSET: return true;
    case TYPE_MONEY: return same_money_p(value1, value2);
    // A native or action matches only when both its index and its spec are identical.
    case TYPE_NATIVE:
    case TYPE_ACTION:
      return native::index_of(value1) == native::index_of(value2) && native::spec_of(value1) == native::spec_of(value2);
    case TYPE_POINT2D:
      return point::component_bits(value1, 0) == point::component_bits(value2, 0) &&
             point::component_bits(value1, 1) == point::component_bits(value2, 1);
    case TYPE_OP: return op::spec_of(value1) == op::spec_of(value2) && op::more_of(value1) == op::more_of(value2);
    // Every other type falls back to comparing the raw payload.
    default: return same_payload_p(value1, value2);
  }
}

void same_p_stack(const int32_t* parameters) {
  check_arguments(index_same_p, parameters);
  stack::set_last_keep(logic::value_of(same_core(*stack::argument(0), *stack::argument(1))));
}

void logic_not_stack(const int32_t* parameters) {
  check_arguments(index_logic_not, parameters);
  // The answer is true exactly when logic::false_p holds for the argument.
  stack::set_last_keep(logic::value_of(logic::false_p(*stack::argument(0))));
}

// type? value /word
void type_p_stack(const int32_t* parameters) {
  check_arguments(index_type_p, parameters);
  const uint8_t type = stack::argument(0)->type();
  // With /word the answer is the type's name as a word!; without it, a datatype! value made for
  // the type.
  if (parameters[1] >= 0) {
    stack::set_last_keep(datatype::type_name(type).word);
    return;
  }
  cell datatype;
  datatype::make_at(datatype, type);
  stack::set_last_keep(datatype);
}

}  // namespace tav::natives
