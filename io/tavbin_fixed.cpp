// TAVBIN fixed-width record layout: a 32-bit header word per record, 32-bit payload words, byte
// runs padded to 4 bytes and floats aligned to 8 bytes; the reader of the stream header and of
// every plain datatype.
#include <bit>
#include <cstring>

#include "datatypes/context.hpp"
#include "datatypes/image.hpp"
#include "datatypes/map.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "io/tavbin.hpp"
#include "io/tavbin_internal.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/series.hpp"

namespace tav::tavbin {
namespace {

constexpr size_t word_size = 4;

bool cells_type_p(uint8_t type) { return series::any_block_p(type); }

// The unit sizes a byte-run record may name in its header word, as a shift.
bool unit_code_of(uint32_t unit, uint32_t top, uint32_t& code) {
  if (unit == 0 || !std::has_single_bit(unit) || unit > top) return false;
  code = static_cast<uint32_t>(std::countr_zero(unit));
  return true;
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

const uint8_t* TavbinReader::align(const uint8_t* p, const uint8_t* limit) const {
  // By the offset from the stream's start, never by address: the writer pads the records as
  // they lie in the stream, and a stream may sit at any index of a binary.
  const size_t offset = static_cast<size_t>(p - input_) + input_offset_;
  const size_t pad = (0 - offset) & (word_size - 1);
  if (pad > static_cast<size_t>(limit - p)) throw_error(p);
  return p + pad;
}

void TavbinReader::decode_records_fixed(const uint8_t* payload, const uint8_t* end, const cell& destination,
                                  bool symbols) {
  fixed_ = true;
  root_ = destination;
  const uint8_t* p = payload;
  read_u32(p, end);  // the root count: informative only
  const uint8_t* size_at = p;
  const uint32_t records_size = read_u32(p, end);
  if (symbols) {
    const uint8_t* count_at = p;
    const uint32_t n = read_u32(p, end);
    const uint8_t* strings_at = p;
    const uint32_t s = read_u32(p, end);
    const size_t left = static_cast<size_t>(end - p);
    if (n > left / word_size) throw_error(count_at);
    if (s > left - word_size * n) throw_error(strings_at);
    offsets_ = p;
    strings_ = p + word_size * n;
    // The writer pads each spelling with zeros, so the area ends in a NUL and so does every
    // spelling inside it.
    if (s > 0 && strings_[s - 1] != 0) throw_error(strings_ + s - 1);
    symbol_count_ = n;
    strings_size_ = s;
    symbols_.assign(symbol_count_, 0);
    global_slots_.assign(symbol_count_, 0);
    // The boot image's words are all wanted: intern them before the records.
    if (!codec_)
      for (uint32_t i = 0; i < n; ++i) symbols_[i] = symbol_at(i, offsets_ + size_t{i} * word_size);
    p = strings_ + s;
  }
  if (records_size > static_cast<size_t>(end - p)) throw_error(size_at);
  const uint8_t* records_end = p + records_size;
  while (p < records_end) {
    // Padding words at the end of the records make no value.
    if (records_end - p >= 4 && p[0] == word_bit::padding) {
      p += word_size;
      continue;
    }
    p = decode_value_fixed(p, records_end, destination);
  }
}

const uint8_t* TavbinReader::decode_value_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination) {
  const uint8_t* at;
  uint32_t word;
  do {
    at = p;
    word = read_u32(p, limit);
  } while ((word & word_bit::type_mask) == word_bit::padding);
  const auto type = static_cast<uint8_t>(word & word_bit::type_mask);
  const uint32_t header = word & word_bit::new_line ? cell_flag::new_line : 0;
  if (type == word_bit::reference) {
    const cell found = read_path(p, limit);
    *append(destination) = found;
    return p;
  }
  if (type == TYPE_SYMBOL || type == TYPE_SERIES || type > TYPE_EVENT) throw_error(at);
  // An op's header word holds its source type where others have the reference bit.
  const bool reference = (word & word_bit::referenced) && type != TYPE_OP && type != TYPE_CONTEXT;
  return decode_record(p, limit, destination, record_start{type, false, reference, header, at, word});
}

const uint8_t* TavbinReader::decode_scalar_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           uint8_t type, uint32_t word, const uint8_t* at) {
  const uint32_t header = word & word_bit::new_line ? cell_flag::new_line : 0;
  cell made{header | type, 0, 0, 0};
  switch (type) {
    case TYPE_LOGIC: made.payload1 = read_u32(p, limit) != 0; break;
    case TYPE_INTEGER: made.payload2 = read_u32(p, limit); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      made.payload3 = read_u32(p, limit);  // the high half first
      made.payload2 = read_u32(p, limit);
      break;
    case TYPE_PAIR:
      made.payload2 = read_u32(p, limit);
      made.payload3 = read_u32(p, limit);
      break;
    case TYPE_TUPLE: {
      const uint32_t n = (word >> word_bit::unit_shift) & 0xFF;
      if (n < 1 || n > tuple::max_length) throw_error(at);
      made.header |= n << tuple_length_shift;
      [[fallthrough]];
    }
    case TYPE_TYPESET:
    case TYPE_POINT3D:
      made.payload1 = read_u32(p, limit);
      made.payload2 = read_u32(p, limit);
      made.payload3 = read_u32(p, limit);
      break;
    case TYPE_DATE: {
      const uint8_t* word_at = p;
      made.payload1 = read_u32(p, limit);
      if (!date_fits_p(made.payload1)) throw_error(word_at);
      made.payload3 = read_u32(p, limit);
      made.payload2 = read_u32(p, limit);
      break;
    }
    case TYPE_MONEY:
      if (!registered_p(TYPE_MONEY)) not_done();
      if (word & word_bit::money_negative) made.header |= money_negative;
      made.payload1 = read_u32(p, limit);
      made.payload2 = read_u32(p, limit);
      made.payload3 = read_u32(p, limit);
      break;
    case TYPE_POINT2D:
      made.payload1 = read_u32(p, limit);
      made.payload2 = read_u32(p, limit);
      break;
    default: throw_error(at);
  }
  *append(destination) = made;
  return p;
}

const uint8_t* TavbinReader::decode_series_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           uint8_t type, uint32_t word) {
  const uint32_t header = word & word_bit::new_line ? cell_flag::new_line : 0;
  if (cells_type_p(type) || type == TYPE_MAP) return decode_cells(p, limit, destination, type, type != TYPE_MAP, header);
  if (type == TYPE_IMAGE) {
    const uint8_t* head_at = p;
    const auto head = static_cast<int32_t>(read_u32(p, limit));
    if (head < 0) throw_error(head_at);
    const uint8_t* size_at = p;
    const uint32_t size = read_u32(p, limit);
    const node_id node = decode_pixels(p, limit, size & 0xFFFF, size >> 16, size_at);
    *append(destination) = cell{header | type, static_cast<uint32_t>(head), node, size};
    return p;
  }
  const uint8_t* head_at = p;
  const auto head = type == TYPE_BITSET ? 0 : static_cast<int32_t>(read_u32(p, limit));
  if (head < 0) throw_error(head_at);
  const uint32_t unit = (word >> word_bit::unit_shift) & 0xFF;
  uint32_t unit_code = 0;
  const uint8_t* count_at = p;
  const uint32_t n = read_u32(p, limit);
  uint32_t payload3 = 0;
  if (series::any_string_p(type)) {
    if (!unit_code_of(unit, 4, unit_code)) throw_error(head_at - word_size);
  } else if (type == TYPE_VECTOR) {
    const uint8_t* kind_at = p;
    payload3 = read_u32(p, limit);
    if (!unit_code_of(unit, 8, unit_code) || !vector_kind_p(payload3, unit_code)) throw_error(kind_at);
  } else if (type == TYPE_BINARY && unit != 1) {
    throw_error(head_at - word_size);
  }
  if (n > (static_cast<size_t>(limit - p) >> unit_code)) throw_error(count_at);
  const size_t bytes = size_t{n} << unit_code;
  node_id node;
  if (type == TYPE_BITSET) {
    const bool complement = (word & word_bit::bitset_complement) != 0;
    node = alloc_bytes_filled(n, complement ? 0xFF : 0x00);
    if (complement) buffer_of(node)->flags |= bitset_complement;
  } else {
    node = alloc_by_unit(n, 1u << unit_code);
  }
  std::memcpy(buffer_of(node)->data(), p, bytes);
  buffer_of(node)->tail = static_cast<uint32_t>(bytes);
  p = align(p + bytes, limit);
  *append(destination) = cell{header | type, static_cast<uint32_t>(head), node, payload3};
  return p;
}

}  // namespace tav::tavbin
