// Text compared in place by decoded forms: a string (or another text value) against another value,
// ordered as string!'s compare handler orders them, without the call of the comparison native.
#pragma once
#include <algorithm>
#include <cstdint>

#include "datatypes/actions.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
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

namespace detail {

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

}  // namespace detail

// `ordered` for two strings of one byte a character, most text, without the reads
// string::compare_strings makes for wider units, words and table keys; false for anything else.
[[gnu::always_inline]] inline bool narrow_ordered(int32_t code, const cell& left, const cell& right, int32_t& order) {
  if (left.type() != TYPE_STRING || right.type() != TYPE_STRING || !enabled() || code > actions::op::greater_or_equal)
    return false;
  series_buffer* first = series::buffer(left);
  series_buffer* second = series::buffer(right);
  if (first->unit() != 1 || second->unit() != 1) return false;
  const detail::narrow_text a = detail::narrow_of(first, left), b = detail::narrow_of(second, right);
  const bool fold = code != actions::op::strict_equal;
  order = string::order_of_texts(a.length, b.length, code <= actions::op::strict_equal, [&](uint32_t count) {
    return string::compare_bytes(a.units, b.units, count, fold);
  });
  return true;
}

}  // namespace tav::interpreter::decoded_text
