// tag!: markup tags written <...>; the text of a tag keeps its angle brackets out.
#include "datatypes/any_string.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/types.hpp"

namespace tav::tag {

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  text::append_char(*buffer, '<');
  int32_t left = string::form(value, buffer, part, limit - 1);
  text::append_char(*buffer, '>');
  return left - 1;
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return form(value, buffer, options.part, limit);
}

void init() {
  datatype::register_type(TYPE_TAG, datatype::actions_row{.random = unsupported, .form = &form, .mold = &mold});
}

}  // namespace tav::tag
