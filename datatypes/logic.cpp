// logic!: true and false, the truth tests of conditionals, and the logic operators.
#include <string>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/errors.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"

namespace tav::logic {

namespace {

// The logic operators read both operands from the argument stack.
cell* combine(action_slot slot, uint32_t (*op)(uint32_t, uint32_t)) {
  // Both operands are read from the argument stack, and the result is written into the first one.
  cell* value1 = stack::argument(0);
  cell* value2 = stack::argument(1);
  // value2 must be logic!; any other type goes to expect_arg with the action's slot, naming
  // value2.
  if (value2->type() != TYPE_LOGIC)
    actions::expect_arg(static_cast<uint32_t>(slot), value2->type(), "value2");
  // The truth value is the payload-1 bit; masking with 1 keeps the result at 0 or 1.
  value1->payload1 = op(value1->payload1, value2->payload1) & 1;
  return value1;
}

}  // namespace

cell* box(bool flag) { return stack::set_last(value_of(flag)); }

cell* push(bool flag) { return stack::push_copy(value_of(flag)); }

bool true_p() {
  const cell& value = *stack::arguments();
  // An unset first argument raises script/no-return; any other value is true unless false_p picks
  // it out.
  if (value.type() == TYPE_UNSET) fire(error_id::script_no_return);
  return !false_p(value);
}

bool cell_true_p(const cell& value, bool check_unset, const cell& argument) {
  // The unset check is optional here; when it is on, the error names the given argument rather
  // than the value.
  if (check_unset && value.type() == TYPE_UNSET) fire(error_id::script_no_value, argument);
  return !false_p(value);
}

cell* to(cell*, cell* spec, int32_t) {
  if (spec->type() == TYPE_LOGIC) return spec;
  // to logic! is false only for none!; any other value, even the integer 0, is true, unlike make.
  return shared(spec->type() != TYPE_NONE);
}

cell* make(cell* prototype, cell* spec, int32_t type) {
  switch (spec->type()) {
    // make reads numbers by their value, so 0 and 0.0 give false.
    case TYPE_INTEGER: return shared(scalar::integer_value(*spec) != 0);
    case TYPE_FLOAT:
    case TYPE_PERCENT: return shared(scalar::float_value(*spec) != 0.0);  // NaN is true
    default: return to(prototype, spec, type);
  }
}

cell* random(cell* value, random_options options) {
  if (options.seed) {
    // With /seed the truth bit seeds the generator and the answer is unset.
    rng::seed(static_cast<int32_t>(value->payload1));
    return unset::box();
  }
  int32_t draw = options.secure ? rng::secure_next() : rng::next();
  return box(draw > 1073741823);
}

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  bool flag = get(*value);
  text::append_c_string(*buffer, flag ? "true" : "false");
  // The remaining limit drops by the letters written, 4 or 5.
  return limit - (flag ? 4 : 5);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  bool flag = get(*value);
  // With the all option the construction syntax is written, so the length is measured rather than
  // fixed.
  const char* text = options.all ? (flag ? "#(true)" : "#(false)") : (flag ? "true" : "false");
  text::append_c_string(*buffer, text);
  return limit - static_cast<int32_t>(std::char_traits<char>::length(text));
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != TYPE_LOGIC) return actions::not_comparable;
  // The difference of the two bits, -1, 0 or 1, is passed to equality_only together with op.
  return actions::equality_only(op, static_cast<int32_t>(value1->payload1) - static_cast<int32_t>(value2->payload1));
}

cell* and_() {
  return combine(action_slot::and_, [](uint32_t a, uint32_t b) { return a & b; });
}

cell* complement(cell* value) {
  // Flips the truth bit in place.
  value->payload1 ^= 1;
  return value;
}

cell* or_() {
  return combine(action_slot::or_, [](uint32_t a, uint32_t b) { return a | b; });
}

cell* xor_() {
  return combine(action_slot::xor_, [](uint32_t a, uint32_t b) { return a ^ b; });
}

void init() {
  // Registers the logic! handlers; to and make stay separate because they treat numbers
  // differently.
  datatype::register_type(TYPE_LOGIC, datatype::actions_row{
      .make = &make, .random = &random, .to = &to, .form = &form, .mold = &mold, .compare = &compare,
      .and_ = &and_, .complement = &complement, .or_ = &or_, .xor_ = &xor_});
}

}  // namespace tav::logic
