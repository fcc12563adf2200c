// TAVBIN reading shared by both layouts: the bounds-checked primitives, the stream's counts and
// symbol table, the record dispatch, plain values, byte runs, pixels, block-family series,
// references and global word definitions.
#include <cstring>

#include "datatypes/bitset.hpp"
#include "datatypes/context.hpp"
#include "datatypes/date.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "io/tavbin_internal.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/platform.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::tavbin {

// Off the runtime thread the floor is 0, so the floor test in enter never trips there; on it, the
// floor sits stack_margin bytes above the stack's low end.
uintptr_t nesting::stack_floor() {
  if (!platform::on_runtime_thread()) return 0;
  return reinterpret_cast<uintptr_t>(platform::runtime_stack().low + stack_margin);
}

// Three limits are checked at once: the nesting count against max_depth, the stack used since
// entry_ against stack_budget, and the absolute floor. The frame address falls as the stack
// deepens, so entry_ - here is the stack used so far.
void nesting::enter() {
  const auto* here = static_cast<const char*>(__builtin_frame_address(0));
  if (++depth_ > max_depth || entry_ - here > static_cast<ptrdiff_t>(stack_budget) ||
      reinterpret_cast<uintptr_t>(here) < floor_) [[unlikely]]
    fire(error_id::internal_stack_overflow);
}

// ---- Reading ------------------------------------------------------------------------------

TavbinReader::TavbinReader(const uint8_t* input, size_t input_offset, bool codec, bool fixed, uint32_t base)
    : input_(input), input_offset_(input_offset), codec_(codec), base_(base), fixed_(fixed) {}

// The reported position is one-based over the whole input. For example, a failure at the first
// payload byte with input_offset_ 10 reports 11.
void TavbinReader::throw_error(const uint8_t* at) const {
  fire(error_id::script_rb_invalid_record,
       scalar::integer(static_cast<int32_t>(static_cast<size_t>(at - input_) + input_offset_ + 1)));
}

// Each pixel takes 4 bytes. The division test rejects a height that could not fit before any
// product is formed. An image of 3 by 2 needs 24 bytes. A zero-area image consumes nothing and
// yields node 0.
node_id TavbinReader::decode_pixels(const uint8_t*& p, const uint8_t* limit, uint32_t width, uint32_t height,
                                    const uint8_t* at) const {
  const size_t left = static_cast<size_t>(limit - p);
  if (width > image::max_side || height > image::max_side) throw_error(at);
  if (width > 0 && height > left / 4 / width) throw_error(at);
  const uint64_t n = uint64_t{width} * height;
  if (n > image::max_pixels || 4 * n > left) throw_error(at);
  if (n == 0) return 0;
  const node_id node = image::make_node(width, height);
  std::memcpy(image::bitmap_of(image::make_at(node))->pixels, p, static_cast<size_t>(4 * n));
  p += 4 * n;
  return node;
}

// A number of 2^31 or more turns negative in the int32 cast and is rejected, with the error placed
// at the number's start.
int32_t TavbinReader::read_size(const uint8_t*& p, const uint8_t* limit) const {
  const uint8_t* at = p;
  const auto value = static_cast<int32_t>(read_number(p, limit));
  if (value < 0) throw_error(at);
  return value;
}

// Each counted item needs at least number_size() bytes, so a count larger than the remaining bytes
// allow is rejected before anything is allocated for it.
int32_t TavbinReader::read_count(const uint8_t*& p, const uint8_t* limit) const {
  const uint8_t* at = p;
  const int32_t n = read_size(p, limit);
  if (static_cast<size_t>(n) > static_cast<size_t>(limit - p) / number_size()) throw_error(at);
  return n;
}

// Little-endian: bytes 01 02 03 04 give 0x04030201.
uint32_t TavbinReader::read_u32(const uint8_t*& p, const uint8_t* limit) const {
  if (limit - p < 4) throw_error(p);
  uint32_t w = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  p += 4;
  return w;
}

// Symbols are made lazily on first use and cached in symbols_, where 0 means not made yet.
uint32_t TavbinReader::read_symbol(const uint8_t*& p, const uint8_t* limit) {
  const uint8_t* at = p;
  const uint32_t index = read_number(p, limit);
  if (index >= symbol_count_) throw_error(at);
  if (uint32_t known = symbols_[index]) return known;
  return symbol_at(index, at);
}

// Like read_symbol, but returns the table index, for callers that also need global_slots_; the
// symbol is made as a side effect.
uint32_t TavbinReader::read_symbol_index(const uint8_t*& p, const uint8_t* limit) {
  const uint8_t* at = p;
  const uint32_t index = read_number(p, limit);
  if (index >= symbol_count_) throw_error(at);
  if (!symbols_[index]) symbol_at(index, at);
  return index;
}

// global_slots_ holds the word's global slot plus one, so 0 means none yet. The first use makes
// the word and remembers its slot, and later uses rebuild the cell from that slot. This relies on
// symbols_[index] already being set.
cell TavbinReader::global_word_of(uint32_t index) {
  if (const uint32_t slot = global_slots_[index])
    return word::make_cell(TYPE_WORD, context::global(), symbols_[index], static_cast<int32_t>(slot - 1));
  cell word;
  word::make_at(word, symbols_[index]);
  global_slots_[index] = static_cast<uint32_t>(word::index_of(word)) + 1;
  return word;
}

namespace {

// Whether the NUL-ended spelling is well-formed UTF-8; else `bad` is where it breaks.
bool spelling_fits_p(const uint8_t* text, const uint8_t*& bad) {
  for (const uint8_t* p = text; *p;) {
    int32_t code = 0;
    const uint8_t* next = unicode::fast_decode_utf8_char(p, &code);
    // A negative code marks a malformed sequence, and `bad` is left at its first byte.
    if (code < 0) {
      bad = p;
      return false;
    }
    p = next;
  }
  return true;
}

}  // namespace

// Only the month and the day are checked; any year passes. February 29 fits only when leap_year_p
// holds for the year, so 29 in month 2 fails in a common year.
bool date_fits_p(uint32_t packed) {
  static constexpr uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t month = date::month_of(packed), day = date::day_of(packed);
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= days[month - 1] + (month == 2 && date::leap_year_p(date::year_of(packed)) ? 1u : 0u);
}

// The 4-byte offset entry lies inside the table checked by read_symbol_table. An offset below
// strings_size_ is enough to make the strlen and the UTF-8 walk stop at the area's closing NUL.
uint32_t TavbinReader::symbol_at(uint32_t index, const uint8_t* at) {
  const uint8_t* entry = offsets_ + size_t{index} * 4;
  const uint32_t offset = read_u32(entry, entry + 4);
  if (offset >= strings_size_) throw_error(at);
  // The table's last byte is a NUL, so every spelling ends inside it.
  const auto* text = reinterpret_cast<const char*>(strings_ + offset);
  // The error points at the first malformed byte, not at the symbol reference.
  if (const uint8_t* bad = nullptr; !spelling_fits_p(strings_ + offset, bad)) throw_error(bad);
  const uint32_t symbol = symbol::make_from_buffer(strings_ + offset, std::strlen(text));
  symbols_[index] = symbol;
  return symbol;
}

// root_ is where read_path starts, so references resolve against this destination. The records
// size counts bytes after the symbol table, which is why it is checked only once the table has
// been read.
void TavbinReader::decode_records(const uint8_t* payload, const uint8_t* end, const cell& destination, bool symbols) {
  root_ = destination;
  const uint8_t* p = payload;
  read_number(p, end);  // the root count: informative only
  const uint8_t* size_at = p;
  const int32_t records_size = read_size(p, end);
  if (symbols) p = read_symbol_table(p, end);
  if (static_cast<size_t>(records_size) > static_cast<size_t>(end - p)) throw_error(size_at);
  const uint8_t* records_end = p + records_size;
  while (p < records_end) {
    // Padding words at the end of fixed-width records make no value.
    if (fixed_ && records_end - p >= 4 && p[0] == word_bit::padding) {
      p += 4;
      continue;
    }
    p = decode_any(p, records_end, destination);
  }
}

// The layout is count n, area size s, n 4-byte offsets, then s string bytes. n is bounded first so
// that 4n fits; then s must fit in what remains. With 100 bytes left and n = 10, the offsets take
// 40 and s may be up to 60. Both caches restart zeroed at n entries.
const uint8_t* TavbinReader::read_symbol_table(const uint8_t* p, const uint8_t* end) {
  const uint8_t* count_at = p;
  const int32_t n = read_size(p, end);
  const uint8_t* size_at = p;
  const int32_t s = read_size(p, end);
  const size_t left = static_cast<size_t>(end - p);
  if (static_cast<size_t>(n) > left / 4) throw_error(count_at);
  if (static_cast<size_t>(s) > left - size_t{4} * static_cast<uint32_t>(n)) throw_error(size_at);
  offsets_ = p;
  strings_ = p + size_t{4} * static_cast<uint32_t>(n);
  // The writer ends every spelling with a NUL (padding with more in the fixed layout), so the
  // area ends in one and so does every spelling inside it.
  if (s > 0 && strings_[s - 1] != 0) throw_error(strings_ + s - 1);
  symbol_count_ = static_cast<uint32_t>(n);
  strings_size_ = static_cast<uint32_t>(s);
  symbols_.assign(symbol_count_, 0);
  global_slots_.assign(symbol_count_, 0);
  return strings_ + s;
}

// Types with no codec fail first. Bound types and series recurse, so they run between
// nesting_.enter and leave; scalars do not.
const uint8_t* TavbinReader::decode_record(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           const record_start& record) {
  const uint8_t type = record.type;
  if (no_codec_p(type)) {
    cell datatype;
    datatype::make_at(datatype, type);
    fire(error_id::access_no_codec, datatype);
  }
  if (bound_type_p(type)) {
    nesting_.enter();
    p = decode_bound(p, limit, destination, record);
    nesting_.leave();
    return p;
  }
  if (series::any_series_p(type) || type == TYPE_MAP || type == TYPE_BITSET) {
    // The fixed layout writes every head index, the compact one those its flag announces;
    // maps and bitsets have none.
    const bool with_head = (fixed_ || record.flag) && type != TYPE_MAP && type != TYPE_BITSET;
    // The head is read before the reference test, so reference records carry their head too.
    const int32_t head = with_head ? read_size(p, limit) : 0;
    if (record.reference) return decode_series_reference(p, limit, destination, type, head, record.header);
    nesting_.enter();
    if (series::any_block_p(type) || type == TYPE_MAP)
      p = decode_cells(p, limit, destination, type, head, record.header);
    else if (fixed_)
      p = decode_series_fixed(p, limit, destination, head, record);
    else
      p = decode_series_compact(p, limit, destination, head, record);
    nesting_.leave();
    return p;
  }
  return decode_scalar(p, limit, destination, record);
}

// made starts from the record's header bits plus its type. Datatype ids must be registered, and
// characters must pass char_fits_p. Everything else goes to the layout-specific scalar decoder.
const uint8_t* TavbinReader::decode_scalar(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           const record_start& record) {
  const uint8_t type = record.type;
  cell made{record.header | type, 0, 0, 0};
  const uint8_t* at = p;
  switch (type) {
    case TYPE_DATATYPE: {
      const uint32_t id = read_number(p, limit);
      if (!registered_p(id)) throw_error(at);
      datatype::set_id(made, static_cast<uint8_t>(id));
      break;
    }
    case TYPE_UNSET:
    case TYPE_NONE: break;
    case TYPE_CHAR: {
      const uint32_t code = read_number(p, limit);
      if (!char_fits_p(code)) throw_error(at);
      char_::set(made, code);
      break;
    }
    case TYPE_ISSUE:
      made = word::make_cell(TYPE_ISSUE, context::global(), read_symbol(p, limit), -1);
      // word::make_cell builds a fresh header, so the record's header bits are applied again.
      made.header |= record.header;
      break;
    default:
      if (type == TYPE_MONEY && !registered_p(TYPE_MONEY)) not_done();
      p = fixed_ ? decode_scalar_fixed(p, limit, made, record.word, record.at)
                 : decode_scalar_compact(p, limit, made, record.flag, record.at);
  }
  *append(destination) = made;
  return p;
}

// n counts units of 1 << unit_code bytes. Comparing n with left >> unit_code avoids overflowing n
// << unit_code: with unit_code 2 and 10 bytes left, n may be at most 2. tail is set to the copied
// byte count.
node_id TavbinReader::read_run(const uint8_t*& p, const uint8_t* limit, uint8_t type, uint32_t n,
                               uint32_t unit_code, bool complement, const uint8_t* count_at) const {
  if (n > (static_cast<size_t>(limit - p) >> unit_code)) throw_error(count_at);
  const size_t bytes = size_t{n} << unit_code;
  node_id node;
  if (type == TYPE_BITSET) {
    // A complemented bitset is prefilled with 0xFF and flagged not_flag; otherwise it is prefilled
    // with zeros.
    node = alloc_bytes_filled(n, complement ? 0xFF : 0x00);
    if (complement) buffer_of(node)->flags |= bitset::not_flag;
  } else {
    node = alloc_by_unit(n, 1u << unit_code);
  }
  std::memcpy(buffer_of(node)->data(), p, bytes);
  buffer_of(node)->tail = static_cast<uint32_t>(bytes);
  p += bytes;
  return node;
}

const uint8_t* TavbinReader::decode_cells(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                          uint8_t type, int32_t head, uint32_t header) {
  const uint8_t* count_at = p;
  const int32_t n = read_count(p, limit);
  // A map's cells come in key/value pairs.
  if (type == TYPE_MAP && (n & 1)) throw_error(count_at);
  // At least one cell is allocated, so an empty series still gets a node.
  const node_id node = alloc_cells(static_cast<uint32_t>(n > 0 ? n : 1));
  // The series stands in its container, with its table, before its values are read: a
  // reference inside it may name it. The table indexes the values once they are all read.
  node_id table = 0;
  if (type == TYPE_HASH) table = hashtable::create(static_cast<uint32_t>(n > 0 ? n : 1), node, hashtable::hash_kind);
  // A hash! cell keeps its table in the word after the node.
  cell made{header | type, static_cast<uint32_t>(head), node, table};
  if (type == TYPE_MAP) {
    map::make_at(made, node, static_cast<uint32_t>(n));
    // map::make_at rebuilds the header, so the record's bits are applied again.
    made.header |= header;
    table = map::table_of(made);
  }
  *append(destination) = made;
  const cell values = series::make_cell(TYPE_BLOCK, node);
  // values wraps the same node as a block, so each decoded child is appended straight into the
  // series.
  for (int32_t i = 0; i < n; ++i) p = decode_any(p, limit, values);
  // Keys are indexed only after every value is in place.
  if (table) hashtable::put_all(table, 0, 1);
  return p;
}

// The reference is valid when the target stores the same kind as the record's type, or when a
// block-family record names a callable, in which case its spec block is used. Cells, text and
// bytes get a fresh cell of the record's own type over the found node, so a paren record can reuse
// a block's node. Other kinds keep the found cell and only move its head.
const uint8_t* TavbinReader::decode_series_reference(const uint8_t* p, const uint8_t* limit,
                                                     const cell& destination, uint8_t type, int32_t head,
                                                     uint32_t header) {
  const bool with_head = type != TYPE_MAP && type != TYPE_BITSET;
  const uint8_t* path_at = p;
  cell found = read_reference(p, limit);
  const uint8_t target = found.type();
  const share kind = share_of(type);
  // A block-family record may name a callable: its cell holds its spec block.
  const bool spec_p = kind == share::cells && (target == TYPE_FUNCTION || target == TYPE_NATIVE ||
                                               target == TYPE_ACTION || target == TYPE_OP);
  const node_id node = spec_p ? spec_node_of(found) : shared_node_of(found);
  if ((share_of(target) != kind && !spec_p) || node == 0) throw_error(path_at);
  if (kind == share::cells || kind == share::text || kind == share::bytes) {
    found = series::make_cell(type, node, head);
  } else if (with_head) {
    series::set_head(found, head);
  }
  // The target's new-line flag is dropped so that only the record's own header bits show.
  found.header = (found.header & ~cell_flag::new_line) | header;
  *append(destination) = found;
  return p;
}

// The word being defined must already be the last cell, at n - 1. One value is decoded after it
// and set as the word's value. The tail is then cut back by both cells: with n = 5, the word at 4
// and the value at 5 go, leaving 4 cells.
const uint8_t* TavbinReader::finish_global_definition(const uint8_t* p, const uint8_t* limit,
                                                      const cell& destination, const uint8_t* at) {
  const uint32_t n = count_of(destination);
  p = decode_any(p, limit, destination);
  // Decoding must have appended a cell, or there is no value to assign.
  if (static_cast<uint32_t>(count_of(destination)) <= n) throw_error(at);
  cell word = cell_at(destination, n - 1);
  const cell value = cell_at(destination, n);
  context::set(word, value);
  series_buffer* buffer = series::buffer(destination);
  buffer->tail = buffer->offset + (n - 1) * static_cast<uint32_t>(sizeof(cell));
  return p;
}

}  // namespace tav::tavbin
