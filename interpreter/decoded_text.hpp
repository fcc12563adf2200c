// Text compared in place by decoded forms: a string (or another text value) against another value,
// ordered as string!'s compare handler orders them, without the call of the comparison native.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::interpreter::decoded_text {

// The test build turns the comparisons in place off with TAV_DECODED_TEXT=0, to compare against.
#ifdef TAV_TEST_MODES
bool enabled();
#else
inline constexpr bool enabled() { return true; }
#endif
void read_test_mode();

// The order of `left` against `right` under a compare code (equal to greater-or-equal), as the
// compare action finds it when `left` is text: negative, 0 or positive. False, with nothing
// written, when `left` is not text compared by string!'s handler, or when the comparison raises
// (an order asked of values of two types), which the walk then raises.
bool ordered(int32_t code, const cell& left, const cell& right, int32_t& order);

}  // namespace tav::interpreter::decoded_text
