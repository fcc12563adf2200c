// Text compared in place by decoded forms: which values are compared here, and how.
#include "interpreter/decoded_text.hpp"

#include <algorithm>

#include "datatypes/actions.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/test_switches.hpp"

namespace tav::interpreter::decoded_text {

#ifdef TAV_TEST_MODES
namespace {
bool enabled_on = true;
}  // namespace
bool enabled() { return enabled_on; }
#endif

void read_test_mode() {
#ifdef TAV_TEST_MODES
  enabled_on = test_switch_on("TAV_DECODED_TEXT");
#endif
}

namespace {

// The characters of a string from its head on, the head clamped as string!'s handler clamps it.
struct narrow_text {
  const uint8_t* units;
  uint32_t length;
};

[[gnu::always_inline]] inline narrow_text narrow_of(series_buffer* buffer, const cell& value) {
  const uint32_t total = buffer->used();
  const auto head = static_cast<int32_t>(series::head_of(value));
  const uint32_t start = head < 0 ? 0 : std::min(static_cast<uint32_t>(head), total);
  return {buffer->head() + start, total - start};
}

// Two strings of one byte a character, ordered as string::compare_strings orders them, without
// the reads it makes for wider units, words and table keys.
int32_t narrow_order(int32_t code, series_buffer* first, const cell& left, series_buffer* second,
                     const cell& right) {
  const narrow_text a = narrow_of(first, left), b = narrow_of(second, right);
  const bool equality = code <= actions::op::strict_equal;
  if (a.length != b.length && (equality || b.length == 0)) return 1;
  const bool fold = code != actions::op::strict_equal;
  const uint32_t count = std::min(a.length, b.length);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c1 = a.units[i], c2 = b.units[i];
    if (c1 == c2) continue;
    if (fold) {
      c1 = case_folding::upper_of_byte[c1];
      c2 = case_folding::upper_of_byte[c2];
      if (c1 == c2) continue;
    }
    return c1 > c2 ? 1 : -1;
  }
  return a.length == b.length ? 0 : a.length > b.length ? 1 : -1;
}

}  // namespace

bool ordered(int32_t code, const cell& left, const cell& right, int32_t& order) {
  const uint8_t type = left.type();
  if (type == TYPE_STRING && right.type() == TYPE_STRING && enabled()) {
    series_buffer* first = series::buffer(left);
    series_buffer* second = series::buffer(right);
    if (first->unit() == 1 && second->unit() == 1 && code <= actions::op::greater_or_equal) {
      order = narrow_order(code, first, left, second, right);
      return true;
    }
    // string!'s own compare handler, without the look-up and the types it checks.
    order = string::compare_strings(left, right, code, false);
    return true;
  }
  if (!enabled() || !any_string_p(type) || actions::typed<action_slot::compare>(type) != &string::compare) return false;
  cell a = left, b = right;
  order = string::compare(&a, &b, code);
  // Equality of anything else answers the difference; an order of anything else raises.
  return order != actions::not_comparable || code <= actions::op::strict_equal;
}

}  // namespace tav::interpreter::decoded_text
