// TAVBIN writer: one walk over a value for both record layouts. The walk decides what is
// written (records, references, the children of series and contexts); the layout decides how
// (headers, numbers, byte runs and the payloads of plain values).
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/binary.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/context.hpp"
#include "datatypes/date.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/types.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/vector.hpp"
#include "datatypes/word.hpp"
#include "io/tavbin.hpp"
#include "io/tavbin_internal.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/series.hpp"

namespace tav::tavbin {
namespace {

// The integer form of float!, time! and percent! values keeps them exact within these bounds.
constexpr double float_integer_bound = 2147483000.0;
// Both bounds keep the rounded integer inside int32: a float! up to 2147483000 casts directly, and
// a percent! up to 21474836 becomes at most 2147483600 once scaled by 100, below 2147483647.
constexpr double percent_integer_bound = 21474836.0;

// Writes v seven bits at a time, low bits first, with bit 7 set on every byte but the last; 300
// becomes 0xAC 0x02, and any value below 128 takes one byte.
void append_uint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Always four bytes, least significant first, whatever the value.
void append_u32(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// How a word record names its context.
enum class word_binding : uint8_t { global, reference, inline_owner };

// The records written so far and the symbol table they use, in order of first use: ids,
// each spelling's offset and the spellings, each ended by a NUL and padded to the layout's
// alignment.
class record_bytes {
 public:
  // The alignment must be a power of two, since the padding in symbol_index rounds up with a bit
  // mask; the layouts pass 1 and 8.
  explicit record_bytes(size_t string_alignment) : string_alignment_(string_alignment) {}

  // Gives each distinct symbol a dense index in order of first use; a symbol seen before returns
  // its stored index and adds nothing, so records carry this index and not the symbol itself.
  uint32_t symbol_index(uint32_t symbol) {
    auto [found, added] = symbol_indexes_.try_emplace(symbol, static_cast<uint32_t>(symbol_ids_.size()));
    if (added) {
      symbol_ids_.push_back(symbol);
      symbol_offsets_.push_back(static_cast<uint32_t>(strings_.size()));
      strings_.append(symbol::name(symbol), symbol::name_length(symbol));
      strings_.push_back('\0');
      // Rounds the string table up to the alignment after the NUL: with 8, "abc" plus its NUL is 4
      // bytes and grows to 8; with 1 nothing is added.
      strings_.resize((strings_.size() + string_alignment_ - 1) & ~(string_alignment_ - 1), '\0');
    }
    return found->second;
  }

  // Copies the pixel words as they lie in memory, four bytes each; when pixels_of gives null,
  // nothing follows the size fields.
  void pixels(const cell& image) {
    if (const uint32_t* pixels = image::pixels_of(image))
      emit_bytes(reinterpret_cast<const uint8_t*>(pixels), size_t{image::count_of(image)} * 4);
  }

  // The whole stream: header, counts, symbol table, records. `append_count` writes a count
  // in the layout's form; `layout_flags` are the flag bits of the layout.
  std::vector<uint8_t> finish(uint8_t version, uint32_t root_count, uint8_t layout_flags,
                              void (*append_count)(std::vector<uint8_t>&, uint32_t)) const {
    // The symbol count decides whether the symbols flag, the two table counts, the offsets and the
    // spellings appear at all.
    const auto symbol_count = static_cast<uint32_t>(symbol_ids_.size());
    std::vector<uint8_t> stream(magic, magic + sizeof magic);
    // Reserves roughly the final size; the 32 covers the magic, the two header bytes and up to
    // four counts.
    stream.reserve(32 + 4 * symbol_count + strings_.size() + records_.size());
    stream.push_back(version);
    stream.push_back(symbol_count ? layout_flags | flag::symbols : layout_flags);
    append_count(stream, root_count);
    // The count written here is the byte length of the records section, not the number of records.
    append_count(stream, static_cast<uint32_t>(records_.size()));
    if (symbol_count) {
      append_count(stream, symbol_count);
      append_count(stream, static_cast<uint32_t>(strings_.size()));
      // Offsets are always four-byte little-endian words, in both layouts, and index into the
      // spellings that follow.
      for (uint32_t offset : symbol_offsets_) append_u32(stream, offset);
      stream.insert(stream.end(), strings_.begin(), strings_.end());
    }
    stream.insert(stream.end(), records_.begin(), records_.end());
    return stream;
  }

 protected:
  void emit_byte(uint8_t b) { records_.push_back(b); }
  void emit_uint(uint32_t v) { append_uint(records_, v); }
  // Zigzag form, so that small magnitudes of either sign stay short: 0, -1, 1 and -2 become 0, 1,
  // 2 and 3 before the varint step. It relies on n >> 31 shifting in the sign bit.
  void emit_sint(int32_t n) { emit_uint((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31)); }
  void emit_u32(uint32_t w) { append_u32(records_, w); }
  void emit_bytes(const uint8_t* bytes, size_t count) { records_.insert(records_.end(), bytes, bytes + count); }
  // The byte length of the records alone, so any padding built on it is measured from the start of
  // the records and not of the whole stream.
  size_t size() const { return records_.size(); }

 private:
  size_t string_alignment_;
  std::vector<uint8_t> records_;
  std::vector<uint32_t> symbol_ids_;
  std::vector<uint32_t> symbol_offsets_;
  std::string strings_;
  // Maps a symbol to its index in symbol_ids_; symbol_ids_ and symbol_offsets_ always grow
  // together.
  std::unordered_map<uint32_t, uint32_t> symbol_indexes_;
};

// The compact layout: varints, a header byte per record with one flag bit for a short form,
// and prefix bytes for a new line and a reference.
class compact_layout : public record_bytes {
 public:
  // An alignment of 1 leaves spellings unpadded, each simply followed by its NUL.
  compact_layout() : record_bytes(1) {}

  // The compact flag marks the layout, and every count in the stream head is a varint.
  std::vector<uint8_t> finish(uint8_t version, uint32_t root_count) const {
    return record_bytes::finish(version, root_count, flag::compact, append_uint);
  }

  // The compact header byte has no bit to spare for a new line, so a separate prefix byte goes
  // before the record; the other compact headers therefore ignore their new_line argument.
  void begin(bool new_line) {
    if (new_line) emit_byte(byte::new_line);
  }
  // The record of a value without children; false for others.
  bool plain(const cell& value, uint8_t type, bool new_line);

  void number(uint32_t n) { emit_uint(n); }
  void integer(int32_t n) { emit_sint(n); }
  void path(const std::vector<uint32_t>& indexes) {
    emit_uint(static_cast<uint32_t>(indexes.size()));
    for (uint32_t index : indexes) emit_uint(index);
  }

  void header(uint8_t type, bool /*new_line*/) { emit_header(type, false); }
  // A series or image with its head index, `head` being 0 for a map or bitset.
  void series_header(const cell& value, uint8_t type, bool /*new_line*/, bool reference, uint32_t head) {
    const bool with_head = type != TYPE_MAP && type != TYPE_BITSET && head != 0;
    if (reference) emit_byte(byte::reference);
    const bool complement = type == TYPE_BITSET && !reference && bitset::not_p(value);
    emit_header(type, with_head || complement);
    if (with_head) emit_uint(head);
  }
  // A string packs its element count and unit code into one varint: 5 two-byte characters give 5
  // << 2 | 1 = 21. A vector writes one byte of element type and unit code, then its count. Other
  // runs write their byte length. The used bytes follow unchanged.
  void run(const cell& value, uint8_t type) {
    series_buffer* buffer = buffer_of(shared_node_of(value));
    // For a power-of-two unit this is its log2, so a 4-byte unit gives code 2.
    const uint32_t unit_code = static_cast<uint32_t>(std::countr_zero(buffer->unit()));
    const uint32_t n = buffer->count();
    if (series::any_string_p(type)) {
      emit_uint(n << 2 | unit_code);
    } else if (type == TYPE_VECTOR) {
      emit_byte(static_cast<uint8_t>(vector::element_type(value) << 2 | unit_code));
      emit_uint(n);
    } else {
      emit_uint(buffer->used());
    }
    emit_bytes(buffer->head(), buffer->used());
  }
  void image_size(const cell& value) {
    emit_uint(image::width_of(value));
    emit_uint(image::height_of(value));
  }
  // The symbol is already a symbol-table index. A global word writes only that index and drops the
  // word's own index; a word that is a reference or has its owner inline sets the short-form bit
  // and adds the zigzag index.
  void word_header(uint8_t type, bool /*new_line*/, word_binding binding, uint32_t symbol, int32_t index) {
    if (binding == word_binding::reference) emit_byte(byte::reference);
    emit_header(type, binding != word_binding::global);
    emit_uint(symbol);
    if (binding != word_binding::global) emit_sint(index);
  }
  // The flags are cut to their low byte here, and the number of words follows as a varint.
  void context_header(uint32_t flags, uint32_t count) {
    emit_header(TYPE_CONTEXT, false);
    emit_byte(static_cast<uint8_t>(flags));
    emit_uint(count);
  }
  // The short-form bit carries whether handler integers follow in the object body.
  void owner_header(uint8_t type, bool /*new_line*/, bool handlers) { emit_header(type, handlers); }
  // A reference prefix and a plain header; the caller writes the path to the earlier place right
  // after.
  void owner_reference(uint8_t type, bool /*new_line*/) {
    emit_byte(byte::reference);
    emit_header(type, false);
  }
  // The source type is not written here; the inner value that op writes next carries it in its own
  // header.
  void op_header(bool /*new_line*/, uint8_t /*source*/) { emit_header(TYPE_OP, false); }
  // Writes the same bytes as a block record with no children: a header with no head index and a
  // count of 0.
  void empty_block() {
    emit_header(TYPE_BLOCK, false);
    emit_uint(0);
  }
  void global_definition() { emit_byte(byte::global_definition); }

 private:
  // Types below long_type share a single byte with the short-form bit; larger ones write long_type
  // with the bit, then the type as a varint.
  void emit_header(uint8_t type, bool flag) {
    const uint8_t form = flag ? byte::compact_form : 0;
    if (type < byte::long_type) {
      emit_byte(type | form);
      return;
    }
    emit_byte(byte::long_type | form);
    emit_uint(type);
  }
  void float_number(const cell& value, uint8_t type);
  // The bits of a double, the low word first.
  void emit_bits(uint64_t bits) {
    emit_u32(static_cast<uint32_t>(bits));
    emit_u32(static_cast<uint32_t>(bits >> 32));
  }
};

// Chooses between a zigzag integer and the raw eight bytes. A float! or time! that is whole and
// within the bound uses the integer: 3.0 writes 6, while 3.5 writes its bits. A percent! is scaled
// by 100 and rounded half away from zero, and it keeps the integer form only when k / 100.0 gives
// back exactly x. For 0.25 that is 25, but 0.123 rounds to 12, fails the check and falls back to
// bits. NaN and infinities fail the range tests and are also written as bits.
void compact_layout::float_number(const cell& value, uint8_t type) {
  const double x = scalar::float_value(value);
  int32_t k = 0;
  bool integer_form = false;
  if (type == TYPE_PERCENT) {
    if (x >= -percent_integer_bound && x <= percent_integer_bound) {
      const double scaled = x * 100.0;
      k = static_cast<int32_t>(x >= 0 ? scaled + 0.5 : scaled - 0.5);
      integer_form = k / 100.0 == x;
    }
  } else if (x >= -float_integer_bound && x <= float_integer_bound && std::trunc(x) == x) {
    k = static_cast<int32_t>(x);
    integer_form = true;
  }
  if (integer_form && k == 0 && std::signbit(x)) integer_form = false;  // -0.0 keeps its sign as a double
  emit_header(type, integer_form);
  if (integer_form) {
    emit_sint(k);
  } else {
    emit_bits(scalar::float_bits(value));
  }
}

// Handles every type whose record has no children and returns false for the rest, which then go to
// the walk in writer::write.
bool compact_layout::plain(const cell& value, uint8_t type, bool /*new_line*/) {
  switch (type) {
    case TYPE_UNSET:
    case TYPE_NONE: emit_header(type, false); return true;
    case TYPE_DATATYPE:
      emit_header(type, false);
      emit_uint(datatype::id_of(value));
      return true;
    case TYPE_LOGIC: emit_byte(logic::get(value) ? byte::logic_true : byte::logic_false); return true;
    case TYPE_INTEGER: {
      const int32_t n = integer::get(value);
      // Values 0 to 63 take one byte, small_integer + n, with no header; 64 needs a header and the
      // varint of its zigzag 128, which is the two bytes 0x80 0x01.
      if (n >= 0 && n < 64) {
        emit_byte(static_cast<uint8_t>(byte::small_integer + n));
        return true;
      }
      emit_header(type, false);
      emit_sint(n);
      return true;
    }
    case TYPE_CHAR:
      emit_header(type, false);
      emit_uint(char_::get(value));
      return true;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: float_number(value, type); return true;
    case TYPE_PAIR:
      emit_header(type, false);
      emit_sint(pair::x_of(value));
      emit_sint(pair::y_of(value));
      return true;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      emit_header(type, false);
      emit_u32(point::component_bits(value, 0));
      emit_u32(point::component_bits(value, 1));
      if (type == TYPE_POINT3D) emit_u32(point::component_bits(value, 2));
      return true;
    case TYPE_ISSUE:
      emit_header(type, false);
      emit_uint(symbol_index(word::symbol_of(value)));
      return true;
    case TYPE_TUPLE: {
      const uint32_t n = tuple::length_of(value);
      // The short-form bit and the length byte appear only when the length differs from
      // min_length; the bytes written are exactly the length.
      emit_header(type, n != tuple::min_length);
      if (n != tuple::min_length) emit_byte(static_cast<uint8_t>(n));
      emit_bytes(tuple::bytes_of(value), n);
      return true;
    }
    case TYPE_MONEY:
      // A nonzero sign sets the short-form bit, and the payload bytes follow unchanged.
      emit_header(type, money::get_sign(value) != 0);
      emit_bytes(money::bytes_of(value), money::byte_count);
      return true;
    case TYPE_TYPESET: {
      const uint8_t* bytes = typeset::bytes_of(value);
      auto n = static_cast<uint8_t>(typeset::byte_count);
      while (n > 0 && bytes[n - 1] == 0) --n;
      emit_header(type, false);
      emit_byte(n);
      emit_bytes(bytes, n);
      return true;
    }
    case TYPE_DATE: {
      const uint32_t packed = date::packed_of(value);
      const bool time = date::time_p(packed);
      // The time bits follow only when the packed date says it has a time; the same flag lets the
      // short-form bit mark them.
      emit_header(type, time);
      emit_u32(packed);
      if (time) emit_bits(date::time_bits(value));
      return true;
    }
    default: return false;
  }
}

// The fixed-width layout: a 32-bit header word per record holding the type and its flags,
// 32-bit numbers, byte runs padded to 4 bytes, floats aligned to 8 bytes and spellings padded
// to 8 bytes.
class fixed_layout : public record_bytes {
 public:
  // Spellings are padded to 8 bytes each.
  fixed_layout() : record_bytes(8) {}

  std::vector<uint8_t> finish(uint8_t version, uint32_t root_count) const {
    // A flags value of 0 marks this layout, and every count in the stream head is a four-byte
    // word.
    return record_bytes::finish(version, root_count, 0, append_u32);
  }

  // The new-line flag travels in each header word instead, so nothing is written before the
  // record.
  void begin(bool /*new_line*/) {}
  bool plain(const cell& value, uint8_t type, bool new_line);

  void number(uint32_t n) { emit_u32(n); }
  void integer(int32_t n) { emit_u32(static_cast<uint32_t>(n)); }
  // A reference path starts with a word holding only the reference bit, then its length, then one
  // word per index.
  void path(const std::vector<uint32_t>& indexes) {
    emit_u32(word_bit::reference);
    emit_u32(static_cast<uint32_t>(indexes.size()));
    for (uint32_t index : indexes) emit_u32(index);
  }

  void header(uint8_t type, bool new_line) { emit_u32(word_of(type, new_line)); }
  // Unlike the compact layout, the head index is always written for every type but map and bitset,
  // even when it is 0 and even for a reference. The unit size is stored in the header word for
  // strings, binaries and vectors.
  void series_header(const cell& value, uint8_t type, bool new_line, bool reference, uint32_t head) {
    uint32_t word = word_of(type, new_line);
    if (series::any_string_p(type) || type == TYPE_BINARY || type == TYPE_VECTOR)
      word |= series::buffer(value)->unit() << word_bit::unit_shift;
    if (type == TYPE_BITSET && bitset::not_p(value)) word |= word_bit::bitset_complement;
    emit_u32(reference ? word | word_bit::referenced : word);
    if (type != TYPE_MAP && type != TYPE_BITSET) emit_u32(head);
  }
  void run(const cell& value, uint8_t type) {
    series_buffer* buffer = buffer_of(shared_node_of(value));
    // A bitset counts bytes while every other run counts elements; the payload is then padded so
    // the next record starts on a 4-byte boundary.
    emit_u32(type == TYPE_BITSET ? buffer->used() : buffer->count());
    if (type == TYPE_VECTOR) emit_u32(vector::element_type(value));
    emit_bytes(buffer->head(), buffer->used());
    pad_to(4);
  }
  void image_size(const cell& value) { emit_u32(image::size_word_of(value)); }
  // The symbol index and the word's own index are always written, even for a global word, and the
  // binding is given only by header bits.
  void word_header(uint8_t type, bool new_line, word_binding binding, uint32_t symbol, int32_t index) {
    uint32_t word = word_of(type, new_line);
    if (binding == word_binding::global) word |= word_bit::global;
    if (binding == word_binding::reference) word |= word_bit::referenced;
    emit_u32(word);
    emit_u32(symbol);
    emit_u32(static_cast<uint32_t>(index));
  }
  void context_header(uint32_t flags, uint32_t count) {
    // Moves the low kind bits and each of the three flags into their header-word positions; the
    // count of words follows.
    uint32_t word = TYPE_CONTEXT | (flags & context_flag::kind_mask) << word_bit::context_kind_shift;
    if (flags & context_flag::stack) word |= word_bit::context_stack;
    if (flags & context_flag::object) word |= word_bit::context_object;
    if (flags & context_flag::values) word |= word_bit::context_values;
    emit_u32(word);
    emit_u32(count);
  }
  void owner_header(uint8_t type, bool new_line, bool handlers) {
    emit_u32(word_of(type, new_line) | (handlers ? word_bit::handlers : 0));
  }
  void owner_reference(uint8_t type, bool new_line) { emit_u32(word_of(type, new_line) | word_bit::referenced); }
  void op_header(bool new_line, uint8_t source) {
    emit_u32(word_of(TYPE_OP, new_line) | uint32_t{source} << word_bit::op_source_shift);
  }
  // Writes the same three words that series_header and number produce for a block at head 0 with
  // no new line and no unit.
  void empty_block() {
    emit_u32(TYPE_BLOCK);
    emit_u32(0);  // the head index
    // The element count.
    emit_u32(0);
  }

 private:
  // The type takes the low bits, and the new-line bit is ORed in when the cell's flag was set.
  static uint32_t word_of(uint8_t type, bool new_line) { return type | (new_line ? word_bit::new_line : 0); }
  // The bits of a double, the high word first.
  void emit_bits(uint64_t bits) {
    emit_u32(static_cast<uint32_t>(bits >> 32));
    emit_u32(static_cast<uint32_t>(bits));
  }
  // Measured from the start of the records through size(), so alignment is relative to that
  // section.
  void pad_to(size_t bytes) {
    while (size() % bytes) emit_byte(0);
  }
};

// Each record begins with its header word. Unlike the compact layout, sizes here do not depend on
// the value: logic is a 0 or 1 word, and integers are raw two's complement.
bool fixed_layout::plain(const cell& value, uint8_t type, bool new_line) {
  const uint32_t word = word_of(type, new_line);
  switch (type) {
    case TYPE_UNSET:
    case TYPE_NONE: emit_u32(word); return true;
    case TYPE_DATATYPE:
      emit_u32(word);
      emit_u32(datatype::id_of(value));
      return true;
    case TYPE_LOGIC:
      emit_u32(word);
      emit_u32(logic::get(value) ? 1u : 0u);
      return true;
    case TYPE_CHAR:
      emit_u32(word);
      emit_u32(char_::get(value));
      return true;
    case TYPE_INTEGER:
      emit_u32(word);
      emit_u32(static_cast<uint32_t>(integer::get(value)));
      return true;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      // The padding goes before the header word, so the header starts on a multiple of 8 from the
      // start of the records.
      pad_to(8);
      emit_u32(word);
      emit_bits(scalar::float_bits(value));
      return true;
    case TYPE_PAIR:
      emit_u32(word);
      emit_u32(static_cast<uint32_t>(pair::x_of(value)));
      emit_u32(static_cast<uint32_t>(pair::y_of(value)));
      return true;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      emit_u32(word);
      for (uint32_t i = 0; i < (type == TYPE_POINT3D ? 3u : 2u); ++i) emit_u32(point::component_bits(value, i));
      return true;
    case TYPE_ISSUE:
      emit_u32(word);
      emit_u32(symbol_index(word::symbol_of(value)));
      return true;
    // Tuples, money and typesets are stored as their 12 bytes stand in the cell.
    case TYPE_TUPLE:
      // The tuple length rides in the header's unit bits, and the full max_length bytes are
      // written whatever that length is.
      emit_u32(word | tuple::length_of(value) << word_bit::unit_shift);
      emit_bytes(tuple::bytes_of(value), tuple::max_length);
      return true;
    case TYPE_MONEY:
      emit_u32(money::get_sign(value) ? word | word_bit::money_negative : word);
      emit_bytes(money::bytes_of(value), money::byte_count);
      return true;
    case TYPE_TYPESET:
      emit_u32(word);
      emit_bytes(typeset::bytes_of(value), typeset::byte_count);
      return true;
    case TYPE_DATE:
      emit_u32(word);
      emit_u32(date::packed_of(value));
      // The time bits are written for every date, with or without a time part.
      emit_bits(date::time_bits(value));
      return true;
    default: return false;
  }
}

// One state serves every encode: encodes never nest, as the writer calls no evaluation.
reference_paths shared_paths;

// Goes from a context record to its word list and then to the block holding that list's word
// cells.
series_buffer* words_of_record(const cell& record) {
  return buffer_of(hashtable::record_of(context::word_list_of(record)).block);
}

// The walk shared by both layouts. write() sends a cell either to the layout's plain() or to a
// handler for series, images or bound values. Handlers look up and record shared nodes in paths_,
// so a node met again is written as a reference path to its first place. value() advances the
// sibling position after each child, and nesting_ brackets each series and bound value.
template <class Layout>
class writer {
 public:
  writer() : paths_(shared_paths) { paths_.reset(); }
  ~writer() { paths_.reset(); }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // One value, counted among its container's children.
  void value(const cell& value) {
    // The advance comes after the whole record, children included, so the next sibling's place is
    // numbered one higher.
    write(value);
    paths_.advance();
  }
  // A boot-mode global definition: the word in its global form, then its value. Neither
  // stays among the reader's top-level values, so neither counts in reference paths.
  void global_definition(const cell& word, const cell& value) {
    layout_.global_definition();
    // A word with no context and index 0, so word() takes its global branch. Copying the header
    // keeps the original type and flags, such as the new-line bit.
    cell global = word::make_cell(word.type(), 0, word::symbol_of(word), 0);
    global.header = word.header;
    // write() and not value(), so the paths position does not move.
    write(global);
    write(value);
  }
  std::vector<uint8_t> finish(uint8_t version, uint32_t root_count) const {
    return layout_.finish(version, root_count);
  }

 private:
  // The place where the key's value was written as one of this share class, or null.
  const reference_paths::entry* met(node_id key, share kind) const {
    const reference_paths::entry* found = paths_.find(key);
    return found && found->kind == kind ? found : nullptr;
  }
  // Writes the indexes that lead from the root to the place where the node was first recorded.
  void path_to(const reference_paths::entry& found) { layout_.path(paths_.path_of(found.place)); }

  void write(const cell& value);
  void series(const cell& value, uint8_t type, bool new_line);
  void image(const cell& value, bool new_line);
  void bound(const cell& value, uint8_t type, bool new_line);
  void word(const cell& value, uint8_t type, bool new_line);
  void context(const cell& record);
  // An object or function: a reference to it when its context was written before.
  void owner(const cell& owner, uint8_t type, bool new_line);
  // Its record, whose children are numbered under its own place.
  void owner_in_full(const cell& owner, node_id context, bool new_line);
  void object_body(const cell& object, bool new_line);
  void function_body(const cell& function);
  void native(const cell& value, uint8_t type, bool new_line);
  void op(const cell& value, bool new_line);
  void error(const cell& error, bool new_line);

  Layout layout_;
  reference_paths& paths_;
  nesting nesting_;
};

template <class Layout>
void writer<Layout>::write(const cell& value_given) {
  const cell value = value_given;
  const uint8_t type = value.type();
  const bool new_line = (value.header & cell_flag::new_line) != 0;
  // The new-line prefix goes out before plain() and before any other handler, so every compact
  // record can carry it.
  layout_.begin(new_line);
  if (layout_.plain(value, type, new_line)) return;
  // Images are handled before the series test and need no nesting bracket, since they have no
  // children.
  if (no_codec_p(type)) fire(error_id::access_no_codec, value);
  if (type == TYPE_IMAGE) {
    image(value, new_line);
    return;
  }
  if (bound_type_p(type)) {
    nesting_.enter();
    bound(value, type, new_line);
    nesting_.leave();
    return;
  }
  if (series::any_series_p(type) || type == TYPE_MAP || type == TYPE_BITSET) {
    nesting_.enter();
    series(value, type, new_line);
    nesting_.leave();
    return;
  }
  fire(error_id::access_no_codec, value);
}

template <class Layout>
void writer<Layout>::series(const cell& value, uint8_t type, bool new_line) {
  // A second cell on the same node, even at another head, becomes a reference. Its header still
  // carries its own head, so a block seen at head 0 and then at head 2 writes head 2 followed by
  // the path.
  const share kind = share_of(type);
  const uint32_t head =
      type == TYPE_MAP || type == TYPE_BITSET ? 0 : static_cast<uint32_t>(series::head_of(value));
  const node_id node = shared_node_of(value);
  if (const reference_paths::entry* found = met(node, kind)) {
    layout_.series_header(value, type, new_line, true, head);
    path_to(*found);
    return;
  }
  // The node is recorded before its children are written, so a child that leads back to this node
  // becomes a reference instead of recursing again.
  paths_.record(node, kind);
  // Until it goes out of scope, the children are numbered one level below this record's place.
  const path_level children(paths_);
  layout_.series_header(value, type, new_line, false, head);
  series_buffer* buffer = buffer_of(node);
  if (type == TYPE_MAP) {
    const uint32_t cells = buffer->count();
    uint32_t live = 0;
    // Counts only pairs whose value cell is not empty, so the count written matches the pairs that
    // follow; with an odd cell count the last cell is ignored.
    for (uint32_t i = 0; i + 1 < cells; i += 2) live += buffer->cells()[i + 1].header != 0;
    layout_.number(live * 2);
    for (uint32_t i = 0; i + 1 < cells; i += 2) {
      // A removed pair keeps its key with an empty value cell.
      if (buffer_of(node)->cells()[i + 1].header == 0) continue;
      this->value(buffer_of(node)->cells()[i]);
      this->value(buffer_of(node)->cells()[i + 1]);
    }
    return;
  }
  if (series::any_block_p(type)) {
    // Writes every cell from index 0, not from the head, since the head was already written in the
    // header.
    const uint32_t n = buffer->count();
    layout_.number(n);
    for (uint32_t i = 0; i < n; ++i) this->value(buffer_of(node)->cells()[i]);
    return;
  }
  // Strings, binaries, vectors and bitsets go out as one byte run.
  layout_.run(value, type);
}

template <class Layout>
void writer<Layout>::image(const cell& value, bool new_line) {
  const node_id node = image::node_of(value);
  const uint32_t head = image::head_of(value);
  // An image with no node can never be referenced, and it is written in full each time it appears.
  if (node) {
    if (const reference_paths::entry* found = met(node, share::image)) {
      layout_.series_header(value, TYPE_IMAGE, new_line, true, head);
      path_to(*found);
      return;
    }
    paths_.record(node, share::image);
  }
  layout_.series_header(value, TYPE_IMAGE, new_line, false, head);
  layout_.image_size(value);
  layout_.pixels(value);
}

// Types not listed here are word types.
template <class Layout>
void writer<Layout>::bound(const cell& value, uint8_t type, bool new_line) {
  switch (type) {
    case TYPE_CONTEXT: context(value); return;
    case TYPE_NATIVE:
    case TYPE_ACTION: native(value, type, new_line); return;
    case TYPE_OP: op(value, new_line); return;
    case TYPE_FUNCTION:
    case TYPE_OBJECT: owner(value, type, new_line); return;
    case TYPE_ERROR: error(value, new_line); return;
    default: word(value, type, new_line); return;
  }
}

template <class Layout>
void writer<Layout>::word(const cell& value, uint8_t type, bool new_line) {
  const node_id context = word::context_of(value);
  // A word with no context, or bound to the global context, counts as having no owner.
  const uint8_t owner = context && context != context::global() ? context::self_of(context)->type() : 0;
  const uint32_t symbol = layout_.symbol_index(word::symbol_of(value));
  const int32_t index = word::index_of(value);
  // Only words whose context is owned by an object, error or function carry their owner; all
  // others are written like global words.
  if (owner != TYPE_OBJECT && owner != TYPE_ERROR && owner != TYPE_FUNCTION) {
    layout_.word_header(type, new_line, word_binding::global, symbol, index);
    return;
  }
  if (const reference_paths::entry* found = met(context, share::context)) {
    layout_.word_header(type, new_line, word_binding::reference, symbol, index);
    path_to(*found);
    return;
  }
  layout_.word_header(type, new_line, word_binding::inline_owner, symbol, index);
  // The owner follows inline; its children are numbered under the word's path.
  owner_in_full(*context::self_of(context), context, false);
}

// A stack context, or one with no values node, writes its words but no values. filled is capped by
// the word count, and a short values block is padded with unset. With 3 words, 2 values and the
// second one set, the flag is raised and the children are values 0 and 1, then unset. When no
// value is set, the values are left out and the flag stays clear.
template <class Layout>
void writer<Layout>::context(const cell& record) {
  const bool stack = (record.header & cell_flag::stack_values) != 0;
  const node_id values_node = context::values_node_of(record);
  series_buffer* values = !stack && values_node ? buffer_of(values_node) : nullptr;
  const uint32_t count = words_of_record(record)->count();
  const uint32_t filled = values ? std::min(values->count(), count) : 0;
  bool any_set = false;
  for (uint32_t i = 0; i < filled && !any_set; ++i) any_set = values->cells()[i].type() != TYPE_UNSET;
  // The low flag bits hold the context kind, taken from the record's header.
  uint32_t flags = (record.header & cell_flag::context_kind_mask) >> context::kind_shift;
  if (stack) flags |= context_flag::stack;
  if (record.header & cell_flag::object_context) flags |= context_flag::object;
  if (any_set) flags |= context_flag::values;
  layout_.context_header(flags, count);
  for (uint32_t i = 0; i < count; ++i)
    layout_.number(layout_.symbol_index(word::symbol_of(words_of_record(record)->cells()[i])));
  if (!any_set) return;
  for (uint32_t i = 0; i < count; ++i) value(i < filled ? values->cells()[i] : unset::value);
}

template <class Layout>
void writer<Layout>::owner(const cell& owner, uint8_t type, bool new_line) {
  // The context node serves as the key, so a function or object whose context was already written
  // in full becomes a reference.
  const node_id context = type == TYPE_FUNCTION ? function::context_of(owner) : object::context_of(owner);
  if (const reference_paths::entry* found = met(context, share::context)) {
    layout_.owner_reference(type, new_line);
    path_to(*found);
    return;
  }
  owner_in_full(owner, context, new_line);
}

template <class Layout>
void writer<Layout>::owner_in_full(const cell& owner, node_id context, bool new_line) {
  // The context is recorded before the body, so a word inside it that is bound to the same context
  // becomes a reference instead of writing the owner inline again without end.
  paths_.record(context, share::context);
  paths_.enter();
  if (owner.type() == TYPE_FUNCTION) {
    layout_.owner_header(TYPE_FUNCTION, new_line, false);
    function_body(owner);
  } else {
    object_body(owner, new_line);
  }
  paths_.leave();
}

template <class Layout>
void writer<Layout>::object_body(const cell& object, bool new_line) {
  // An error's self cell can also arrive here from word(); it gets no handler info and is still
  // written with an object header.
  const node_id info = object.type() == TYPE_OBJECT ? object::info_of(object) : 0;
  layout_.owner_header(TYPE_OBJECT, new_line, info != 0);
  // The class is followed, when info exists, by the two handler integers.
  layout_.integer(static_cast<int32_t>(object::class_of(object)));
  if (info) {
    for (uint32_t which : {object::on_change_info, object::on_deep_change_info})
      layout_.integer(static_cast<int32_t>(object::handler_of(buffer_of(info)->cells()[which])));
  }
  // Written through context() directly, so the context itself takes no sibling position.
  context(*context::cell_of(object::context_of(object)));
}

template <class Layout>
void writer<Layout>::function_body(const cell& function) {
  // Builds a block cell over the spec node so it can be written as an ordinary child.
  const cell spec = series::make_cell(TYPE_BLOCK, function::spec_of(function));
  const cell body = *function::more_cell(function, function::more_body);
  const bool body_p = body.type() == TYPE_BLOCK;
  layout_.number(series::buffer(spec)->count());
  const uint32_t body_count = body_p ? series::buffer(body)->count() : 0;
  const uint32_t body_head = series::position_of(body);
  // The body length counts from its position: a body block of 10 cells at position 2 gives 8, and
  // a position past the end gives 0.
  layout_.number(body_p && body_head < body_count ? body_count - body_head : 0);
  context(*context::cell_of(function::context_of(function)));
  value(spec);
  if (body_p) {
    value(body);
    return;
  }
  layout_.empty_block();  // a function without a body runs an empty one
  // Takes the place value(body) would have advanced, so children after it keep the same numbering.
  paths_.advance();
}

template <class Layout>
void writer<Layout>::native(const cell& value, uint8_t type, bool new_line) {
  layout_.header(type, new_line);
  layout_.number(native::index_of(value));
  // The spec stands at the native's own position.
  this->value(cell{TYPE_BLOCK, 0, native::spec_of(value), 0});
  // Undoes the advance from value(), so the native and its spec share one position.
  paths_.step_back();
}

template <class Layout>
void writer<Layout>::op(const cell& value, bool new_line) {
  const uint8_t source = op::source_type(value);
  // Ops with a routine source are refused as having no codec.
  if (source == TYPE_ROUTINE) fire(error_id::access_no_codec, value);
  layout_.op_header(new_line, source);
  cell inner = value;
  // Replacing the header turns the copy into a cell of the source type and drops its other header
  // flags, such as new line.
  inner.header = source;
  this->value(inner);
  paths_.step_back();
}

template <class Layout>
void writer<Layout>::error(const cell& error, bool new_line) {
  const node_id context = error::context_of(error);
  // The context is recorded without first checking for an earlier place, so every error is written
  // in full, and later words bound to it can refer back to it.
  paths_.record(context, share::context);
  paths_.enter();
  const cell* fields = error::fields(error);
  layout_.header(TYPE_ERROR, new_line);
  const cell code = fields[error::field::code];
  // A code that is not an integer is written as 0.
  layout_.number(code.type() == TYPE_INTEGER ? static_cast<uint32_t>(scalar::integer_value(code)) : 0);
  // Writes each field from arg1 up to, but not including, files, as the error's children.
  for (uint32_t i = error::field::arg1; i < error::field::files; ++i) value(error::fields(error)[i]);
  paths_.leave();
}

template <class Layout>
void encode_into(const cell& value, cell& result) {
  // A single root, so the root count is 1.
  writer<Layout> writer;
  writer.value(value);
  const std::vector<uint8_t> stream = writer.finish(writer_version, 1);
  // The result binary is created with room for the whole stream before the bytes are appended.
  binary::make_at(result, static_cast<uint32_t>(stream.size()));
  binary::append_bytes(result, stream.data(), static_cast<uint32_t>(stream.size()));
}

}  // namespace

// The compact layout.
void encode_cp(const cell& value, cell& result) { encode_into<compact_layout>(value, result); }

// The fixed-width layout.
void encode(const cell& value, cell& result) { encode_into<fixed_layout>(value, result); }

std::vector<uint8_t> encode_boot_image(const cell& definitions, const cell& values) {
  writer<compact_layout> writer;
  // Definitions come in word and value pairs; an odd trailing cell is ignored.
  const uint32_t pairs = count_of(definitions) / 2;
  for (uint32_t i = 0; i < pairs; ++i)
    writer.global_definition(cell_at(definitions, 2 * i), cell_at(definitions, 2 * i + 1));
  const uint32_t count = count_of(values);
  for (uint32_t i = 0; i < count; ++i) writer.value(cell_at(values, i));
  // The root count covers only the values, since the global definitions do not count as top-level
  // values.
  return writer.finish(boot_image_version, count);
}

}  // namespace tav::tavbin
