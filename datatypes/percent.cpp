// percent!: a float! that reads and prints as a percentage (the fraction 0.5 is 50%); it takes
// everything but its text from float!.
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/float.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "runtime/series.hpp"

namespace tav::percent {

namespace {

// The text is that of the fraction times 100; a fraction so large that its hundredfold is
// beyond a double keeps its own digits with the exponent two higher, rather than an infinity.
const char* text_of(double x) {
  const double hundredfold = x * 100.0;
  if (std::isfinite(hundredfold) || !std::isfinite(x)) return float_::format(hundredfold, 3);
  static std::string text;
  text = float_::scientific_text(x, 2, 13);
  text += '%';
  return text.c_str();
}

int32_t append(cell& buffer, const char* written, int32_t limit) {
  text::append_c_string(buffer, written);
  return limit - static_cast<int32_t>(std::strlen(written));
}

}  // namespace

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) { return append(*buffer, text_of(float_::get(*value)), limit); }

// /all writes every digit, without an exponent while the lexer reads the number that way; the
// digits of a tiny fraction do not fit there and carry an exponent.
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  const double x = float_::get(*value);
  if (!options.all || float_::special_p(x)) return form(value, buffer, options.part, limit);
  std::string written = float_::fixed_text(x, 2, float_::unlimited_room);
  if (static_cast<int32_t>(written.size()) > float_::longest_number_text) written = float_::scientific_text(x, 2, 0);
  written += '%';
  return append(*buffer, written.c_str(), limit);
}

void init() {
  datatype::register_type(TYPE_PERCENT, datatype::actions_row{.form = &form, .mold = &mold});
}

}  // namespace tav::percent
