// Case folding: the case pair lists, the direct BMP tables derived from them at compile
// time (read-only data, no start-up work), and the mapping of code points and unit runs.
#include "runtime/case_folding.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "runtime/errors.hpp"
#include "runtime/string_cell.hpp"
#include "runtime/unicode_string.hpp"

namespace tav::case_folding {
namespace {

#include "runtime/case_tables.inc"

// Every BMP mapping stays inside the BMP, so 16-bit entries do; 0 means no mapping.
using bmp_table = std::array<uint16_t, 0x10000>;

// Code points absent from the list keep 0, which the lookups read as "no mapping". If one `from`
// appears twice, the later pair wins.
template <size_t N>
constexpr bmp_table make_table(const case_pair (&list)[N]) {
  bmp_table table{};
  for (const case_pair& pair : list) table[pair.from] = static_cast<uint16_t>(pair.to);
  return table;
}

// This check runs at compile time. A `to` of 0 is refused because in a table it would read as no
// mapping rather than as a mapping to U+0000.
constexpr bool stays_in_bmp(std::span<const case_pair> list) {
  for (const case_pair& pair : list)
    if (pair.from > 0xFFFF || pair.to > 0xFFFF || pair.to == 0) return false;
  return true;
}
static_assert(stays_in_bmp(upper_bmp_pairs) && stays_in_bmp(lower_bmp_pairs));

constexpr bmp_table upper_table = make_table(upper_bmp_pairs);
constexpr bmp_table lower_table = make_table(lower_bmp_pairs);

// Unmapped bytes map to themselves here, so byte-at-a-time readers need no zero test.
constexpr std::array<uint32_t, 256> make_byte_table(const bmp_table& table) {
  std::array<uint32_t, 256> bytes{};
  for (uint32_t c = 0; c < 256; ++c) bytes[c] = table[c] != 0 ? table[c] : c;
  return bytes;
}

// std::lower_bound requires the list to be sorted by `from`. A code point that is not found comes
// back unchanged.
uint32_t change_astral(uint32_t cp, std::span<const case_pair> list) {
  auto found = std::lower_bound(list.begin(), list.end(), cp,
                                [](const case_pair& pair, uint32_t key) { return pair.from < key; });
  return found != list.end() && found->from == cp ? found->to : cp;
}

// A null part means every remaining unit. An integer part reads payload2 as a signed count. A
// position part counts from the head to it, so a position before the head gives a negative count,
// which is clamped to 0. Example: with head 3, rest 5 and a part at position 10, the count is 7,
// which becomes 5.
size_t part_count(const cell& value, const cell* part, int64_t head, int64_t rest) {
  if (part == nullptr) return static_cast<size_t>(rest);
  int64_t count;
  if (part->type() == TYPE_INTEGER) {
    count = static_cast<int32_t>(part->payload2);
  } else if (part->type() == value.type() && string_cell::node(*part) == string_cell::node(value)) {
    count = string_cell::head(*part) - head;
  } else {
    fire(error_id::script_invalid_part, *part);
  }
  return static_cast<size_t>(std::clamp<int64_t>(count, 0, rest));
}

}  // namespace

constexpr std::array<uint32_t, 256> upper_of_byte = make_byte_table(upper_table);

uint32_t change_char(uint32_t cp, bool to_upper) {
  if (cp <= 0xFFFF) {
    // A BMP entry of 0 means no mapping, so the code point is kept.
    uint32_t mapped = (to_upper ? upper_table : lower_table)[cp];
    return mapped != 0 ? mapped : cp;
  }
  return change_astral(cp, to_upper ? std::span<const case_pair>(upper_astral_pairs)
                                     : std::span<const case_pair>(lower_astral_pairs));
}

void change_units(unit_sink& sink, size_t start, size_t count, bool to_upper) {
  // The sink's width and data are read again on every unit because make_room may widen and move
  // them partway through the run. Units already stored are widened along with the rest.
  for (size_t i = start; i < start + count; ++i) {
    uint32_t mapped = change_char(unicode::get_unit(sink.data, i, sink.width), to_upper);
    uint32_t needed = unicode::width_for(mapped);
    if (needed > sink.width) sink.make_room(sink, needed, sink.capacity);
    unicode::set_unit(sink.data, i, sink.width, mapped);
  }
}

cell& change_case(cell& value, const cell* part, bool to_upper) {
  if (value.type() == TYPE_CHAR) {
    value.payload2 = change_char(value.payload2, to_upper);
    return value;
  }
  if (!any_string_p(value.type())) fire(error_id::script_invalid_arg, value);
  unit_sink sink = unicode::string_sink(string_cell::node(value));
  auto total = static_cast<int64_t>(sink.count);
  int64_t head = string_cell::head(value);
  // A head past the tail is written back into payload1, so the value itself now points at the
  // tail. A negative head is treated as 0 for the count but is not stored.
  if (head > total) {
    head = total;
    value.payload1 = static_cast<uint32_t>(head);
  }
  head = std::max<int64_t>(head, 0);
  size_t count = part_count(value, part, head, total - head);
  change_units(sink, static_cast<size_t>(head), count, to_upper);
  // The sink is closed only after every unit has been mapped, including any widening the run
  // caused.
  unicode::close_string_sink(sink);
  return value;
}

}  // namespace tav::case_folding
