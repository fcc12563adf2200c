// Math natives: the sign and zero tests, max and min over every comparable value, bit shifts,
// hexadecimal issues, trigonometry in degrees or radians, logarithms, powers and square
// roots, the NaN test and the size of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/string.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/natives.hpp"
#include "runtime/errors.hpp"
#include "runtime/heap.hpp"

namespace tav::natives {

namespace {

// Used as a double both to convert radians to degrees and by tangent_of's exact test against pi /
// 2, which matches only the double equal to this value halved.
constexpr double pi = 3.141592653589793;

// ---- Shared argument readers ----------------------------------------------------------------

// Argument 0 as a float!: an integer! gets the same value, a percent! keeps its fraction.
double float_arg() {
  // Rewrites the argument's own stack slot: an integer! is remade as a float! with the same value,
  // and any other type is only relabelled float!, so its stored double is read as is. Later reads
  // of argument 0 see a float!.
  cell& value = *stack::argument(0);
  if (value.type() == TYPE_INTEGER) float_::make_at(value, integer::get(value));
  set_type(value, TYPE_FLOAT);
  return float_::get(value);
}

// Reads without changing the cell, for callers whose arguments are const or must stay as they are.
double float_of(const cell& value) {
  return value.type() == TYPE_INTEGER ? integer::get(value) : float_::get(value);
}

// An integer!'s value, or a float truncated toward zero; NaN, infinities and values outside the
// 32-bit range raise script/type-limit rather than wrap.
int32_t integer_of(const cell& value) {
  // The range test comes before the cast because converting a double that does not fit int32_t is
  // undefined in C++.
  if (value.type() == TYPE_INTEGER) return integer::get(value);
  if (integer::float_out_of_range_p(value))
    fire(error_id::script_type_limit, scalar_support::datatype_of(TYPE_INTEGER));
  return static_cast<int32_t>(float_::get(value));
}

// A refinement's slot holds the index of its first argument, as to_hex_stack uses it, or a
// negative number when the refinement was not given.
bool present(const int32_t* parameters, uint32_t refinement) { return parameters[refinement] >= 0; }

void box_float(double x) {
  cell result;
  float_::make_at(result, x);
  stack::set_last_keep(result);
}

// ---- Sign tests -----------------------------------------------------------------------------

[[gnu::cold, noreturn]] void sign_arg_error(uint32_t index, const cell& value) {
  // The error names the argument by the native's index, the type that arrived, and the word number
  // as what was expected.
  fire(error_id::script_expect_arg, *word::load(word_of(index)), scalar_support::datatype_of(value.type()),
       *word::load("number"));
}

// -1, 0 or 1; a NaN has sign 0.
int32_t sign_of(uint32_t index, const cell& value) {
  // Each case yields -1, 0 or 1 by subtracting two comparisons. A NaN fails both comparisons and
  // so gets 0. time! and percent! are read as their double.
  switch (value.type()) {
    case TYPE_INTEGER: {
      const int32_t n = integer::get(value);
      return (n > 0) - (n < 0);
    }
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: {
      const double x = float_::get(value);
      return (x > 0.0) - (x < 0.0);
    }
    case TYPE_MONEY: return money::sign_p(value);
    default: sign_arg_error(index, value);
  }
}

// ---- max and min ----------------------------------------------------------------------------

bool number_p(uint8_t type) { return type == TYPE_INTEGER || type == TYPE_FLOAT || type == TYPE_PERCENT; }

// Only float! and percent! can hold a NaN here, so an integer! is never one.
bool nan_number_p(const cell& value) {
  return (value.type() == TYPE_FLOAT || value.type() == TYPE_PERCENT) && float_::nan_p(float_::get(value));
}

// The types max and min may settle component by component in component_max_min rather than through
// the compare action.
bool compound_p(uint8_t type) {
  return type == TYPE_PAIR || type == TYPE_POINT2D || type == TYPE_POINT3D || type == TYPE_TUPLE;
}

// On a tie, and whenever a comparison with NaN is false, `own` is kept. So a NaN in `own`
// survives, and a NaN in `other` needs point_component's test.
template <class T>
T pick_greater_lesser(T own, T other, bool max) {
  return max ? (other > own ? other : own) : (other < own ? other : own);
}

// A point's component against the other side's: a NaN there wins.
float point_component(float own, float other, bool max) {
  // With the NaN test here and the tie rule of pick_greater_lesser, a NaN on either side ends up
  // in the result component.
  return float_::nan32_p(other) ? other : pick_greater_lesser(own, other, max);
}

uint32_t point_size(uint8_t type) { return type == TYPE_POINT3D ? 3 : 2; }

// Integer components become float. Values beyond 2^24 in magnitude may round in the conversion.
cell pair_as_point2D(const cell& pair) {
  cell point = pair;
  point2D::make_at(point, static_cast<float>(pair::x_of(pair)), static_cast<float>(pair::y_of(pair)));
  return point;
}

// Each component of the point against the number, or against the same component of a point of
// the same kind.
cell point_max_min(const cell& point, const cell& other, bool max) {
  // A scalar other is read once and set against every component. For example, max of a 2D point
  // with components 1.0 and 5.0 against 3 gives 3.0 and 5.0.
  cell result = point;
  const bool per_component = other.type() == point.type();
  const float number = per_component ? 0.0f : point2D::get_float32(other);
  for (uint32_t i = 0; i < point_size(point.type()); ++i) {
    const float theirs = per_component ? point::component(other, i) : number;
    point::set_component(result, i, point_component(point::component(point, i), theirs, max));
  }
  return result;
}

// The result stays a pair only for pair or integer-range scalars. Against a point2D, or a float
// outside the 32-bit range (made a point2D with both components equal), the pair becomes a
// point2D. Otherwise a float is truncated by integer_of: max of 1x5 and 2.7 compares against 2,
// giving 2x5.
cell pair_max_min(const cell& pair, const cell& other, bool max) {
  cell result = pair;
  if (other.type() == TYPE_PAIR) {
    pair::make_at(result, pick_greater_lesser(pair::x_of(pair), pair::x_of(other), max),
                  pick_greater_lesser(pair::y_of(pair), pair::y_of(other), max));
    return result;
  }
  if (other.type() == TYPE_POINT2D) return point_max_min(pair_as_point2D(pair), other, max);
  if (other.type() == TYPE_FLOAT && integer::float_out_of_range_p(other)) {
    cell point;
    const float both = point2D::get_float32(other);
    point2D::make_at(point, both, both);
    return pair_max_min(pair, point, max);
  }
  const int32_t number = integer_of(other);
  pair::make_at(result, pick_greater_lesser(pair::x_of(pair), number, max),
                pick_greater_lesser(pair::y_of(pair), number, max));
  return result;
}

// A scalar is first made an integer, which may raise type-limit for a float out of range, then
// clamped to a byte. Max of 10.200.30 and 300 compares each byte with 255, giving 255.255.255. Min
// with -5 gives 0.0.0. Equal tuple lengths are checked by the caller.
cell tuple_max_min(const cell& tuple, const cell& other, bool max) {
  cell result = tuple;
  uint8_t* bytes = tuple::bytes_of(result);
  const uint32_t length = tuple::length_of(tuple);
  if (other.type() == TYPE_TUPLE) {
    for (uint32_t i = 0; i < length; ++i) bytes[i] = pick_greater_lesser(bytes[i], tuple::bytes_of(other)[i], max);
    return result;
  }
  const auto number = static_cast<uint8_t>(std::clamp(integer_of(other), 0, 255));
  for (uint32_t i = 0; i < length; ++i) bytes[i] = pick_greater_lesser(bytes[i], number, max);
  return result;
}

// True with `result` set when the pair of types has a component-wise rule; `first` is the
// compound value.
bool component_max_min(const cell& first, const cell& other, bool max, cell& result) {
  // Here a scalar is only integer! or float!. A percent!, or a compound of an unmatched kind or
  // tuple length, returns false, leaving the pair to the compare action.
  const uint8_t type = first.type(), other_type = other.type();
  const bool scalar = other_type == TYPE_INTEGER || other_type == TYPE_FLOAT;
  switch (type) {
    case TYPE_PAIR:
      if (!scalar && other_type != TYPE_PAIR && other_type != TYPE_POINT2D) return false;
      result = pair_max_min(first, other, max);
      return true;
    case TYPE_POINT2D:
      if (other_type == TYPE_PAIR) {
        result = point_max_min(first, pair_as_point2D(other), max);
        return true;
      }
      [[fallthrough]];
    case TYPE_POINT3D:
      if (!scalar && other_type != type) return false;
      result = point_max_min(first, other, max);
      return true;
    case TYPE_TUPLE:
      if (!scalar && !(other_type == TYPE_TUPLE && tuple::length_of(other) == tuple::length_of(first))) return false;
      result = tuple_max_min(first, other, max);
      return true;
    default: return false;
  }
}

// The greater (max) or lesser value of the two, left in `value1`.
void max_min_core(cell* value1, cell* value2, bool max) {
  // A max replaces value1 when it is less, and a min when it is not less. On a tie both integers
  // are equal, so the result is the same either way.
  if (value1->type() == TYPE_INTEGER && value2->type() == TYPE_INTEGER) {  // the compare action's order, without it
    if ((integer::get(*value1) < integer::get(*value2)) == max) *value1 = *value2;
    return;
  }
  // Between two numbers a NaN always wins, whichever argument it is: kept in value1, or copied
  // from value2.
  if (nan_number_p(*value1) && number_p(value2->type())) return;
  if (nan_number_p(*value2) && number_p(value1->type())) {
    *value1 = *value2;
    return;
  }
  // Copies, so that value1 is written only once a component-wise result exists. The swap puts the
  // compound first, so max of 3 and 1x2 is handled as max of 1x2 and 3.
  cell first = *value1, other = *value2;
  if (compound_p(other.type()) && (first.type() == TYPE_INTEGER || first.type() == TYPE_FLOAT)) std::swap(first, other);
  cell result;
  if (component_max_min(first, other, max, result)) {
    *value1 = result;
    return;
  }
  // When the compare action reports lesser, a max takes value2. When it does not, a min takes
  // value2, which includes equal values.
  const bool lesser = actions::compare(value1, value2, actions::op::lesser);
  if (max == lesser) *value1 = *value2;
}

// The answer is left in argument 0's slot before keep_result runs.
void max_min(uint32_t index, const int32_t* parameters, bool max) {
  check_arguments(index, parameters);
  max_min_core(stack::argument(0), stack::argument(1), max);
  stack::keep_result();
}

// ---- Trigonometry ---------------------------------------------------------------------------

// Argument 0 in radians: degrees are first folded by `mode` (2 sine, 1 cosine, 0 tangent).
double trig_arg(const int32_t* parameters, int mode) {
  // With refinement 1 given, the float is used as radians unchanged. Otherwise it is treated as
  // degrees and passed through normalize_angle in the function's mode.
  const double x = float_arg();
  return present(parameters, 1) ? x : normalize_angle(x, mode);
}

// What sine or cosine gives of an angle in radians: nothing closer to zero than epsilon.
double sine_cosine_of(double x, bool sine) {
  // Rounding leftovers smaller than float_::epsilon in magnitude become exactly 0.0, so an angle
  // whose true sine or cosine is zero gives zero.
  const double result = sine ? std::sin(x) : std::cos(x);
  return float_::abs(result) < float_::epsilon ? 0.0 : result;
}

void sine_cosine(uint32_t index, const int32_t* parameters, bool sine) {
  check_arguments(index, parameters);
  box_float(sine_cosine_of(trig_arg(parameters, sine ? 2 : 1), sine));
}

double tangent_of(double x) {
  // std::tan of the double nearest pi / 2 is a large finite number, not an infinity. Only an angle
  // exactly equal to that double gets an infinity here.
  if (x == pi / 2) return std::numeric_limits<double>::infinity();
  if (x == -pi / 2) return -std::numeric_limits<double>::infinity();
  return std::tan(x);
}

double to_degrees(const int32_t* parameters, double radians) {
  // Refinement 1 keeps the result in radians. Otherwise radians * 180 / pi gives degrees: atan of
  // 1 gives 45.
  return present(parameters, 1) ? radians : radians * 180 / pi;
}

// The argument is converted in place by float_arg before `function` runs on it.
void arc(uint32_t index, const int32_t* parameters, double (*function)(double)) {
  check_arguments(index, parameters);
  box_float(to_degrees(parameters, function(float_arg())));
}

// ---- Logarithms and powers ------------------------------------------------------------------

void float_function(uint32_t index, const int32_t* parameters, double (*function)(double)) {
  // std::log of 0 gives -infinity and of a negative number NaN, and such results are boxed as they
  // come.
  check_arguments(index, parameters);
  box_float(function(float_arg()));
}

// ln x divided by ln 2, so log_2 of 8 gives 3 up to rounding.
double log_2(double x) { return std::log(x) / 0.6931471805599453; }
double exp_e(double x) { return std::pow(2.718281828459045, x); }
double log_e(double x) { return std::log(x); }
double log_10(double x) { return std::log10(x); }
double square_root(double x) { return std::sqrt(x); }
double arcsine(double x) { return std::asin(x); }
double arccosine(double x) { return std::acos(x); }
double arctangent(double x) { return std::atan(x); }

// A negative count shifts by 0, and a count over 31 gives 0 (or -1 for a negative arithmetic right
// shift) instead of an undefined C++ shift. For example, shifting -8 right by 1 gives -4
// arithmetically, and 2147483644 logically from its unsigned bits.
int32_t shifted(int32_t data, int32_t by, bool left, bool logical) {
  const int32_t bits = std::max(by, 0);
  const auto unsigned_data = static_cast<uint32_t>(data);
  if (left) return bits > 31 ? 0 : static_cast<int32_t>(unsigned_data << bits);
  if (logical) return bits > 31 ? 0 : static_cast<int32_t>(unsigned_data >> bits);
  return bits > 31 ? (data < 0 ? -1 : 0) : data >> bits;
}

// ---- zero? ----------------------------------------------------------------------------------

bool zero_core(const cell& value) {
  // char! is read through the integer accessor. Any type not listed is simply not zero, and no
  // error is raised.
  switch (value.type()) {
    case TYPE_MONEY: return money::zero_p(value);
    case TYPE_CHAR:
    case TYPE_INTEGER: return integer::get(value) == 0;
    case TYPE_TIME:
    case TYPE_PERCENT:
    case TYPE_FLOAT: return float_::get(value) == 0.0;
    case TYPE_PAIR: return pair::x_of(value) == 0 && pair::y_of(value) == 0;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      for (uint32_t i = 0; i < point_size(value.type()); ++i)
        if (point::component(value, i) != 0.0f) return false;
      return true;
    case TYPE_TUPLE: return tuple::zero_p(value);
    default: return false;
  }
}

// ---- size? ----------------------------------------------------------------------------------

// The size of the file in bytes, or none for a directory, a file that cannot be opened or one
// whose size cannot be read. A FIFO is opened without waiting for a writer.
cell file_size(cell& file) {
  // The stat call turns a directory away before it is opened. O_NONBLOCK keeps open from waiting
  // on a FIFO. fstat then reads the file actually opened, and the directory test is repeated on
  // that.
  const char* path = file::to_os_path(file);
  struct stat info;
  if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return none::value;
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return none::value;
  const bool read = ::fstat(descriptor, &info) == 0;
  ::close(descriptor);
  if (!read || S_ISDIR(info.st_mode)) return none::value;
  // Sizes beyond INT32_MAX raise type-limit rather than being truncated by the cast.
  if (info.st_size > INT32_MAX) fire(error_id::script_type_limit, scalar_support::datatype_of(TYPE_INTEGER));
  return scalar::integer(static_cast<int32_t>(info.st_size));
}

}  // namespace

void negative_p_stack(const int32_t* parameters) {
  check_arguments(index_negative_p, parameters);
  // The native's index goes to sign_of so that a wrong type's error names this native's argument.
  stack::set_last_keep(logic::value_of(sign_of(index_negative_p, *stack::argument(0)) < 0));
}

void positive_p_stack(const int32_t* parameters) {
  check_arguments(index_positive_p, parameters);
  stack::set_last_keep(logic::value_of(sign_of(index_positive_p, *stack::argument(0)) > 0));
}

void sign_p_stack(const int32_t* parameters) {
  check_arguments(index_sign_p, parameters);
  stack::set_last_keep(scalar::integer(sign_of(index_sign_p, *stack::argument(0))));
}

// Both share max_min and differ only in the flag picking the greater or the lesser.
void max_stack(const int32_t* parameters) { max_min(index_max, parameters, true); }
void min_stack(const int32_t* parameters) { max_min(index_min, parameters, false); }

// shift data bits /left /logical: never a C++ shift by 32 or more, and the left and logical
// shifts work on the unsigned bits.
void shift_stack(const int32_t* parameters) {
  // Refinement 1 selects /left and refinement 2 /logical. Without either, the shift is arithmetic
  // to the right.
  check_arguments(index_shift, parameters);
  stack::set_last_keep(scalar::integer(
      shifted(integer::get(*stack::argument(0)), integer::get(*stack::argument(1)), present(parameters, 1),
              present(parameters, 2))));
}

// to-hex value /size length: the last `length` of the 8 upper-case digits, as an issue!.
void to_hex_stack(const int32_t* parameters) {
  // The refinement's argument is found through the index stored in parameters[1]. A length of 0 or
  // less raises invalid-arg, and one over 8 keeps all 8 digits. For example, a length of 2
  // advances the pointer by 6 and keeps the last two digits.
  check_arguments(index_to_hex, parameters);
  const char* digits = string::to_hex(integer::get(*stack::argument(0)), false);
  if (present(parameters, 1)) {
    const cell& length = *stack::argument(static_cast<uint32_t>(parameters[1]));
    const int32_t keep = integer::get(length);
    if (keep <= 0) fire(error_id::script_invalid_arg, length);
    digits += 8 - std::min(keep, 8);
  }
  cell result;
  issue::make_at(result, digits);
  stack::set_last_keep(result);
}

void sine_stack(const int32_t* parameters) { sine_cosine(index_sine, parameters, true); }
void cosine_stack(const int32_t* parameters) { sine_cosine(index_cosine, parameters, false); }

// Mode 0 folds degrees for tangent, as trig_arg describes.
void tangent_stack(const int32_t* parameters) {
  check_arguments(index_tangent, parameters);
  box_float(tangent_of(trig_arg(parameters, 0)));
}

void arcsine_stack(const int32_t* parameters) { arc(index_arcsine, parameters, arcsine); }
void arccosine_stack(const int32_t* parameters) { arc(index_arccosine, parameters, arccosine); }
void arctangent_stack(const int32_t* parameters) { arc(index_arctangent, parameters, arctangent); }

// float_of reads both arguments without rewriting them. y comes first: y 1 and x 1 give 45 in
// degrees.
void arctangent2_stack(const int32_t* parameters) {
  check_arguments(index_arctangent2, parameters);
  const double y = float_of(*stack::argument(0)), x = float_of(*stack::argument(1));
  box_float(to_degrees(parameters, std::atan2(y, x)));
}

// An integer! is never NaN, so it is answered without reading a double.
void nan_p_stack(const int32_t* parameters) {
  check_arguments(index_nan_p, parameters);
  const cell& value = *stack::argument(0);
  stack::set_last_keep(logic::value_of(value.type() != TYPE_INTEGER && float_::nan_p(float_::get(value))));
}

void log_2_stack(const int32_t* parameters) { float_function(index_log_2, parameters, log_2); }
void log_10_stack(const int32_t* parameters) { float_function(index_log_10, parameters, log_10); }
void log_e_stack(const int32_t* parameters) { float_function(index_log_e, parameters, log_e); }
void exp_stack(const int32_t* parameters) { float_function(index_exp, parameters, exp_e); }
void square_root_stack(const int32_t* parameters) { float_function(index_square_root, parameters, square_root); }

// zero_core answers false, not an error, for types it does not list.
void zero_p_stack(const int32_t* parameters) {
  check_arguments(index_zero_p, parameters);
  stack::set_last_keep(logic::value_of(zero_core(*stack::argument(0))));
}

// The result is either an integer! size or none.
void size_p_stack(const int32_t* parameters) {
  check_arguments(index_size_p, parameters);
  stack::set_last_keep(file_size(*stack::argument(0)));
}

// ---- Called in place ------------------------------------------------------------------------

// The natives above called without a frame, their arguments already of the types in_place_types
// gives (no refinement: degrees, arithmetic shifts): the same values as their entries, through the
// same helpers.
bool math_in_place(uint32_t index, const cell* arguments, cell& out) {
  // Arguments are const here, so float_of is used in place of float_arg. Every trigonometric case
  // takes the degree path: angles are folded first, and arc results are converted back to degrees.
  const cell& value = arguments[0];
  const auto boxed = [&](double x) {
    float_::make_at(out, x);
    return true;
  };
  switch (index) {
    case index_square_root: return boxed(square_root(float_of(value)));
    case index_log_2: return boxed(log_2(float_of(value)));
    case index_log_10: return boxed(log_10(float_of(value)));
    case index_log_e: return boxed(log_e(float_of(value)));
    case index_exp: return boxed(exp_e(float_of(value)));
    case index_sine: return boxed(sine_cosine_of(normalize_angle(float_of(value), 2), true));
    case index_cosine: return boxed(sine_cosine_of(normalize_angle(float_of(value), 1), false));
    case index_tangent: return boxed(tangent_of(normalize_angle(float_of(value), 0)));
    case index_arcsine: return boxed(arcsine(float_of(value)) * 180 / pi);
    case index_arccosine: return boxed(arccosine(float_of(value)) * 180 / pi);
    case index_arctangent: return boxed(arctangent(float_of(value)) * 180 / pi);
    case index_arctangent2: return boxed(std::atan2(float_of(value), float_of(arguments[1])) * 180 / pi);
    // Without refinements the shift is the arithmetic right shift.
    case index_shift:
      out = scalar::integer(shifted(integer::get(value), integer::get(arguments[1]), false, false));
      return true;
    case index_max:
    case index_min: {
      // Copies are worked on, because max_min_core writes into its first cell and the arguments
      // may not change.
      cell value1 = value, value2 = arguments[1];
      max_min_core(&value1, &value2, index == index_max);
      out = value1;
      return true;
    }
    case index_negative_p: out = logic::value_of(sign_of(index, value) < 0); return true;
    case index_positive_p: out = logic::value_of(sign_of(index, value) > 0); return true;
    case index_sign_p: out = scalar::integer(sign_of(index, value)); return true;
    case index_zero_p: out = logic::value_of(zero_core(value)); return true;
    case index_nan_p: out = logic::value_of(value.type() != TYPE_INTEGER && float_::nan_p(float_::get(value))); return true;
    // Any other index is not handled here: false is returned and `out` is left untouched.
    default: return false;
  }
}

}  // namespace tav::natives
