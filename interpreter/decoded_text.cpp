// Text compared in place by decoded forms: which values are compared here, and how.
#include "interpreter/decoded_text.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/string.hpp"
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

bool ordered(int32_t code, const cell& left, const cell& right, int32_t& order) {
  const uint8_t type = left.type();
  if (type == TYPE_STRING && right.type() == TYPE_STRING && enabled()) {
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
