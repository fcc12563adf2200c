// unset!: the value of nothing.
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/series.hpp"

namespace tav::unset {

// Copies the shared unset cell into the result slot, leaving the read-only original untouched.
cell* box() { return stack::set_last(value); }

cell* push() { return stack::push_copy(value); }

cell* make(cell*, cell*, int32_t) { return push(); }

// An unset forms as nothing: the buffer and the limit are left unchanged.
int32_t form(cell*, cell*, cell*, int32_t limit) { return limit; }

// 8 and 5 are the lengths of the two texts. The limit is charged without any part check.
int32_t mold(cell*, cell* buffer, const mold_options& options, int32_t limit) {
  const char* text = options.all ? "#(unset)" : "unset";
  text::append_c_string(*buffer, text);
  return limit - (options.all ? 8 : 5);
}

// Any two unsets are equal under every listed operation, not_equal included, since 0 means "same".
int32_t compare(cell*, cell* value2, int32_t op) {
  if (value2->type() != TYPE_UNSET) return actions::not_comparable;
  switch (op) {
    case actions::op::equal:
    case actions::op::not_equal:
    case actions::op::strict_equal:
    case actions::op::same:
    case actions::op::find:
    case actions::op::sort:
    case actions::op::case_sort: return 0;
    default: return actions::not_comparable;
  }
}

void init() {
  datatype::register_type(TYPE_UNSET, datatype::actions_row{
      .make = &make, .to = &make, .form = &form, .mold = &mold, .compare = &compare});
}

}  // namespace tav::unset
