// percent!: a float! that reads and prints as a percentage (the fraction 0.5 is 50%); it takes
// everything but its text from float!.
#include <cstring>

#include "datatypes/float.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "runtime/series.hpp"

namespace tav::percent {

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  const char* written = float_::format(float_::get(*value) * 100.0, 3);
  text::append_c_string(*buffer, written);
  return limit - static_cast<int32_t>(std::strlen(written));
}

// /all writes the exact digits without an exponent, which a percent literal cannot carry.
int32_t mold(cell* value, cell* buffer, bool, bool all, bool, cell* part, int32_t limit, int32_t) {
  const double x = float_::get(*value);
  if (!all || float_::special_p(x)) return form(value, buffer, part, limit);
  const char* written = float_::fixed_text(x, 2, float_::longest_number_text);
  text::append_c_string(*buffer, written);
  text::append_char(*buffer, '%');
  return limit - static_cast<int32_t>(std::strlen(written)) - 1;
}

void init() {
  datatype::register_type(TYPE_PERCENT, datatype::actions_row{.form = &form, .mold = &mold});
}

}  // namespace tav::percent
