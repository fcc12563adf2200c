// Image containers: the shared output buffer, the size limits and the choice of codec.
#include "io/image_codecs.hpp"

#include <algorithm>
#include <cstring>

#include "datatypes/image.hpp"

namespace tav::image_codecs {

// Grows to at least the doubled capacity and never below 4096 bytes, but falls back to exactly
// `total` when that larger amount would pass the limit. For example, capacity 5000 and total 6000
// give room max(6000, 10000, 4096) = 10000. When realloc fails, the old data and capacity stay as
// they were.
bool output::reserve(size_t total) {
  if (total <= capacity) return true;
  if (total > growth_limit()) return false;
  size_t room = std::max<size_t>({total, capacity * 2, 4096});
  if (room > growth_limit()) room = total;
  auto* grown = static_cast<uint8_t*>(std::realloc(data, room));
  if (!grown) return false;
  data = grown;
  capacity = room;
  return true;
}

bool output::append(const void* bytes, size_t count) { return write_at(size, bytes, count); }

bool output::write_at(size_t position, const void* bytes, size_t count) {
  // Tests for overflow before adding, so a position near SIZE_MAX cannot wrap `position + count`
  // to a small value.
  if (position > SIZE_MAX - count || !reserve(position + count)) return false;
  // Zero-fills any gap between the old end and `position`, so no byte below the new size is left
  // uninitialised.
  if (position > size) std::memset(data + size, 0, position - size);
  // Skips the copy for zero bytes, so `bytes` may be null then.
  if (count) std::memcpy(data + position, bytes, count);
  // Size only grows; rewriting bytes inside the current size leaves it unchanged.
  size = std::max(size, position + count);
  return true;
}

bool size_ok_p(uint64_t width, uint64_t height) {
  // With each side at most 65535, the product cannot overflow uint64_t. The pixel cap of 2^28
  // bounds the allocation at 1 GiB.
  return width >= 1 && height >= 1 && width <= 0xFFFF && height <= 0xFFFF && width * height <= (uint64_t{1} << 28);
}

uint32_t* allocate(picture& out, uint64_t width, uint64_t height) {
  if (!size_ok_p(width, height)) return nullptr;
  // The old pixels are freed only after the size check passes. If malloc then fails, `pixels` is
  // null while width and height keep their previous values.
  std::free(out.pixels);
  out.pixels = static_cast<uint32_t*>(std::malloc(width * height * 4));
  if (!out.pixels) return nullptr;
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  return out.pixels;
}

int32_t format_of(const uint8_t* data, size_t length) { return image::signature_format(data, length); }

bool decode(const uint8_t* data, size_t length, picture& out) {
  bool done = false;
  switch (format_of(data, length)) {
    case png: done = decode_png(data, length, out); break;
    case jpeg: done = decode_jpeg(data, length, out); break;
    case bmp: done = decode_bmp(data, length, out); break;
    case gif: done = decode_gif(data, length, out); break;
    case tiff: done = decode_tiff(data, length, out); break;
    default: break;
  }
  // Any pixels a decoder left behind are freed and the size is zeroed, so a failed picture reads
  // as empty.
  if (!done) {
    std::free(out.release());
    out.width = out.height = 0;
  }
  return done;
}

bool encode(format container, const uint32_t* pixels, uint32_t width, uint32_t height, output& out) {
  switch (container) {
    case bmp: return encode_bmp(pixels, width, height, out);
    case png: return encode_png(pixels, width, height, out);
    case gif: return encode_gif(pixels, width, height, out);
    case jpeg: return encode_jpeg(pixels, width, height, out);
    case tiff: return encode_tiff(pixels, width, height, out);
  }
  // Reached for a container value outside the five enumerators.
  return false;
}

}  // namespace tav::image_codecs
