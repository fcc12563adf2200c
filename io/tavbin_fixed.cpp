// TAVBIN fixed-width record layout: a 32-bit header word per record, 32-bit payload words, byte
// runs padded to 4 bytes and floats aligned to 8 bytes; the reader's record heads and the
// payloads of plain values and series.
#include <bit>

#include "datatypes/date.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/types.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "io/tavbin.hpp"
#include "io/tavbin_internal.hpp"

namespace tav::tavbin {
namespace {

constexpr size_t word_size = 4;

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

const uint8_t* TavbinReader::decode_scalar_fixed(const uint8_t* p, const uint8_t* limit, cell& made, uint32_t word,
                                                 const uint8_t* at) {
  switch (made.type()) {
    case TYPE_LOGIC: logic::set(made, read_u32(p, limit) != 0); break;
    case TYPE_INTEGER: integer::set(made, static_cast<int32_t>(read_u32(p, limit))); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: scalar::set_float_bits(made, read_u64(p, limit)); break;
    case TYPE_PAIR: {
      const auto x = static_cast<int32_t>(read_u32(p, limit));
      pair::set(made, x, static_cast<int32_t>(read_u32(p, limit)));
      break;
    }
    case TYPE_TUPLE: {
      const uint32_t n = (word >> word_bit::unit_shift) & 0xFF;
      if (!tuple_length_fits_p(n)) throw_error(at);
      tuple::set_length(made, n);
      read_words(p, limit, tuple::bytes_of(made), 3);
      break;
    }
    case TYPE_TYPESET: read_words(p, limit, typeset::bytes_of(made), 3); break;
    case TYPE_DATE: {
      const uint8_t* word_at = p;
      date::set_packed(made, read_u32(p, limit));
      if (!date_fits_p(date::packed_of(made))) throw_error(word_at);
      date::set_time_bits(made, read_u64(p, limit));
      break;
    }
    case TYPE_MONEY:
      money::set_sign(made, word & word_bit::money_negative);
      read_words(p, limit, money::bytes_of(made), 3);
      break;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      for (uint32_t i = 0; i < (made.type() == TYPE_POINT3D ? 3u : 2u); ++i)
        point::set_component_bits(made, i, read_u32(p, limit));
      break;
    default: throw_error(at);
  }
  return p;
}

const uint8_t* TavbinReader::decode_series_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                                 int32_t head, const record_start& record) {
  const uint8_t type = record.type;
  const uint32_t word = record.word;
  const uint32_t header = record.header;
  if (type == TYPE_IMAGE) {
    const uint8_t* size_at = p;
    const uint32_t size = read_u32(p, limit);
    const node_id node = decode_pixels(p, limit, size & 0xFFFF, size >> 16, size_at);
    *append(destination) = cell{header | type, static_cast<uint32_t>(head), node, size};
    return p;
  }
  const uint32_t unit = (word >> word_bit::unit_shift) & 0xFF;
  uint32_t unit_code = 0;
  const uint8_t* count_at = p;
  const uint32_t n = read_u32(p, limit);
  uint32_t element = 0;
  if (series::any_string_p(type)) {
    if (!unit_code_of(unit, 4, unit_code)) throw_error(record.at);
  } else if (type == TYPE_VECTOR) {
    const uint8_t* kind_at = p;
    element = read_u32(p, limit);
    if (!unit_code_of(unit, 8, unit_code) || !vector_kind_p(element, unit_code)) throw_error(kind_at);
  } else if (type == TYPE_BINARY && unit != 1) {
    throw_error(record.at);
  }
  const bool complement = (word & word_bit::bitset_complement) != 0;
  const node_id node = read_run(p, limit, type, n, unit_code, complement, count_at);
  p = align(p, limit);
  *append(destination) = cell{header | type, static_cast<uint32_t>(head), node, element};
  return p;
}

}  // namespace tav::tavbin
