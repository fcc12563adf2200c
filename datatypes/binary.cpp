// binary!: byte strings, the byte API, their conversions, bitwise operations and text form.
#include "datatypes/binary.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/base_n.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/image.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::binary {
namespace {

// Bytes per molded line, and the size from which the bytes go on lines of their own.
constexpr uint32_t line_bytes = 32;
constexpr uint32_t one_line_limit = 30;

// Every buffer access in this file goes through the node, so a buffer that was moved by growth is
// found again here.
series_buffer* buffer(const cell& value) { return buffer_of(node_of(value)); }
// Room from the buffer's offset to its end, and not what is in use. reserve and insert_bytes
// compare it against offset-relative byte counts.
uint32_t capacity_of(const series_buffer* b) { return b->size - b->offset; }

// A datatype! naming binary!, passed as the first argument when script/bad-to-arg is raised.
cell datatype_cell() {
  cell type;
  datatype::make_at(type, TYPE_BINARY);
  return type;
}

[[gnu::cold, noreturn]] void no_memory() { fire(error_id::internal_no_memory); }

// The head index, pulled back to the tail when past it (and to 0 when below).
uint32_t clip_to_tail(cell& value) {
  // The clamp works in 64 bits, so a negative head becomes 0. The clipped index is written back so
  // that later head_pointer calls use it. For example, with 5 bytes used and a head of 9, the
  // index becomes 5.
  uint32_t used = buffer(value)->used();
  auto index = static_cast<uint32_t>(std::clamp<int64_t>(head_of(value), 0, used));
  value.payload1 = index;
  return index;
}

// The range runs to the buffer's size, not its tail, so any pointer into reserved space also
// counts. Callers use this to find sources that a move or reallocation of this same buffer would
// disturb.
bool inside_p(const series_buffer* b, const uint8_t* bytes) {
  auto address = reinterpret_cast<uintptr_t>(bytes);
  auto start = reinterpret_cast<uintptr_t>(b->data() + b->offset);
  return address >= start && address < reinterpret_cast<uintptr_t>(b->data() + b->size);
}

// ---- Byte forms -------------------------------------------------------------------------------

using string::text_units;
using string::units_of;

// Whether 1-byte units are all below 128, and so their own UTF-8 form.
bool ascii_p(const text_units& run) {
  // Runs of 2- or 4-byte units are never treated as ASCII here, even when every value is small.
  if (run.width != 1) return false;
  uint64_t seen = 0;
  uint32_t k = 0;
  // Eight bytes are ORed at a time; memcpy avoids unaligned reads. The high bit of any byte
  // survives the OR. For example, 11 bytes take one word and then 3 single bytes.
  for (; k + 8 <= run.count; k += 8) {
    uint64_t word;
    std::memcpy(&word, run.data + k, 8);
    seen |= word;
  }
  for (; k < run.count; ++k) seen |= run.data[k];
  return (seen & 0x8080808080808080u) == 0;
}

// The UTF-8 size of the whole characters that fit in `limit` bytes (all of them when the
// limit is not above 0); `taken` receives their count.
size_t utf8_fitting(const text_units& run, int32_t limit, uint32_t& taken) {
  // Stops before the first character that would pass the limit, so a character is never split. For
  // example, with limit 4 and "aé€", a and é make 3 bytes, € would make 6, so taken is 2 and the
  // answer is 3.
  if (limit <= 0) {
    taken = run.count;
    return unicode::utf8_size_of_run(run.data, run.count, run.width);
  }
  size_t bytes = 0;
  uint32_t k = 0;
  for (; k < run.count; ++k) {
    auto size = static_cast<size_t>(unicode::cp_utf8_size(unicode::get_unit(run.data, k, run.width)));
    if (bytes + size > static_cast<size_t>(limit)) break;
    bytes += size;
  }
  taken = k;
  return bytes;
}

int64_t text_bytes(uint8_t* destination, const cell& text, int32_t limit) {
  // With a null destination this only measures. The ASCII path copies the units as bytes; the
  // other path encodes only the characters that fit.
  text_units run = units_of(text);
  if (ascii_p(run)) {
    size_t size = limit > 0 ? std::min<size_t>(run.count, static_cast<size_t>(limit)) : run.count;
    if (destination && size) std::memcpy(destination, run.data, size);
    return static_cast<int64_t>(size);
  }
  uint32_t taken;
  size_t size = utf8_fitting(run, limit, taken);
  if (destination) unicode::encode_utf8(run.data, taken, run.width, destination, false);
  return static_cast<int64_t>(size);
}

// A limit above 0 and below the natural size keeps only the first `limit` bytes.
int64_t cut(int64_t size, int32_t limit) { return limit > 0 && limit < size ? limit : size; }

// The limit counts one of two things. With limit_counts_bytes it is a byte budget, and each
// element gets what remains of it. Otherwise it counts elements, and each element is unlimited
// (-1). A limit of 0 or below means no limit at all.
int64_t block_bytes(uint8_t* destination, const cell& block, int32_t limit, bool limit_counts_bytes, int mode) {
  node_id node = block.payload2;
  // A block inside itself ends in internal/too-deep instead of an endless walk.
  cycles::guard inside(node);
  auto position = static_cast<uint32_t>(std::max(static_cast<int32_t>(block.payload1), 0));
  bool counting_bytes = limit_counts_bytes && limit > 0;
  int64_t elements_left = !limit_counts_bytes && limit > 0 ? limit : INT64_MAX;
  int64_t bytes_left = limit;
  int64_t total = 0;
  for (; elements_left > 0; --elements_left, ++position) {
    // The buffer and the element are fetched again for each element, because encoding an element
    // may allocate, for example the text made by formed_bytes.
    const series_buffer* b = buffer_of(node);
    if (position >= b->count()) break;
    if (counting_bytes && bytes_left <= 0) break;
    cell element = reinterpret_cast<const cell*>(b->data() + b->offset)[position];
    auto element_limit = static_cast<int32_t>(counting_bytes ? bytes_left : -1);
    int64_t size =
        value_bytes(destination ? destination + total : nullptr, element, element_limit, limit_counts_bytes, mode);
    total += size;
    bytes_left -= size;
  }
  return total;
}

int64_t formed_bytes(uint8_t* destination, const cell& value, int32_t limit) {
  // The value is formed into a fresh text of capacity 16. It is formed again on each call, so
  // measuring and then writing forms it twice.
  cell text;
  text::make_at(text, 16);
  cell copy = value;
  actions::form(&copy, &text, nullptr, INT32_MAX);
  return text_bytes(destination, text, limit);
}

// Values whose bytes go straight into an opened gap: writing them neither allocates nor
// reads the binary being changed.
bool direct_p(const cell& value, const cell& series) {
  switch (value.type()) {
    case TYPE_CHAR:
    case TYPE_INTEGER:
    case TYPE_TUPLE: return true;
    // A binary sharing this node is not direct, because its bytes shift when the gap opens. Blocks
    // and formed values are not direct either, since they may allocate or contain the binary
    // itself.
    case TYPE_BINARY: return node_of(value) != node_of(series);
    default: return any_string_p(value.type());
  }
}

// Grows the buffer so that `needed` bytes fit from its offset: to exactly that when it is at
// least twice the capacity, else by the default doubling.
series_buffer* reserve(const cell& value, int64_t needed) {
  series_buffer* b = buffer(value);
  // The buffer may move, so callers must use the pointer returned. For example, with a capacity of
  // 16, needing 20 takes the default growth, while needing 40 grows to exactly 40.
  if (needed <= capacity_of(b)) return b;
  int64_t capacity = capacity_of(b);
  return expand_series(b, needed >= 2 * capacity ? needed : 0);
}

// Repeats the first `run` bytes at `place` until `total` bytes are filled, doubling the copy.
void repeat(uint8_t* place, int64_t run, int64_t total) {
  // The copied span doubles each pass and never overlaps its source. For example, a run of 3
  // filling 10 copies 3 bytes (done becomes 6) and then 4 bytes (done becomes 10).
  for (int64_t done = run; done < total;) {
    int64_t chunk = std::min(done, total - done);
    std::memcpy(place + done, place, static_cast<size_t>(chunk));
    done += chunk;
  }
}

// ---- Text form --------------------------------------------------------------------------------

int32_t new_line(cell& out, int32_t level, int32_t limit) {
  // Indents by 4 spaces per level, at most 32 spaces per append, and charges the newline and the
  // indent to the limit. For example, level 2 with limit 100 answers 91.
  static constexpr char spaces[] = "                                ";
  text::append_char(out, '\n');
  for (int32_t left = 4 * level; left > 0; left -= 32)
    text::append_c_part(out, spaces, static_cast<uint32_t>(std::min(left, 32)));
  return limit - 1 - 4 * level;
}

// Each byte becomes two hex digits inside #{ }. Both the braces and the line breaks are left out
// or added according to the options.
int32_t mold_bytes(const cell& value, cell& out, const mold_options& options, int32_t limit) {
  if (!options.only) {
    text::append_c_string(out, "#{");
    limit -= 2;
  }
  uint32_t size = length_of(value);
  int32_t level = options.indent + 1;
  // Only binaries over 30 bytes go on lines of their own. For example, 31 bytes give a break after
  // #{, one line of 62 digits, and a break back before }.
  bool lines = !options.flat && size > one_line_limit;
  if (lines) limit = new_line(out, level, limit);
  // One line of hex: take never passes line_bytes, so 64 characters are enough.
  char chunk[2 * line_bytes];
  for (uint32_t done = 0; done < size;) {
    // Takes only up to the next line boundary, which matters after a partial take made under part.
    uint32_t take = std::min(size - done, line_bytes - done % line_bytes);
    // Under part, only half the remaining limit (rounded up) is taken in bytes. For example, limit
    // 5 takes 3 bytes, writes 6 digits and returns -1.
    if (options.part) take = static_cast<uint32_t>(std::clamp<int64_t>((int64_t{limit} + 1) / 2, 1, take));
    const uint8_t* bytes = head_pointer(value) + done;
    for (uint32_t k = 0; k < take; ++k) {
      chunk[2 * k] = hex_digits[bytes[k] >> 4];
      chunk[2 * k + 1] = hex_digits[bytes[k] & 15];
    }
    text::append_c_part(out, chunk, 2 * take);
    limit -= static_cast<int32_t>(2 * take);
    done += take;
    if (options.part && limit <= 0) return limit;
    // The break after a full last line already goes back to the closing brace's level.
    if (lines && done % line_bytes == 0) limit = new_line(out, done == size ? options.indent : level, limit);
  }
  // After a full last line the break was already written; otherwise this closes the short last
  // line. For example, 70 bytes give lines of 32, 32 and 6 bytes.
  if (lines && size % line_bytes != 0) limit = new_line(out, options.indent, limit);
  if (!options.only) {
    text::append_char(out, '}');
    limit -= 1;
  }
  return limit;
}

// ---- Bitwise ----------------------------------------------------------------------------------

enum bitwise_op { op_or = 5, op_and = 6, op_xor = 7 };

cell* do_bitwise(bitwise_op op) {
  // The first argument's type is not checked here; only the second must be a binary! or
  // script/invalid-arg is raised.
  cell first = *stack::argument(0);
  cell second = *stack::argument(1);
  if (second.type() != TYPE_BINARY) fire(error_id::script_invalid_arg, second);
  uint32_t length1 = length_of(first), length2 = length_of(second);
  // The result is as long as the longer operand. For example, #{F0F0} with #{0F} gives #{0000} for
  // AND, and #{FFF0} for both OR and XOR.
  uint32_t shorter = std::min(length1, length2), longer = std::max(length1, length2);
  cell result;
  make_at(result, longer);
  uint8_t* out = head_pointer(result);
  const uint8_t* a = head_pointer(first);
  const uint8_t* b = head_pointer(second);
  for (uint32_t k = 0; k < shorter; ++k) {
    switch (op) {
      case op_or: out[k] = a[k] | b[k]; break;
      case op_and: out[k] = a[k] & b[k]; break;
      case op_xor: out[k] = a[k] ^ b[k]; break;
    }
  }
  // AND pads with zeros past the shorter operand; OR and XOR copy the longer operand's extra bytes
  // unchanged.
  if (op == op_and)
    std::memset(out + shorter, 0, longer - shorter);
  else
    std::memcpy(out + shorter, (length1 > length2 ? a : b) + shorter, longer - shorter);
  // make_at leaves the new binary empty, so its tail is moved past the bytes just written.
  buffer(result)->tail += longer;
  return stack::set_last(result);
}

// ---- Trimming ---------------------------------------------------------------------------------

using byte_set = std::array<bool, 256>;

// Codes outside 0–255 are dropped silently, so é (233) is in the set but € (8364) is not. Types
// other than char!, integer!, binary! and the string types raise script/invalid-arg.
byte_set set_of(const cell& with) {
  byte_set set{};
  auto add = [&](int64_t code) {
    if (code >= 0 && code < 256) set[static_cast<size_t>(code)] = true;
  };
  switch (with.type()) {
    case TYPE_CHAR: add(with.payload2); break;
    case TYPE_INTEGER: add(scalar::integer_value(with)); break;
    case TYPE_BINARY: {
      const uint8_t* bytes = head_pointer(with);
      for (uint32_t k = 0, n = length_of(with); k < n; ++k) add(bytes[k]);
      break;
    }
    default: {
      if (!any_string_p(with.type())) fire(error_id::script_invalid_arg, with);
      text_units run = units_of(with);
      for (uint32_t k = 0; k < run.count; ++k) add(unicode::get_unit(run.data, k, run.width));
      break;
    }
  }
  return set;
}

// Removes every byte of the set from the head to the tail, keeping the order of the others.
void remove_bytes(const cell& value, const byte_set& set) {
  // Compacts in place from the head, then sets the tail at the write position. Bytes before the
  // head are never looked at.
  series_buffer* b = buffer(value);
  uint8_t* from = b->head() + head_of(value);
  uint8_t* end = b->end();
  uint8_t* to = from;
  for (; from < end; ++from)
    if (!set[*from]) *to++ = *from;
  b->tail = static_cast<uint32_t>(to - b->data());
}

void trim_zeros(const cell& value, bool head, bool tail) {
  series_buffer* b = buffer(value);
  uint8_t* start = b->head() + head_of(value);
  uint8_t* first = start;
  uint8_t* last = b->end();
  // Head alone trims leading zeros, and tail alone trims trailing zeros. Neither or both trims at
  // both ends. For example, #{00010200} trimmed at both ends becomes #{0102}.
  if (head || !tail) first = std::find_if(first, last, [](uint8_t byte) { return byte != 0; });
  if (tail || !head)
    while (last > first && last[-1] == 0) --last;
  // The kept bytes slide down to the head, so the head position itself stays where it was.
  std::memmove(start, first, static_cast<size_t>(last - first));
  b->tail = static_cast<uint32_t>(start + (last - first) - b->data());
}

// ---- Conversions ------------------------------------------------------------------------------

cell* push_bytes(const uint8_t* bytes, uint32_t count) { return load(bytes, count); }

cell* push_big_endian(uint64_t bits, uint32_t count) {
  uint8_t bytes[8];
  // Writes the lowest `count` bytes, most significant first. For example, 258 with count 4 gives
  // #{00000102}.
  for (uint32_t k = 0; k < count; ++k) bytes[k] = static_cast<uint8_t>(bits >> (8 * (count - 1 - k)));
  return push_bytes(bytes, count);
}

cell* push_form_of(const cell& value) {
  // Measures with mode 0, then writes with mode 1 into a binary of exactly that size. Both modes
  // raise script/bad-to-arg for types they cannot encode.
  int64_t size = value_bytes(nullptr, value, -1, false, 0);
  cell* result = stack::push_cell();
  *result = unset::value;
  make_at(*result, static_cast<uint32_t>(size));
  value_bytes(head_pointer(*result), value, -1, false, 1);
  buffer(*result)->tail += static_cast<uint32_t>(size);
  return result;
}

cell* from_issue(const cell& issue) {
  uint32_t symbol = word::symbol_of(issue);
  const char* name = symbol::name(symbol);
  // The issue's name is read as base-16 digits; a null node means the decoding failed and raises
  // script/invalid-data.
  node_id node = decode_16(name, symbol::name_length(symbol), 1);
  if (!node) fire(error_id::script_invalid_data, issue);
  return stack::push_copy(make_cell(node));
}

}  // namespace

// ---- The byte API -------------------------------------------------------------------------------

cell* make_at(cell& target, uint32_t capacity) {
  target = cell{unset_header, 0, 0, 0};
  // The new binary starts empty with room for `capacity` bytes; callers advance the tail
  // themselves.
  node_id node = alloc_bytes(capacity);
  target = make_cell(node);
  return &target;
}

cell* load_in(const uint8_t* bytes, size_t count, cell* block) {
  // The size is checked before it is narrowed to 32 bits. The new value is appended to `block`
  // when one is given, and otherwise pushed on the stack.
  if (count > max_series_size) no_memory();
  node_id node = alloc_bytes(static_cast<uint32_t>(count));
  series_buffer* b = buffer_of(node);
  if (count) std::memcpy(b->head(), bytes, count);
  b->tail = b->offset + static_cast<uint32_t>(count);
  cell value = make_cell(node);
  cell* slot = block ? alloc_block_tail(*block) : stack::push_cell();
  *slot = value;
  return slot;
}

uint8_t* append_bytes(cell& value, const uint8_t* bytes, uint32_t count) {
  series_buffer* b = buffer(value);
  // When the bytes fit, memmove is used because the source may lie inside this same buffer.
  if (uint64_t{b->tail} + count <= b->size) [[likely]] {
    uint8_t* place = b->end();
    b->tail += count;
    std::memmove(place, bytes, count);
    return place;
  }
  // alloc_tail_bytes may move the buffer, so a source inside it is remembered as an offset and
  // found again afterwards.
  bool own = inside_p(b, bytes);
  size_t from = own ? static_cast<size_t>(bytes - b->head()) : 0;
  uint8_t* place = alloc_tail_bytes(b, count);
  if (own) bytes = buffer(value)->head() + from;
  if (count) std::memmove(place, bytes, count);
  return place;
}

uint8_t* insert_bytes(cell& value, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  series_buffer* b = buffer(value);
  // Bytes of this very binary are set aside first: the move below may run over them.
  std::vector<uint8_t> aside;
  if (inside_p(b, bytes)) {
    aside.assign(bytes, bytes + count);
    bytes = aside.data();
  }
  uint32_t used = b->used();
  // `offset` counts from the head, a negative head counts as 0, and the position is capped at the
  // tail. For example, with head 2, offset 10 and 5 bytes used, the bytes go at 5.
  auto at = static_cast<uint32_t>(std::min<int64_t>(int64_t{std::max(head_of(value), 0)} + offset, used));
  if (uint64_t{used} + count > capacity_of(b)) b = expand_series(b, 2 * int64_t{capacity_of(b)} + count);
  uint8_t* place = b->head() + at;
  std::memmove(place + count, place, used - at);
  if (count) std::memcpy(place, bytes, count);
  b->tail += count;
  return place;
}

int32_t compare_value(const cell& value1, const cell& value2, int32_t op, bool match) {
  uint8_t type2 = value2.type();
  if (type2 != TYPE_BINARY && !any_string_p(type2)) return actions::not_comparable;
  // The same node at the same head is the very same series: `same` answers 0, and the equality ops
  // answer 0 without reading any bytes.
  bool same = type2 == TYPE_BINARY && node_of(value1) == node_of(value2) && head_of(value1) == head_of(value2);
  if (op == actions::op::same) return same ? 0 : -1;
  bool equality = op == actions::op::equal || op == actions::op::not_equal || op == actions::op::strict_equal ||
                  op == actions::op::find;
  if (same && equality) return 0;

  uint32_t length1 = length_of(value1);
  const uint8_t* bytes2;
  size_t length2;
  // Text that is not ASCII is compared by its UTF-8 bytes, encoded into this scratch, which allows
  // 4 bytes per unit. The scratch is reused by the next call.
  static std::vector<uint8_t> text_scratch;
  if (type2 == TYPE_BINARY) {
    bytes2 = head_pointer(value2);
    length2 = length_of(value2);
  } else if (text_units run = units_of(value2); ascii_p(run)) {
    bytes2 = run.data;
    length2 = run.count;
  } else {
    text_scratch.resize(size_t{run.count} * 4 + 1);
    length2 = unicode::encode_utf8(run.data, run.count, run.width, text_scratch.data(), false);
    bytes2 = text_scratch.data();
  }
  const uint8_t* bytes1 = head_pointer(value1);

  if (match) {
    // Match is a prefix test. An empty value2 matches for equal, strict_equal and find; a shorter
    // value1 cannot match. For example, #{010203} matches #{0102}.
    if (length2 == 0) return op == actions::op::equal || op == actions::op::strict_equal || op == actions::op::find ? 0 : 1;
    if (length1 < length2) return 1;
    int order = std::memcmp(bytes1, bytes2, length2);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  // Equality ops answer 1 for any difference in length without ordering. Otherwise bytes are
  // compared first and the shorter value sorts first, so #{01} against #{0102} gives -1.
  if (length1 != length2 && equality) return 1;
  size_t common = std::min<size_t>(length1, length2);
  int order = common ? std::memcmp(bytes1, bytes2, common) : 0;
  if (order) return order < 0 ? -1 : 1;
  return length1 < length2 ? -1 : length1 > length2 ? 1 : 0;
}

bool match_value_p(const cell& binary, const cell& value, int32_t op) {
  // A char! is compared with the first byte itself, so only code points below 256 can match.
  if (value.type() == TYPE_CHAR) return length_of(binary) > 0 && *head_pointer(binary) == value.payload2;
  if (value.type() != TYPE_BINARY && !any_string_p(value.type())) return false;
  return compare_value(binary, value, op, true) == 0;
}

bool match_bitset_p(const cell& binary, const cell& bitset) {
  return length_of(binary) > 0 && bitset::member_p(bitset, *head_pointer(binary));
}

// Mode 0 measures; mode 1 writes; mode 2 writes only when given a destination, and forms types it
// has no byte form for instead of raising script/bad-to-arg.
int64_t value_bytes(uint8_t* destination, const cell& value, int32_t limit, bool limit_counts_bytes, int mode) {
  bool write = mode == 1 || (mode == 2 && destination);
  uint8_t* out = write ? destination : nullptr;
  switch (value.type()) {
    case TYPE_CHAR: {
      uint8_t utf8[4];
      int64_t size = cut(unicode::cp_to_utf8(value.payload2, utf8), limit);
      if (out) std::memcpy(out, utf8, static_cast<size_t>(size));
      return size;
    }
    case TYPE_INTEGER: {
      int32_t integer = scalar::integer_value(value);
      // Negative integers down to -128 are stored as their low byte, so -1 gives FF. An integer is
      // always one byte, whatever the limit.
      if (integer > 255 || integer < -128) fire(error_id::script_invalid_arg, value);
      if (out) *out = static_cast<uint8_t>(integer);
      return 1;
    }
    case TYPE_BINARY: {
      // The limit cuts at a byte count, not a character count.
      int64_t size = cut(length_of(value), limit);
      if (out) std::memmove(out, head_pointer(value), static_cast<size_t>(size));
      return size;
    }
    case TYPE_TUPLE: {
      int64_t size = cut(tuple::length_of(value), limit);
      if (out) std::memcpy(out, tuple::bytes_of(value), static_cast<size_t>(size));
      return size;
    }
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: return block_bytes(out, value, limit, limit_counts_bytes, mode);
    default:
      if (any_string_p(value.type())) return text_bytes(out, value, limit);
      if (mode != 2) fire(error_id::script_bad_to_arg, datatype_cell(), value);
      return formed_bytes(out, value, limit);
  }
}

// ---- Handlers -----------------------------------------------------------------------------------

cell* to(cell*, cell* spec, int32_t) {
  cell value = *spec;
  switch (value.type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: {
      cell* result = stack::push_cell();
      *result = unset::value;
      // A block's elements are appended one after another into a new binary of capacity 16.
      make_at(*result, 16);
      return append(result, &value, {.append = true});
    }
    case TYPE_CHAR:
    case TYPE_TUPLE:
    case TYPE_BINARY: return push_form_of(value);
    // Four bytes, most significant first: 1 gives #{00000001}.
    case TYPE_INTEGER: return push_big_endian(static_cast<uint32_t>(scalar::integer_value(value)), 4);
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      // The value's two 32-bit payload halves, payload3 first, make up the 8 bytes.
      uint64_t bits = uint64_t{value.payload3} << 32 | value.payload2;
      return push_big_endian(bits, 8);
    }
    case TYPE_BITSET: return push_bytes(bitset::head_pointer(value), bitset::byte_length(value));
    case TYPE_ISSUE: return from_issue(value);
    case TYPE_IMAGE: return image::extract_data(value, image::argb);
    default:
      if (any_string_p(value.type())) return push_form_of(value);
      fire(error_id::script_bad_to_arg, datatype_cell(), value);
  }
}

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  // Form is the mold path with only `part` set in the options.
  return mold_bytes(*value, *buffer, {.part = part}, limit);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return mold_bytes(*value, *buffer, options, limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  // Only binary! is comparable through this handler; string values reach compare_value only
  // through match_value_p.
  if (value2->type() != TYPE_BINARY) return actions::not_comparable;
  return compare_value(*value1, *value2, op, false);
}

cell* and_() { return do_bitwise(op_and); }

cell* complement(cell* value) {
  // Inverts every byte from the head to the tail in place and answers the same value: #{0F}
  // becomes #{F0}.
  uint8_t* bytes = head_pointer(*value);
  for (uint32_t k = 0, n = length_of(*value); k < n; ++k) bytes[k] = static_cast<uint8_t>(~bytes[k]);
  return value;
}

cell* or_() { return do_bitwise(op_or); }

cell* xor_() { return do_bitwise(op_xor); }

// Serves both append and insert: options.append tells them apart, and the write goes either at the
// tail or at the head index.
cell* append(cell* series, cell* value, insert_options options) {
  cell target = *series;
  uint32_t index = 0, total = 0;
  int64_t n = 0, size = 0;
  auto plan = [&] {
    index = clip_to_tail(target);
    total = buffer(target)->used();
    n = value_bytes(nullptr, *value, options.part, options.only, 0);
    // dup copies are made of n bytes. A total past INT32_MAX raises internal/no-memory before
    // anything changes.
    size = n * std::max(options.dup, 1);
    if (size > INT32_MAX || total + size > INT32_MAX) no_memory();
  };
  plan();
  bool owned = ownership::check(target, words::append, *value, static_cast<int32_t>(total), options.part);
  // The owner's handler may have changed the binary or the value: measure again.
  if (owned) plan();
  if (n == 0) return series;

  bool at_tail = options.append || index == total;
  std::vector<uint8_t> aside;
  // At the tail no bytes move, so the value is written straight in. Elsewhere a value that is not
  // direct is first encoded aside, since opening the gap would shift the bytes it reads.
  bool direct = at_tail || direct_p(*value, target);
  if (!direct) {
    aside.resize(static_cast<size_t>(n));
    value_bytes(aside.data(), *value, options.part, options.only, 1);
  }
  // The buffer may move here, so it is read again through the node below.
  series_buffer* b = reserve(target, total + size);
  uint32_t at = at_tail ? total : index;
  uint8_t* place = b->head() + at;
  if (!at_tail) std::memmove(place + size, place, total - at);
  if (direct)
    value_bytes(place, *value, options.part, options.only, 1);
  else
    std::memcpy(place, aside.data(), aside.size());
  // Fills the dup copies from the first one. For an insert at index 2 of 5 bytes, a 3-byte value
  // with dup 2 fills 6 bytes, and the result's index becomes 8.
  repeat(place, n, size);
  buffer(target)->tail += static_cast<uint32_t>(size);
  if (owned) ownership::check(target, words::appended, *value, static_cast<int32_t>(total), options.part);
  // An insertion, even at the tail, answers the position just past what it inserted.
  series->payload1 = options.append ? 0 : at + static_cast<uint32_t>(size);
  return series;
}

cell* change(cell* series, cell* value, int32_t part, bool only, int32_t dup) {
  cell target = *series;
  uint32_t index = 0, total = 0, rest = 0;
  int64_t n = 0, inserted = 0, removed = 0, new_total = 0;
  int32_t cut_part = part;
  auto plan = [&] {
    index = clip_to_tail(target);
    total = buffer(target)->used();
    rest = total - index;
    // A given part is capped at the bytes left after the index.
    cut_part = part >= 0 ? static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(part), rest)) : part;
    n = value_bytes(nullptr, *value, -1, only, 2);
    inserted = n * std::max(dup, 1);
    // Without part, as many bytes are overwritten as are inserted. For example, with 10 bytes,
    // index 4 and a 3-byte value, 3 bytes are replaced and the total stays 10; with part 0 it
    // inserts and the total becomes 13.
    removed = cut_part >= 0 ? cut_part : std::min<int64_t>(inserted, rest);
    new_total = int64_t{total} - removed + inserted;
    if (inserted > INT32_MAX || new_total > INT32_MAX) no_memory();
  };
  plan();
  bool owned = ownership::check(target, words::change, *value, static_cast<int32_t>(index), cut_part);
  // The owner's handler may have changed the binary or the value: measure again.
  if (owned) plan();

  std::vector<uint8_t> aside;
  bool direct = direct_p(*value, target);
  if (!direct && n) {
    aside.resize(static_cast<size_t>(n));
    value_bytes(aside.data(), *value, -1, only, 2);
  }
  series_buffer* b = buffer(target);
  if (new_total > capacity_of(b)) b = expand_series(b, new_total);
  uint8_t* place = b->head() + index;
  // The bytes after the removed span slide to just past the inserted span, in either direction.
  std::memmove(place + inserted, place + removed, static_cast<size_t>(rest - removed));
  if (direct)
    value_bytes(place, *value, -1, only, 2);
  else if (n)
    std::memcpy(place, aside.data(), aside.size());
  repeat(place, n, inserted);
  b = buffer(target);
  // The tail is set from the planned total, not moved by a difference.
  b->tail = b->offset + static_cast<uint32_t>(new_total);
  if (owned) ownership::check(target, words::changed, *value, static_cast<int32_t>(index), cut_part);
  series->payload1 = index + static_cast<uint32_t>(inserted);
  return series;
}

cell* trim(cell* series, const trim_options& options) {
  cell target = *series;
  clip_to_tail(target);
  // The checks run in this order: `with` removes its bytes, `all` removes every zero byte, auto
  // and lines raise internal/not-done, and otherwise zeros are trimmed at the ends.
  if (options.with) {
    remove_bytes(target, set_of(*options.with));
  } else if (options.all) {
    byte_set zero{};
    zero[0] = true;
    remove_bytes(target, zero);
  } else if (options.auto_ || options.lines) {
    fire(error_id::internal_not_done);
  } else {
    trim_zeros(target, options.head, options.tail);
  }
  // The owner is notified after the bytes have changed, with the clipped head as the position.
  ownership::check(target, words::trim, none::value, head_of(target), 0);
  return series;
}

void init() {
  // insert is registered with the append handler, which writes at the head index when
  // options.append is not set.
  datatype::register_type(TYPE_BINARY, datatype::actions_row{
      .to = &to, .form = &form, .mold = &mold, .compare = &compare,
      .and_ = &and_, .complement = &complement, .or_ = &or_, .xor_ = &xor_,
      .append = &append, .change = &change, .insert = &append,
      .trim = &trim});
}

}  // namespace tav::binary
