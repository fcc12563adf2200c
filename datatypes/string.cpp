// string!: the unit storage of text, the string API that builds and edits it, and the
// registration of the datatype.
#include "datatypes/string.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/errors.hpp"
#include "runtime/heap.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode_string.hpp"

namespace tav::string {
namespace {

using series::clamped_head;

// Widening for a character stored in place: unit 1 holds Latin-1.
series_buffer* widen_for(series_buffer* buffer, uint32_t cp) {
  // The buffer widens only when its unit is below the width the character needs; a wider buffer is
  // answered unchanged.
  uint32_t needed = unicode::width_for(cp);
  return buffer->unit() < needed ? widen_to(buffer, needed) : buffer;
}

// Each narrower unsigned value is zero-extended into the wider type, so byte 0xE9 becomes 0x00E9.
template <class From, class To>
void widen_copy(const uint8_t* from, uint8_t* to, uint32_t count) {
  const auto* in = reinterpret_cast<const From*>(from);
  auto* out = reinterpret_cast<To*>(to);
  for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
}

// Converts `count` units between widths; `to` is never narrower than `from`.
void convert_units(const uint8_t* from, uint32_t from_unit, uint8_t* to, uint32_t to_unit, uint32_t count) {
  // Equal widths are a plain byte move (memmove, so the ranges may overlap); otherwise the units
  // widen from 1 to 2 or 4, or from 2 to 4.
  if (from_unit == to_unit)
    std::memmove(to, from, size_t{count} << shift_of(to_unit));
  else if (from_unit == 1)
    to_unit == 2 ? widen_copy<uint8_t, uint16_t>(from, to, count) : widen_copy<uint8_t, uint32_t>(from, to, count);
  else
    widen_copy<uint16_t, uint32_t>(from, to, count);
}

// The text a source cell stands for: a symbol! record reads through its spelling string.
cell text_of(const cell& source) {
  if (source.type() != TYPE_SYMBOL) return source;
  // The symbol is copied so that ensure_string fills payload2 in the copy and the caller's const
  // cell is untouched; the answer is a string cell with head 0 over the spelling buffer.
  cell record = source;
  if (record.payload2 == 0) symbol::ensure_string(record);
  return cell{TYPE_STRING, 0, record.payload2, 0};
}

// The scratch buffer of swap_ranges, from the tracked heap.
inline constexpr uint32_t scratch_initial_size = 4096;
// Shared by every swap_ranges call; it is allocated once and grows only for the length of one
// swap.
uint8_t* scratch = nullptr;
uint32_t scratch_size = 0;

void ensure_scratch() {
  // Only the first call allocates.
  if (scratch) return;
  scratch = static_cast<uint8_t*>(heap_alloc(scratch_initial_size));
  scratch_size = scratch_initial_size;
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

uint32_t length_of(const cell& string) {
  uint32_t total = buffer_of(string.payload2)->count();
  // A head outside 0..total counts as the tail, so a head of 7 in a 5-unit buffer gives length 0
  // rather than an underflow.
  return total - clamped_head(string, total);
}

uint32_t full_length_of(const cell& string) { return buffer_of(string.payload2)->count(); }

text_units units_of(const cell& text) {
  series_buffer* buffer = buffer_of(text.payload2);
  const uint32_t width = buffer->unit(), total = buffer->count();
  const uint32_t head = clamped_head(text, total);
  // The data pointer skips head times width bytes, so head 3 in a unit-2 buffer starts 6 bytes in.
  return {buffer->head() + size_t{head} * width, total - head, width};
}

uint8_t* head_pointer(cell& string) {
  series_buffer* buffer = buffer_of(string.payload2);
  uint32_t total = buffer->count();
  // Unlike length_of, this writes the clamp back into the cell. The comparison is signed, so a
  // negative head is left in place and only clamped for the address.
  if (static_cast<int32_t>(string.payload1) > static_cast<int32_t>(total)) string.payload1 = total;
  return buffer->head() + (clamped_head(string, total) << shift_of(buffer->unit()));
}

bool at_tail_p(const cell& string) {
  series_buffer* buffer = buffer_of(string.payload2);
  // Signed comparison: a negative head is never at the tail.
  return static_cast<int32_t>(string.payload1) >= static_cast<int32_t>(buffer->count());
}

uint32_t at_index(const cell& string, uint32_t position) {
  series_buffer* buffer = buffer_of(string.payload2);
  // The position counts from the buffer's offset, not from the cell's head, and is not
  // bounds-checked.
  return unicode::get_unit(buffer->head(), position, buffer->unit());
}

int32_t find_char(const cell& string, uint32_t cp) {
  series_buffer* buffer = buffer_of(string.payload2);
  uint32_t total = buffer->count();
  uint32_t head = clamped_head(string, total);
  uint32_t unit = buffer->unit();
  for (uint32_t i = head; i < total; ++i)
    if (unicode::get_unit(buffer->head(), i, unit) == cp) return static_cast<int32_t>(i - head);
  return -1;
}

// ---- Making -------------------------------------------------------------------------------

void make_sized_at(cell& target, uint32_t capacity) { make_at(target, capacity ? capacity : 1, 1); }

void make_at(cell& target, uint32_t size, uint32_t unit) {
  target = cell{unset_header, 0, 0, 0};  // the cell holds nothing stale while the buffer is made
  // A size of 0 is raised to 1, so a buffer is always allocated.
  node_id node = alloc_by_unit(size ? size : 1, unit);
  target = cell{TYPE_STRING, 0, node, 0};
}

// ---- Editing ------------------------------------------------------------------------------

series_buffer* reserve(series_buffer* buffer, uint64_t units) {
  // The bytes are counted from the buffer's offset; when they already fit, the same buffer is
  // answered.
  uint64_t bytes = units << shift_of(buffer->unit());
  if (buffer->offset + bytes <= buffer->size) return buffer;
  // Larger requests fail before any growth. Otherwise growth asks for twice the bytes needed,
  // capped at max_series_size.
  if (bytes > max_series_size) fire(error_id::internal_no_memory);
  // The grown buffer starts its data at offset 0.
  return expand_series(buffer, static_cast<int64_t>(std::min<uint64_t>(bytes * 2, max_series_size)));
}

void truncate_at(series_buffer* buffer, uint32_t units) {
  // Never lengthens; a request above the count is ignored.
  if (buffer->count() >= units) set_count(buffer, units);
}

void remove_part(cell& string, uint32_t position, uint32_t count) {
  // The position and count are absolute units from the offset, not relative to the head.
  series_buffer* buffer = buffer_of(string.payload2);
  uint32_t total = buffer->count();
  if (position >= total) return;
  // With total 10, position 8 and count 5, only 2 units are removed.
  count = std::min(count, total - position);
  uint32_t shift = shift_of(buffer->unit());
  uint8_t* at = buffer->head() + (position << shift);
  std::memmove(at, at + (count << shift), (total - position - count) << shift);
  set_count(buffer, total - count);
}

void remove_char(cell& string, uint32_t position) { remove_part(string, position, 1); }

series_buffer* append_char_slow(series_buffer* buffer, uint32_t cp) {
  // ASCII keeps unit 1, so a Latin-1 code point such as 0xE9 widens a unit-1 buffer to 2 here.
  uint32_t needed = cp <= 0x7F ? 1 : cp <= 0xFFFF ? 2 : 4;
  if (buffer->unit() < needed) buffer = widen_to(buffer, needed);
  uint32_t unit = buffer->unit();
  // The tail is a byte measure, so room is checked in bytes; reserve takes units from the offset,
  // hence count + 1.
  if (buffer->tail + unit > buffer->size) buffer = reserve(buffer, uint64_t{buffer->count()} + 1);
  unicode::set_unit(buffer->end(), 0, unit, cp);
  buffer->tail += unit;
  return buffer;
}

series_buffer* poke_char_at(series_buffer* buffer, uint32_t position, uint32_t cp) {
  buffer = widen_for(buffer, cp);
  uint32_t total = buffer->count();
  // Any position at or past the tail writes at the tail and grows the count by one, so position 9
  // in a 4-unit string writes index 4.
  if (position >= total) {
    buffer = reserve(buffer, uint64_t{total} + 1);
    position = total;
    set_count(buffer, uint64_t{total} + 1);
  }
  unicode::set_unit(buffer->head(), position, buffer->unit(), cp);
  return buffer;
}

series_buffer* insert_char(series_buffer* buffer, uint32_t position, uint32_t cp) {
  buffer = widen_for(buffer, cp);
  uint32_t total = buffer->count();
  // A position past the tail makes the insert an append.
  position = std::min(position, total);
  buffer = reserve(buffer, uint64_t{total} + 1);
  uint32_t shift = shift_of(buffer->unit());
  uint8_t* at = buffer->head() + (position << shift);
  // Reserving first guarantees the room that this one-unit upward shift needs.
  std::memmove(at + (1u << shift), at, (total - position) << shift);
  unicode::set_unit(at, 0, buffer->unit(), cp);
  set_count(buffer, uint64_t{total} + 1);
  return buffer;
}

void move_part(cell& source, uint32_t count, cell& target) {
  node_id from = source.payload2;
  node_id to = target.payload2;
  for (uint32_t i = 0; i < count; ++i) {
    // The buffers are resolved again by node on each step because insert_char and remove_char may
    // move them.
    uint32_t head = clamped_head(source, buffer_of(from)->count());
    if (head >= buffer_of(from)->count()) break;
    uint32_t cp = at_index(source, head);
    // A negative target head counts as 0.
    auto at = static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(target.payload1), 0));
    insert_char(buffer_of(to), at, cp);
    bool same = from == to;
    // When both share a buffer and the insert lands at or before the source character, that
    // character moved up one, so with head 3 and an insert at 1 it now sits at 4.
    if (same && at <= head) {
      // The insertion shifted the source's characters up by one.
      ++head;
      source.payload1 = head;
    }
    remove_char(source, head);
    if (same && head < at) --at;  // the removal shifted the target position down
    // The target head moves past the inserted character, so the next one follows it.
    target.payload1 = at + 1;
  }
}

series_buffer* widen_to(series_buffer* buffer, uint32_t unit) {
  uint32_t from = buffer->unit();
  // A request equal to or narrower than the current unit answers the buffer as it is.
  if (unit <= from) return buffer;
  if (from == 1) return unit == 2 ? unicode::latin1_to_ucs2(buffer) : unicode::latin1_to_ucs4(buffer);
  return unicode::ucs2_to_ucs4(buffer);
}

series_buffer* copy_units(series_buffer* source, uint32_t position, uint32_t count, series_buffer* target,
                          uint32_t at, uint32_t unit) {
  // The source node is kept because allocating or widening the target may move the source buffer;
  // it is resolved again before reading.
  node_id source_node = source->node;
  if (!target) {
    // With a null target the copy goes to a new buffer of `unit`, starting at 0.
    target = buffer_of(alloc_by_unit(count ? count : 1, unit));
    at = 0;
  } else if (target->unit() < unit) {
    target = widen_to(target, unit);
  }
  uint32_t total = target->count();
  // Clamping to the tail keeps the copy from leaving a gap of unset units.
  at = std::min(at, total);
  target = reserve(target, uint64_t{at} + count);
  source = buffer_of(source_node);
  uint32_t from_unit = source->unit();
  convert_units(source->head() + (position << shift_of(from_unit)), from_unit,
                target->head() + (at << shift_of(target->unit())), target->unit(), count);
  // The tail grows only when the copy passes it; otherwise the units are overwritten in place.
  if (at + count > total) set_count(target, uint64_t{at} + count);
  return target;
}

void swap_ranges(uint8_t* start, uint32_t bytes_a, uint32_t bytes_b) {
  if (bytes_a == 0 || bytes_b == 0) return;
  ensure_scratch();
  // Only the smaller range goes through scratch. When it exceeds the scratch size, scratch is
  // grown for this call and shrunk back afterwards.
  uint32_t smaller = std::min(bytes_a, bytes_b);
  uint32_t kept_size = scratch_size;
  if (smaller > scratch_size) {
    scratch = static_cast<uint8_t*>(heap_realloc(scratch, smaller));
    scratch_size = smaller;
  }
  // For "ab|cde": save "ab", slide "cde" down to start, then put "ab" after it, giving "cdeab".
  // The else branch mirrors this by saving the second range.
  if (bytes_a <= bytes_b) {
    std::memcpy(scratch, start, bytes_a);
    std::memmove(start, start + bytes_a, bytes_b);
    std::memcpy(start + bytes_b, scratch, bytes_a);
  } else {
    std::memcpy(scratch, start + bytes_a, bytes_b);
    std::memmove(start + bytes_b, start, bytes_a);
    std::memcpy(start, scratch, bytes_b);
  }
  if (scratch_size != kept_size) {
    scratch = static_cast<uint8_t*>(heap_realloc(scratch, kept_size));
    scratch_size = kept_size;
  }
}

void concatenate(cell& target, const cell& source, int32_t part, uint32_t position, concat_mode mode) {
  cell text = text_of(source);
  node_id from = text.payload2;
  uint32_t source_total = buffer_of(from)->count();
  uint32_t start = clamped_head(text, source_total);
  uint32_t count = source_total - start;
  // A negative part, or one at least the length, copies everything: part 3 of 10 copies 3, part 20
  // copies 10.
  if (part >= 0 && static_cast<uint32_t>(part) < count) count = static_cast<uint32_t>(part);
  // With nothing to copy the target is left untouched, not even widened.
  if (count == 0) return;

  node_id to = target.payload2;
  // The target widens to the source's unit before any sizing, so every byte offset below uses the
  // final width.
  series_buffer* buffer = widen_to(buffer_of(to), buffer_of(from)->unit());
  uint32_t total = buffer->count();
  uint32_t at = mode == concat_mode::append ? total : std::min(position, total);
  // Overwrite grows only when the copy runs past the tail: with total 10, at 8 and count 5 the
  // count becomes 13, with at 2 it stays 10.
  uint64_t final_count = mode == concat_mode::overwrite ? std::max<uint64_t>(total, uint64_t{at} + count)
                                                        : uint64_t{total} + count;
  buffer = reserve(buffer, final_count);
  // Resolved again because widening or reserve may have moved the source when it is the target.
  series_buffer* source_buffer = buffer_of(from);
  uint32_t unit = buffer->unit();
  uint32_t shift = shift_of(unit);
  const uint8_t* copy_from = source_buffer->head() + (start << shift_of(source_buffer->unit()));

  // Inserting a buffer into itself: the gap would shift the very units being copied.
  std::vector<uint8_t> own_units;
  if (from == to && mode == concat_mode::insert) {
    // With one buffer the source was widened too, so the target's shift measures its bytes.
    own_units.assign(copy_from, copy_from + (size_t{count} << shift));
    copy_from = own_units.data();
  }
  uint8_t* place = buffer->head() + (at << shift);
  // Insert opens a gap of count units at `at`; overwrite and append write directly.
  if (mode == concat_mode::insert) std::memmove(place + (count << shift), place, (total - at) << shift);
  convert_units(copy_from, source_buffer->unit(), place, unit, count);
  set_count(buffer, final_count);
}

// strlen stops at the first zero byte, so the string ends there.
void append_c_string(cell& string, const char* bytes) { append_c_part(string, bytes, std::strlen(bytes)); }

void append_c_part(cell& string, const char* bytes, uint32_t count) {
  series_buffer* buffer = buffer_of(string.payload2);
  bool ascii = std::all_of(bytes, bytes + count, [](char c) { return static_cast<uint8_t>(c) <= 0x7F; });
  // Any byte above 0x7F sends the whole run through append_char one byte at a time, so the buffer
  // widens as needed.
  if (!ascii) {
    for (uint32_t i = 0; i < count; ++i) buffer = append_char(buffer, static_cast<uint8_t>(bytes[i]));
    return;
  }
  uint32_t total = buffer->count();
  buffer = reserve(buffer, uint64_t{total} + count);
  // The all-ASCII path reserves once and stores with the buffer's current unit, so a buffer
  // already widened still works.
  for (uint32_t i = 0; i < count; ++i)
    unicode::set_unit(buffer->head(), total + i, buffer->unit(), static_cast<uint8_t>(bytes[i]));
  set_count(buffer, uint64_t{total} + count);
}

// ---- Registration -------------------------------------------------------------------------

void init() {
  // Allocating the scratch buffer here means swap_ranges normally finds it ready.
  ensure_scratch();
  // Append and insert share the insert handler.
  datatype::register_type(TYPE_STRING, datatype::actions_row{
      .make = &make, .to = &to, .form = &form, .mold = &mold, .eval_path = &eval_path, .compare = &compare,
      .append = &insert, .change = &change, .find = &find, .insert = &insert,
      .select = &select, .sort = &sort, .swap = &swap, .take = &take, .trim = &trim});
}

}  // namespace tav::string
