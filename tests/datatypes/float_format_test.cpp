// Text of float-based numbers: form through the general-format writer with its noise
// re-format, pretty zeros and exponent layout; mold of float! through the round-trip writer.
#include <limits>
#include <string>

#include "number_helpers.hpp"

namespace tav {
namespace {

using testing::float_cell;
using FloatText = testing::number_values;

using testing::nan;
using testing::inf;

// Each row pairs what form and mold write for the same double. Form hides last-digit noise, so
// 0.1+0.2 gives "0.3", while mold keeps every digit needed to read the same double back. Form
// switches to exponent layout at 1e16 and at 1e-7. Mold still writes 1e16 and 1e-7 as plain
// decimals and switches only at 1e17 and 1e-8. With pretty print on, form writes -0.0 and 1e-20 as
// "0.0", but mold keeps "-0.0" and "1.0e-20".
TEST_F(FloatText, FormAndMoldOfFloat) {
  struct row {
    double x;
    const char* formed;
    const char* molded;
  };
  for (const row& r : {
           row{0.1 + 0.2, "0.3", "0.30000000000000004"},
           row{434.99999999999994, "435.0", "434.99999999999994"},
           row{1e16, "1.0e16", "10000000000000000.0"},
           row{1e17, "1.0e17", "1.0e17"},
           row{1e20, "1.0e20", "1.0e20"},
           row{1e-7, "1.0e-7", "0.0000001"},
           row{1e-8, "1.0e-8", "1.0e-8"},
           row{1.5e-7, "1.5e-7", "0.00000015"},
           row{123.0, "123.0", "123.0"},
           row{-2.5, "-2.5", "-2.5"},
           row{0.0001, "0.0001", "0.0001"},
           row{1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
           row{2.0 / 3.0, "0.6666666666666666", "0.6666666666666666"},
           row{1e300 * 10, "1.0e301", "1.0e301"},
           row{1.7976931348623157e308, "1.797693134862316e308", "1.7976931348623157e308"},
           row{0.0, "0.0", "0.0"},
           row{-0.0, "0.0", "-0.0"},
           row{1e-20, "0.0", "1.0e-20"},
           row{inf, "1.#INF", "1.#INF"},
           row{-inf, "-1.#INF", "-1.#INF"},
           row{nan, "1.#NaN", "1.#NaN"},
       }) {
    // On a failure, each check streams the other column so the failing row can be found.
    EXPECT_EQ(testing::formed(float_cell(r.x)), r.formed) << r.molded;
    EXPECT_EQ(testing::molded(float_cell(r.x)), r.molded) << r.formed;
  }
}

// Noise is hidden only when the trailing digits look like noise. 123456.78901234567 has no such
// pattern, so it is only cut to 16 significant digits, and its last kept digit rounds up from 6 to
// 7.
TEST_F(FloatText, NoiseIsHiddenOnlyAtTheLastDigits) {
  struct row {
    double x;
    const char* formed;
  };
  for (const row& r : {
           row{0.30000000000000004 * 3, "0.9"},        // 0.9000000000000001
           row{1.0000000000000002, "1.0"},             // ends in 02: kept as 1.0 by %.16g
           row{100.00000000000001, "100.0"},           // 01 at the end
           row{123456.78901234567, "123456.7890123457"},  // no noise pattern: all digits stay
           row{-434.99999999999994, "-435.0"},
           row{1.2345678901234567e-5, "1.234567890123457e-5"},
       }) {
    // The double is streamed on failure so the row can be found without an index.
    EXPECT_EQ(testing::formed(float_cell(r.x)), r.formed) << r.x;
  }
}

// With pretty print off, three things change. Form keeps the sign of -0.0, writes the 16-digit
// value of 1e-20 instead of "0.0", and no longer rounds 434.99999999999994 up. A percent cell is
// written scaled by 100, so 1e-20 appears as "1e-18%". Kind 5 of 1e-20 then gives "1e-20", where
// EveryKind expects "0".
TEST_F(FloatText, PrettyPrintOff) {
  float_::set_pretty_print(false);
  EXPECT_EQ(testing::formed(float_cell(-0.0)), "-0.0");
  EXPECT_EQ(testing::formed(float_cell(1e-20)), "9.999999999999999e-21");
  EXPECT_EQ(testing::formed(float_cell(434.99999999999994)), "434.9999999999999");
  EXPECT_EQ(testing::formed(testing::percent_cell(1e-20)), "1e-18%");
  EXPECT_STREQ(float_::format(1e-20, 5), "1e-20");
}

// Kind 0 keeps 7 significant digits: 16777216 becomes "1.677722e7", while the 7-digit 1677721
// stays whole with ".0" added. The 0.1f row passes the float widened to double and still gets
// "0.1". Kinds 2 and 3 append "%" to the value as given, with no scaling by 100. Kind 4 drops ".0"
// from whole numbers and rounds 59.9999999 to "60". Kind 5 also drops ".0" from the exponent form,
// giving "1e20".
TEST_F(FloatText, EveryKind) {
  struct row {
    double x;
    int32_t kind;
    const char* expected;
  };
  for (const row& r : {
           row{0.1f, 0, "0.1"},
           row{16777216.0, 0, "1.677722e7"},
           row{1677721.0, 0, "1677721.0"},
           row{1e20, 0, "1.0e20"},
           row{12.5, 2, "12.5%"},
           row{12.5, 3, "12.5%"},
           row{1e-20, 3, "0%"},
           row{1.5, 4, "1.5"},
           row{12.0, 4, "12"},
           row{59.9999999, 4, "60"},
           row{1e-20, 4, "0.0"},
           row{2.0, 5, "2"},
           row{2.5, 5, "2.5"},
           row{1e-20, 5, "0"},
           row{1e20, 5, "1e20"},
       }) {
    // The kind is streamed with the value because the same x appears under several kinds.
    EXPECT_STREQ(float_::format(r.x, r.kind), r.expected) << r.x << " kind " << r.kind;
  }
}

// Form and mold append to the buffer and return the budget left after their text. The return goes
// negative once the text is longer than the budget.
TEST_F(FloatText, BudgetCountsTheText) {
  cell buffer;
  text::make_at(buffer, 8);
  cell value = float_cell(0.1 + 0.2);
  // "0.3" is 3 characters, so 10 - 3 = 7.
  EXPECT_EQ(float_::form(&value, &buffer, nullptr, 10), 7);
  // "0.30000000000000004" is 19 characters, so 10 - 19 = -9. The full text is still appended, as
  // the check on the buffer shows.
  EXPECT_EQ(float_::mold(&value, &buffer, {}, 10), -9);
  EXPECT_EQ(testing::text_of(buffer), "0.30.30000000000000004");
}

}  // namespace
}  // namespace tav
