// TAVBIN compact layout reading: varints, the prefix bytes of a record head, and the payloads of
// plain values and series written compactly.
#include "datatypes/date.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/money.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "io/tavbin_internal.hpp"

namespace tav::tavbin {

// Reads an unsigned varint of at most five bytes. Each byte gives 7 bits, lowest group first, and
// a set high bit means another byte follows. For example, 0xAC 0x02 gives 0x2C | 2 << 7 = 300.
// Running out of bytes before the last one raises the error where the missing byte would stand.
uint32_t TavbinReader::read_uint(const uint8_t*& p, const uint8_t* limit) const {
  uint32_t value = 0;
  for (uint32_t shift = 0;; shift += 7) {
    if (p >= limit) [[unlikely]] throw_error(p);
    const uint8_t b = *p;
    // The fifth byte holds bits 28-31: anything above would not fit, or would continue.
    if (shift == 28 && (b & 0xF0)) [[unlikely]] throw_error(p);
    ++p;
    value |= uint32_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return value;
  }
}

const uint8_t* TavbinReader::decode_value_compact(const uint8_t* p, const uint8_t* limit, const cell& destination) {
  if (p >= limit) throw_error(p);
  uint32_t header = 0;
  bool reference = false, global = false;
  uint8_t b = read_byte(p, limit);
  // Prefix bytes may repeat in any order before the type byte. A global-definition byte counts as
  // a prefix only outside codec mode. In codec mode it ends the loop and then raises the error
  // further down, because it is no value byte.
  for (;; b = read_byte(p, limit)) {
    if (b == byte::new_line)
      header = cell_flag::new_line;
    else if (b == byte::reference)
      reference = true;
    else if (b == byte::global_definition && !codec_)
      global = true;
    else
      break;
  }
  // Errors about the record name its type byte, not the prefixes before it.
  const uint8_t* at = p - 1;
  // Bytes from 0x80 up are whole values with no payload, so a reference or global prefix before
  // them is an error.
  if (b >= 0x80) {
    if (reference || global) throw_error(at);
    // The prefixes 0xC0 and 0xC1 were consumed above, so here b is 0x80-0xBF: the integers 0-63,
    // e.g. 0x85 gives 5.
    if (b < byte::logic_true) {
      *append(destination) = cell{header | TYPE_INTEGER, 0, uint32_t{b} - byte::small_integer, 0};
    } else if (b == byte::logic_true || b == byte::logic_false) {
      *append(destination) = cell{header | TYPE_LOGIC, b == byte::logic_true ? 1u : 0u, 0, 0};
    } else if (b == byte::bare_reference) {
      const cell found = read_path(p, limit);
      *append(destination) = found;
    } else {
      // Bytes 0xC4 (in codec mode) and 0xC5-0xFE start no value.
      throw_error(at);
    }
    return p;
  }
  // Below 0x80 the low six bits are the type and bit 0x40 is the short-form flag. A type of 63
  // means the id follows as a varint.
  uint32_t type = b & byte::type_mask;
  const bool flag = (b & byte::compact_form) != 0;
  if (type == byte::long_type) type = read_uint(p, limit);
  // Logic values come only from their prefix bytes, so a logic record is rejected along with type
  // 0, symbols, series and ids past event.
  if (type == 0 || type == TYPE_LOGIC || type == TYPE_SYMBOL || type == TYPE_SERIES || type > TYPE_EVENT)
    throw_error(at);
  const auto id = static_cast<uint8_t>(type);
  if (global) {
    // A global definition may only be of a type from word to issue.
    if (id < TYPE_WORD || id > TYPE_ISSUE) throw_error(at);
    return decode_global_definition(p, limit, destination, id, flag, header, at);
  }
  return decode_record(p, limit, destination, record_start{id, flag, reference, header, at});
}

const uint8_t* TavbinReader::decode_scalar_compact(const uint8_t* p, const uint8_t* limit, cell& made, bool flag,
                                                   const uint8_t* at) {
  const uint8_t type = made.type();
  switch (type) {
    case TYPE_INTEGER: integer::set(made, read_sint(p, limit)); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      // The short form is a zigzag varint integer, with percents counted in hundredths (k = 25
      // gives 0.25). float_cell builds a fresh cell, so the new-line flag is saved first and put
      // back after.
      if (flag) {
        const int32_t k = read_sint(p, limit);
        const uint32_t new_line = made.header & cell_flag::new_line;
        made = scalar::float_cell(type == TYPE_PERCENT ? k / 100.0 : k, type);
        made.header |= new_line;
      } else {
        scalar::set_float_bits(made, read_u64(p, limit));
      }
      break;
    case TYPE_TYPESET: {
      const uint8_t* n_at = p;
      const uint8_t n = read_byte(p, limit);
      // The count byte may be below typeset::byte_count, but never above it or above the bytes
      // left.
      if (n > typeset::byte_count || n > limit - p) throw_error(n_at);
      read_bytes(p, limit, typeset::bytes_of(made), n);
      break;
    }
    case TYPE_PAIR: {
      const int32_t x = read_sint(p, limit);
      pair::set(made, x, read_sint(p, limit));
      break;
    }
    case TYPE_TUPLE: {
      // Without the flag a tuple holds min_length bytes; with it, a length byte comes first.
      uint32_t n = tuple::min_length;
      if (flag) {
        const uint8_t* n_at = p;
        n = read_byte(p, limit);
        if (!tuple_length_fits_p(n)) throw_error(n_at);
      }
      tuple::set_length(made, n);
      read_bytes(p, limit, tuple::bytes_of(made), n);
      break;
    }
    case TYPE_DATE: {
      const uint8_t* word_at = p;
      const uint32_t packed = read_u32(p, limit);
      // The packed word must agree with the flag on whether a time follows, and must name a real
      // date.
      if (date::time_p(packed) != flag || !date_fits_p(packed)) throw_error(word_at);
      date::set_packed(made, packed);
      if (flag) date::set_time_bits(made, read_u64(p, limit));
      break;
    }
    case TYPE_MONEY:
      // For money the flag is the sign.
      money::set_sign(made, flag);
      read_bytes(p, limit, money::bytes_of(made), money::byte_count);
      break;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      for (uint32_t i = 0; i < (type == TYPE_POINT3D ? 3u : 2u); ++i)
        point::set_component_bits(made, i, read_u32(p, limit));
      break;
    default: throw_error(at);
  }
  return p;
}

const uint8_t* TavbinReader::decode_series_compact(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                                   int32_t head, const record_start& record) {
  const uint8_t type = record.type;
  const uint8_t* count_at = p;
  node_id node = 0;
  uint32_t element_or_size = 0;
  if (series::any_string_p(type)) {
    // The varint holds the unit count shifted left by 2, with the unit-size code in the low two
    // bits. For example, 41 gives 10 units of code 1 (2 bytes each); code 3 is rejected.
    const uint32_t units = read_uint(p, limit);
    const uint32_t unit_code = units & 3;
    if (unit_code == 3) throw_error(count_at);
    node = read_run(p, limit, type, units >> 2, unit_code, false, count_at);
  } else if (type == TYPE_BINARY || type == TYPE_BITSET) {
    const auto n = static_cast<uint32_t>(read_size(p, limit));
    // The flag goes to read_run as its complement argument.
    node = read_run(p, limit, type, n, 0, record.flag, count_at);
  } else if (type == TYPE_VECTOR) {
    const uint8_t* kind_at = p;
    const uint8_t kind = read_byte(p, limit);
    // The kind byte holds the element type in its upper six bits and the unit-size code in its low
    // two bits.
    const uint32_t element = kind >> 2, unit_code = kind & 3;
    if (!vector_kind_p(element, unit_code)) throw_error(kind_at);
    const uint8_t* elements_at = p;
    const auto n = static_cast<uint32_t>(read_size(p, limit));
    node = read_run(p, limit, type, n, unit_code, false, elements_at);
    element_or_size = element;
  } else {
    const uint8_t* size_at = p;
    const uint32_t width = read_uint(p, limit), height = read_uint(p, limit);
    node = decode_pixels(p, limit, width, height, size_at);
    element_or_size = image::size_word(width, height);
  }
  // The last word of a vector! cell is its element type, of an image! cell its size.
  *append(destination) = cell{record.header | type, static_cast<uint32_t>(head), node, element_or_size};
  return p;
}

// An issue is read as a scalar and a word as a boot-mode word. finish_global_definition then reads
// the record that the definition sets it to.
const uint8_t* TavbinReader::decode_global_definition(const uint8_t* p, const uint8_t* limit,
                                                         const cell& destination, uint8_t type, bool flag,
                                                         uint32_t header, const uint8_t* at) {
  if (type == TYPE_ISSUE)
    p = decode_scalar(p, limit, destination, record_start{type, flag, false, header, at});
  else
    p = decode_word_boot(p, limit, destination, record_start{type, flag, false, header, at});
  return finish_global_definition(p, limit, destination, at);
}

}  // namespace tav::tavbin
