// pair!: construction, integer arithmetic with its point2D! fallback, order, rounding,
// path access and text.
#include "datatypes/pair.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/number_handoff.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"

namespace tav::pair {
namespace {

using scalar_support::datatype_of;
using scalar_support::word_named;

// Payload 1 is zeroed and the coordinates set; the new cell stays on the argument stack as the
// caller's result.
cell* push_new(int32_t x, int32_t y) {
  cell* slot = stack::push_cell();
  *slot = cell{TYPE_PAIR, 0, 0, 0};
  set(*slot, x, y);
  return slot;
}

// Never returns: raises script/bad-to-arg naming pair! and the rejected spec.
[[gnu::cold, noreturn]] void bad_to_arg(const cell& spec) {
  fire(error_id::script_bad_to_arg, datatype_of(TYPE_PAIR), spec);
}

// Only integer! and float! count here, so a percent! in a block spec is rejected.
bool number_p(uint8_t type) { return type == TYPE_INTEGER || type == TYPE_FLOAT; }

// Only the first two cells from the block's head are used; any after them are ignored. Floats are
// truncated by get_int, so [3 4.9] gives 3x4.
cell* from_block(const cell& spec) {
  series_buffer* buffer = buffer_of(spec.payload2);
  uint32_t count = buffer->count(), head = spec.payload1;
  // The head is tested against the count first, so the unsigned count - head cannot wrap below
  // zero.
  if (head >= count || count - head < 2) fire(error_id::syntax_malconstruct, spec);
  const cell* values = buffer->cells() + head;
  if (!number_p(values[0].type()) || !number_p(values[1].type())) fire(error_id::syntax_malconstruct, spec);
  return push_new(get_int(values[0]), get_int(values[1]));
}

// The installed scanner puts the first value of the text into a freshly pushed unset cell, which
// then serves as the result; any value but a pair! raises bad-to-arg.
cell* from_text(const cell& spec) {
  handoff::text_scanner scan = handoff::need(handoff::installed().transcode_first);
  cell* first = stack::push_cell();
  *first = unset::value;
  scan(spec, *first);
  if (first->type() != TYPE_PAIR) bad_to_arg(spec);
  return first;
}

// The component a word names: 1 x, 2 y; 0 for any other word.
int32_t component_of_word(const cell& word) {
  if (!plain_word_p(word.type())) return 0;
  // Both sides are compared after resolve, so any symbol resolving to the same one as x or y is
  // accepted.
  uint32_t symbol = symbol::resolve(word::symbol_of(word));
  if (symbol == symbol::resolve(symbols::x)) return 1;
  if (symbol == symbol::resolve(symbols::y)) return 2;
  return 0;
}

[[gnu::cold, noreturn]] void invalid_arg(const cell& value) { fire(error_id::script_invalid_arg, value); }

// A float factor makes the pair a point2D! of the exact products or quotients.
cell* scaled_to_point(cell& left, double f, bool divide) {
  double x = x_of(left), y = y_of(left);
  return point2D::make_at(left, static_cast<float>(divide ? x / f : x * f),
                          static_cast<float>(divide ? y / f : y * f));
}

// When a component's result does not fit or is not whole, both operands become points.
cell* point_fallback(int32_t op, int32_t rx, int32_t ry) {
  make_at(*stack::argument(1), rx, ry);
  to_point2D_slot(0);
  to_point2D_slot(1);
  return point2D::do_math(op);
}

}  // namespace

// Answers the target so callers can use the result directly.
cell* make_at(cell& target, int32_t x, int32_t y) {
  set_type(target, TYPE_PAIR);
  set(target, x, y);
  return &target;
}

cell* push(int32_t x, int32_t y) { return push_new(x, y); }

// A float outside the int32 range raises out-of-range; inside it, static_cast truncates toward
// zero (-2.7 gives -2). Percent values take the float path too.
int32_t get_int(const cell& value) {
  if (value.type() == TYPE_INTEGER) return integer::get(value);
  if (!float_::int32_range_p(float_::get(value))) fire(error_id::script_out_of_range, value);
  return static_cast<int32_t>(float_::get(value));
}

// Both error branches never return, so nothing is answered after them.
int32_t get_named_index(const cell& word, const cell& second) {
  if (int32_t index = component_of_word(word)) return index;
  if (second.type() == TYPE_PAIR) fire(error_id::script_cannot_use, word, second);
  fire(error_id::script_invalid_path, second, word);
}

// The coordinates are read as arguments before make_at rewrites the cell. A component beyond 2^24
// may lose precision in float.
void to_point2D_slot(uint32_t n) {
  cell* slot = stack::argument(n);
  point2D::make_at(*slot, static_cast<float>(x_of(*slot)), static_cast<float>(y_of(*slot)));
}

// The right operand's type picks the path. Only integer-valued results keep the pair; anything
// else hands over to point2D!.
cell* do_math(int32_t op) {
  cell* left = stack::argument(0);
  cell* right = stack::argument(1);
  int32_t rx, ry;
  switch (right->type()) {
    case TYPE_PAIR:
      rx = x_of(*right);
      ry = y_of(*right);
      break;
    // One integer applies to both components: 3x4 + 1 gives 4x5.
    case TYPE_INTEGER: rx = ry = integer::get(*right); break;
    // The right side is already a point, so only the left cell needs converting.
    case TYPE_POINT2D:
      to_point2D_slot(0);
      return point2D::do_math(op);
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      double f = float_::get(*right);
      // Any non-NaN divisor, infinity included, gives a point of the quotients.
      if (op == math_op::divide) {
        if (float_::nan_p(f)) invalid_arg(*right);
        return scaled_to_point(*left, f, true);
      }
      if (float_::special_p(f)) invalid_arg(*right);
      // For the operations other than multiply, the float is truncated to an integer applied to
      // both components: 3x4 + 1.7 gives 4x5.
      if (op == math_op::multiply) return scaled_to_point(*left, f, false);
      if (!float_::int32_range_p(f)) fire(error_id::math_overflow);
      rx = ry = static_cast<int32_t>(f);
      break;
    }
    default: fire(error_id::script_invalid_type, datatype_of(right->type()));
  }
  // Starts as an integer; do_math_op changes its type when a component's result does not fit or is
  // not whole.
  cell status = scalar::integer(0);
  int32_t x = integer::do_math_op(op, x_of(*left), rx, &status);
  // Falling back before set leaves the left cell unchanged for point_fallback.
  if (status.type() != TYPE_INTEGER) return point_fallback(op, rx, ry);
  int32_t y = integer::do_math_op(op, y_of(*left), ry, &status);
  if (status.type() != TYPE_INTEGER) return point_fallback(op, rx, ry);
  set(*left, x, y);
  return left;
}

// Also serves as `to`. An integer or float n gives nxn; a point2D! must be finite and within int32
// and is truncated; a pair! is answered as the same cell, with nothing pushed.
cell* make(cell*, cell* spec, int32_t) {
  switch (spec->type()) {
    case TYPE_INTEGER: return push_new(integer::get(*spec), integer::get(*spec));
    case TYPE_FLOAT: {
      int32_t n = get_int(*spec);
      return push_new(n, n);
    }
    case TYPE_BLOCK: return from_block(*spec);
    case TYPE_POINT2D: {
      float x = point::component(*spec, 0), y = point::component(*spec, 1);
      if (!std::isfinite(x) || !std::isfinite(y)) invalid_arg(*spec);
      if (!float_::int32_range_p(x) || !float_::int32_range_p(y)) fire(error_id::script_out_of_range, *spec);
      return push_new(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    case TYPE_STRING: return from_text(*spec);
    case TYPE_PAIR: return spec;
    default: bad_to_arg(*spec);
  }
}

// With seed, x xor y seeds the generator and the value becomes unset. Otherwise each nonzero
// component is replaced by a random draw with that component as its bound, and a zero component
// stays zero.
cell* random(cell* value, random_options options) {
  if (options.seed) {
    rng::seed(x_of(*value) ^ y_of(*value));
    *value = unset::value;
    return value;
  }
  int32_t x = x_of(*value), y = y_of(*value);
  // x is drawn first, as for tuples and points.
  const int32_t random_x = x ? rng::random_int(options.secure, x) : 0;
  const int32_t random_y = y ? rng::random_int(options.secure, y) : 0;
  set(*value, random_x, random_y);
  return value;
}

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  char text[32];
  // The longest output, two signed 32-bit numbers and the x, needs 23 characters, so the buffer of
  // 32 always holds it. The budget drops by the characters written: -3x4 costs 4.
  int written = std::snprintf(text, sizeof text, "%dx%d", x_of(*value), y_of(*value));
  text::append_c_string(*buffer, text);
  return limit - written;
}

// Mold and form give the same text; only the part option is passed on.
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return form(value, buffer, options.part, limit);
}

cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous, int32_t,
                path_step_options options) {
  // Only the integers 1 and 2 or the words x and y pick a component; anything else leaves 0 and
  // raises invalid-path.
  int32_t index = 0;
  if (element->type() == TYPE_INTEGER) {
    int32_t i = integer::get(*element);
    if (i == 1 || i == 2) index = i;
  } else {
    index = component_of_word(*element);
  }
  if (!index) fire(error_id::script_invalid_path, scalar_support::path_or_none(path), *element);
  // Without a value this is a get: the component is pushed as an integer!.
  if (!value) return integer::push(index == 1 ? x_of(*parent) : y_of(*parent));
  if (value->type() != TYPE_INTEGER) fire(error_id::script_invalid_type, datatype_of(value->type()));
  // The pair before the change is kept for the owner notification.
  cell old_value = *parent;
  // The integer's payload 2 is stored directly as the chosen component.
  if (index == 1)
    parent->payload2 = value->payload2;
  else
    parent->payload3 = value->payload2;
  // The container is told of the change with the old and new pair, the assigned value and the
  // component index; the assigned value is answered.
  scalar_support::notify_owner(container, previous, old_value, *parent, *value, index, options.store_back);
  return value;
}

// Against a point2D!, a copy of the pair becomes a point and point2D! compares it. Pairs are
// ordered by x first, then by y, so 1x9 comes before 2x0. The same order is answered for every op.
int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() == TYPE_POINT2D) {
    cell point = *value1;
    point2D::make_at(point, static_cast<float>(x_of(*value1)), static_cast<float>(y_of(*value1)));
    return point2D::compare(&point, value2, op);
  }
  if (value2->type() != TYPE_PAIR) return actions::not_comparable;
  auto order = [](int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
  if (int32_t by_x = order(x_of(*value1), x_of(*value2))) return by_x;
  return order(y_of(*value1), y_of(*value2));
}

cell* absolute() {
  cell* value = stack::argument(0);
  set(*value, integer::abs(x_of(*value)), integer::abs(y_of(*value)));
  return value;
}

cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }

// Wraps around: the most negative value stays as it is.
cell* negate(cell* number) {
  number->payload2 = 0u - number->payload2;
  number->payload3 = 0u - number->payload3;
  return number;
}

cell* remainder() { return do_math(math_op::remainder); }

// A money! scale raises not-related. Each component is rounded as an integer with the same
// options, except that a pair! scale gives x its x step and y its y step. Any other scale is used
// for both components.
cell* round(cell* n, const round_options& options) {
  const cell* scale = options.scale;
  if (scale && scale->type() == TYPE_MONEY)
    fire(error_id::script_not_related, word_named("round"), datatype_of(TYPE_MONEY));
  bool split = scale && scale->type() == TYPE_PAIR;
  // Each component is pushed as an integer to be rounded; restoring the top drops those pushes
  // before the pair is written back.
  cell* saved_top = stack::top();
  int32_t rounded[2];
  for (int32_t i = 0; i < 2; ++i) {
    cell step;
    round_options each = options;
    if (split) {
      step = scalar::integer(i == 0 ? x_of(*scale) : y_of(*scale));
      each.scale = &step;
    }
    cell* component = integer::push(i == 0 ? x_of(*n) : y_of(*n));
    // get_int also accepts a float result from integer::round and range-checks it.
    rounded[i] = get_int(*integer::round(component, each));
  }
  stack::top() = saved_top;
  set(*n, rounded[0], rounded[1]);
  return n;
}

cell* subtract() { return do_math(math_op::subtract); }
cell* and_() { return do_math(math_op::and_); }
cell* or_() { return do_math(math_op::or_); }
cell* xor_() { return do_math(math_op::xor_); }

// A plain word picks by name (x or y); otherwise the index must be 1 or 2. The error names the
// index cell when there is one, else an integer made from the index.
cell* pick(cell* series, int32_t index, cell* index_cell) {
  if (index_cell && plain_word_p(index_cell->type())) index = get_named_index(*index_cell, *series);
  if (index != 1 && index != 2) fire(error_id::script_out_of_range, index_cell ? *index_cell : scalar::integer(index));
  return integer::push(index == 1 ? x_of(*series) : y_of(*series));
}

// Swaps the components, so 3x4 becomes 4x3; part and skip are ignored.
cell* reverse(cell* series, cell*, cell*) {
  std::swap(series->payload2, series->payload3);
  return series;
}

void init() {
  // `to` shares make, so to pair! accepts the same specs as make pair!.
  datatype::register_type(TYPE_PAIR, datatype::actions_row{
      .make = &make, .random = &random, .to = &make, .form = &form, .mold = &mold, .eval_path = &eval_path,
      .compare = &compare,
      .absolute = &absolute, .add = &add, .divide = &divide, .multiply = &multiply, .negate = &negate,
      .remainder = &remainder, .round = &round, .subtract = &subtract,
      .and_ = &and_, .or_ = &or_, .xor_ = &xor_,
      .pick = &pick, .reverse = &reverse});
}

}  // namespace tav::pair
