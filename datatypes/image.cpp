// image!: pixel series over bitmaps held in the externals registry, their making, text forms,
// comparison, path access and the series actions they support.
#include "datatypes/image.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/errors.hpp"
#include "runtime/externals.hpp"
#include "runtime/series.hpp"

namespace tav::image {
namespace {

// The record's words.
enum record_word : uint32_t { word_flags = 0, word_size = 3, word_slot = 4 };
// Six 32-bit words; adopt_node zeroes all of them, so the words the code never writes read 0.
constexpr uint32_t record_bytes = 24;

// A collection is due once live bitmaps have grown by this much since the last one, so that
// images that became garbage are freed while a loop makes new ones.
constexpr size_t collection_step = size_t{64} << 20;

// The externals type number set by init through registered_type; while it is 0,
// keep_marked_records does nothing.
uint32_t image_type = 0;
// Bitmap bytes counted since the count was last reset, compared against collection_step by
// note_growth.
size_t grown_bytes = 0;
// The collector's collection count when grown_bytes was last reset, so a collection started
// elsewhere also restarts the count.
uint32_t collections_seen = 0;

// Reads the record's words in place at the head of its series buffer; the node must not be 0.
uint32_t* record_of(node_id node) { return reinterpret_cast<uint32_t*>(buffer_of(node)->head()); }

// The release callback given to the externals registry: the pixels came from malloc and the bitmap
// from new, as make_node and adopt_node allocate them.
void release_bitmap(void* object) {
  auto* b = static_cast<bitmap*>(object);
  std::free(b->pixels);
  delete b;
}

// Runs before each new bitmap exists, so a collection it starts can free garbage images first;
// e.g. with 60 MiB counted and 8 MiB asked, 68 > 64 MiB, so it collects, resets and leaves 8 MiB
// counted.
void note_growth(size_t bytes) {
  // A collection has run since the last call, so counting starts over from zero.
  if (memory::state().collections != collections_seen) {
    collections_seen = memory::state().collections;
    grown_bytes = 0;
  }
  // A single bitmap above 64 MiB exceeds the step even from zero, so such a request collects every
  // time.
  if (grown_bytes + bytes > collection_step) {
    memory::run_collector();
    collections_seen = memory::state().collections;
    grown_bytes = 0;
  }
  grown_bytes += bytes;
}

// Keeps the slot of every image record the collector marked, also records that only the
// machine stack reached (those are marked without a value that leads to the marker).
void keep_marked_records() {
  // A registry made since (tests make their own) may number other types the same.
  if (image_type == 0 || image_type > externals::state().type_count ||
      externals::state().types[image_type - 1].release != &release_bitmap)
    return;
  // Walks the registry's live slots, linked through next and ending at -1.
  for (int32_t i = externals::state().live_head; i != -1; i = externals::state().slots[i].next) {
    const externals::slot& s = externals::state().slots[i];
    // Only the type bits of the slot's type word are compared with the image type.
    if ((s.type & externals::type_mask) != image_type) continue;
    // Marking the slot keeps its bitmap through the sweep whenever the record node itself was
    // marked.
    if (collector::marked_p(static_cast<bitmap*>(s.object)->node)) externals::mark(i, nullptr);
  }
}

// The externals type "image", registered once per registry.
uint32_t registered_type() {
  // Searches by name first, so running init again against the same registry reuses the type
  // instead of registering a second one.
  for (uint32_t t = 1; t <= externals::state().type_count; ++t)
    if (std::strcmp(externals::state().types[t - 1].name, "image") == 0) return t;
  return externals::register_type("image", &release_bitmap);
}

// Node and head are 0, but the size word keeps the given sides, so a 0x5 image still reports
// height 5 while its count is 0.
cell empty_image(uint32_t width, uint32_t height) { return cell{TYPE_IMAGE, 0, 0, size_word(width, height)}; }

// A head past the tail is treated as the tail, so offsets derived from it stay within 0..n.
uint32_t clamped_head(const cell& image) { return std::min(image.payload1, count_of(image)); }

// Packs 0xAARRGGBB; e.g. r 1, g 2, b 3, a 255 give 0xFF010203.
uint32_t make_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

void fill(uint32_t* pixels, size_t n, uint32_t pixel) { std::fill(pixels, pixels + n, pixel); }

// Images without a node have no record, so nothing is flagged for them.
void mark_written(const cell& image) {
  if (image.payload2) record_of(image.payload2)[word_flags] |= flag_written;
}

[[gnu::cold, noreturn]] void invalid_arg(const cell& value) { fire(error_id::script_invalid_arg, value); }
[[gnu::cold, noreturn]] void no_memory() { fire(error_id::internal_no_memory); }
[[gnu::cold, noreturn]] void not_done() { fire(error_id::internal_not_done); }

// ---- Text form ------------------------------------------------------------------------------

constexpr char hex_digits[] = "0123456789ABCDEF";

// Answers the budget less the text's length; it may go negative, and callers check it only where a
// part limit applies.
int32_t append_text(cell& out, const char* text, int32_t limit) {
  text::append_c_string(out, text);
  return limit - static_cast<int32_t>(std::strlen(text));
}

// Appends a newline and four spaces per level, taken from the 32-space string in pieces; level 9
// writes 32 then 4 spaces and costs 37 of the budget. A negative level indents nothing.
int32_t new_line(cell& out, int32_t level, int32_t limit) {
  static constexpr char spaces[] = "                                ";
  text::append_char(out, '\n');
  for (int32_t left = 4 * std::max(level, 0); left > 0; left -= 32)
    text::append_c_part(out, spaces, static_cast<uint32_t>(std::min(left, 32)));
  return limit - 1 - 4 * std::max(level, 0);
}

// Writes two uppercase digits, high nibble first; only the low 8 bits of the argument matter, so
// callers pass shifted pixel words unmasked.
void hex_byte(char* at, uint32_t byte) {
  at[0] = hex_digits[(byte >> 4) & 15];
  at[1] = hex_digits[byte & 15];
}

// The RGB section from the head; answers the budget left and whether a pixel had transparency.
int32_t mold_rgb(const cell& image, cell& out, const mold_options& options, int32_t limit, int32_t level,
                 bool& transparent) {
  // Only pixels from the clamped head to the tail are written.
  const uint32_t n = count_of(image), first = clamped_head(image), count = n - first;
  // Fewer than 8 pixels, or the flat option, keep the data on the line that opens it.
  const bool lines = !options.flat && count >= 8;
  limit = append_text(out, " #{", limit);
  if (lines) limit = new_line(out, level, limit);
  const uint32_t* pixels = pixels_of(image);
  char chunk[60];
  for (uint32_t done = 0; done < count;) {
    // Each group ends on a multiple of ten, so a full line holds ten pixels, the 60 characters of
    // chunk; e.g. 23 pixels go out as 10, 10 and 3.
    const uint32_t take = std::min(count - done, 10 - done % 10);
    for (uint32_t k = 0; k < take; ++k) {
      const uint32_t pixel = pixels[first + done + k];
      // Any alpha below 255, i.e. T above 0, makes the caller add the alpha section.
      if ((pixel >> 24) < 255) transparent = true;
      // Six digits per pixel in R, G, B order; alpha is left to mold_alpha.
      hex_byte(chunk + 6 * k, pixel >> 16);
      hex_byte(chunk + 6 * k + 2, pixel >> 8);
      hex_byte(chunk + 6 * k + 4, pixel);
    }
    text::append_c_part(out, chunk, 6 * take);
    limit -= static_cast<int32_t>(6 * take);
    done += take;
    // With a part limit the output stops as soon as the budget is spent, leaving the section
    // unclosed; mold_image then returns at once.
    if (options.part && limit <= 0) return limit;
    // When the count is a multiple of ten, the break after the last row comes from here at the
    // pixel level, and the closing break below is skipped.
    if (!options.flat && done % 10 == 0) limit = new_line(out, level, limit);
  }
  // A partial last row gets a break one level out before the brace; e.g. 23 pixels leave 3 on the
  // last row, so this break is taken.
  if (lines && count % 10 != 0) limit = new_line(out, level - 1, limit);
  text::append_char(out, '}');
  // One more for the closing brace.
  return limit - 1;
}

// Writes T (255 minus alpha) per pixel as two digits, ten per line; the section always opens and
// closes with a line break, whatever the pixel count.
int32_t mold_alpha(const cell& image, cell& out, const mold_options& options, int32_t limit, int32_t level) {
  const uint32_t n = count_of(image);
  limit = append_text(out, " #{", limit);
  limit = new_line(out, level, limit);
  const uint32_t* pixels = pixels_of(image);
  char chunk[20];
  for (uint32_t done = 0; done < n;) {
    const uint32_t take = std::min(n - done, 10 - done % 10);
    // Opaque pixels write 00.
    for (uint32_t k = 0; k < take; ++k) hex_byte(chunk + 2 * k, 255 - (pixels[done + k] >> 24));
    text::append_c_part(out, chunk, 2 * take);
    limit -= static_cast<int32_t>(2 * take);
    done += take;
    if (options.part && limit <= 0) return limit;
    if (!options.flat && done % 10 == 0) limit = new_line(out, level, limit);
  }
  limit = new_line(out, level - 1, limit);
  text::append_char(out, '}');
  return limit - 1;
}

// Form and mold share this core; the pixel lines are one level below the options' indent.
int32_t mold_image(const cell& image, cell& out, const mold_options& options, int32_t limit) {
  // Pixel lines indent one level deeper than the options' indent.
  const int32_t level = options.indent + 1;
  // The only option leaves out the make prefix and the closing bracket, keeping the size and data.
  if (!options.only) limit = append_text(out, "make image! [", limit);
  // Width, x and height; the x is paid for by the limit - 1 passed on the next call.
  limit = append_text(out, integer::to_c_string(static_cast<int32_t>(width_of(image))), limit);
  text::append_char(out, 'x');
  limit = append_text(out, integer::to_c_string(static_cast<int32_t>(height_of(image))), limit - 1);
  // An image without a node writes its size and an empty binary, e.g. make image! [0x5 #{}].
  if (!image.payload2) {
    limit = append_text(out, " #{}", limit);
  } else {
    bool transparent = false;
    limit = mold_rgb(image, out, options, limit, level, transparent);
    if (options.part && limit <= 0) return limit;
    // A section for alpha appears only when some pixel from the head on had transparency; make
    // reads a missing alpha binary as opaque.
    if (transparent) limit = mold_alpha(image, out, options, limit, level);
    if (options.part && limit <= 0) return limit;
  }
  if (!options.only) limit = append_text(out, "]", limit);
  return limit;
}

// ---- Regions ------------------------------------------------------------------------------

// The block from (x0, y0) of the given size: a new image, or an empty one when a side is below 1.
cell region(const cell& image, int64_t x0, int64_t y0, int64_t width, int64_t height) {
  // A side below 1 gives a 0x0 empty image without calling copy_region.
  if (width < 1 || height < 1) return empty_image(0, 0);
  return copy_region(image, x0, y0, width, height);
}

// A positive pair copies up to x by y pixels starting at the head's position; a negative pair
// copies a block to the upper left ending at the head.
cell copy_pair_part(const cell& image, const cell& part) {
  const int64_t w = width_of(image), h = height_of(image), n = count_of(image), index = clamped_head(image);
  const int64_t x = pair::x_of(part), y = pair::y_of(part);
  // The head's column and row; e.g. width 4 and head 6 give (2, 1).
  int64_t x0 = index % w, y0 = index / w;
  // E.g. a 4x3 image at head 6 with part 5x5 copies region(2, 1, 2, 2), the sides cut to what
  // remains right and below.
  if (x >= 1 && y >= 1 && index < n) return region(image, x0, y0, std::min(w - x0, x), std::min(h - y0, y));
  // E.g. a 4x3 image at head 6 with part -1x-1: across 1 from x 1, y0 becomes 2, down 1 from y 1,
  // so region(1, 1, 1, 1), the pixel at offset 5 just before the head.
  if (x < 0 && y < 0 && index >= 1) {
    if (x0 == 0) x0 = w;
    const int64_t across = std::min(-x, x0), start_x = x0 - across;
    if (y0 < h) y0 += 1;
    const int64_t down = std::min(-y, y0), start_y = y0 - down;
    return region(image, start_x, start_y, across, down);
  }
  // Mixed signs, a zero side, a positive part at the tail or a negative part at the head 0 give an
  // empty image.
  return empty_image(0, 0);
}

// The rectangle spanned by two positions of one image, the far row and column left out.
cell copy_between(const cell& image, const cell& other) {
  const int64_t w = width_of(image);
  const int64_t a = clamped_head(image), b = clamped_head(other);
  const int64_t x1 = std::min(a % w, b % w), x2 = std::max(a % w, b % w);
  const int64_t y1 = std::min(a / w, b / w), y2 = std::max(a / w, b / w);
  return region(image, x1, y1, x2 - x1, y2 - y1);
}

// ---- Path words ---------------------------------------------------------------------------

enum path_word { other_word, size_field, argb_field, rgb_field, alpha_field };

// Both the element's symbol and each field symbol pass through symbol::resolve before comparing;
// any non-plain word is other_word.
path_word path_word_of(const cell& element) {
  if (!plain_word_p(element.type())) return other_word;
  const uint32_t symbol = symbol::resolve(word::symbol_of(element));
  if (symbol == symbol::resolve(symbols::size)) return size_field;
  if (symbol == symbol::resolve(symbols::argb)) return argb_field;
  if (symbol == symbol::resolve(symbols::rgb)) return rgb_field;
  if (symbol == symbol::resolve(symbols::alpha)) return alpha_field;
  return other_word;
}

// Uses base 1; an index outside the image pushes none instead of raising.
cell* pick_at(const cell& image, const cell& index_cell) {
  bool out = false;
  const uint32_t at = index_of(image, index_cell, 1, &out);
  return stack::push_copy(out ? none::value : get_pixel(image, at));
}

// The range check comes before the type check, so an out-of-range index raises out-of-range even
// for a non-tuple colour.
void poke_at(const cell& image, const cell& index_cell, const cell& colour) {
  bool out = false;
  const uint32_t at = index_of(image, index_cell, 1, &out);
  if (out) fire(error_id::script_out_of_range, index_cell);
  if (colour.type() != TYPE_TUPLE) invalid_arg(colour);
  // A three-byte tuple gives an opaque pixel; a fourth byte is taken as T.
  pixels_of(image)[at] = pixel_from_tuple(colour);
  mark_written(image);
  // Tells the ownership layer that one pixel was poked at that offset.
  ownership::check(image, words::poke, colour, static_cast<int32_t>(at), 1);
}

// Copies the source image into the target from the target's head, as a block.
void paste(cell& target, const cell& source) {
  // Both positions and sizes come from the cells, and the source is always copied from its
  // top-left.
  const uint32_t w = width_of(target), h = height_of(target), n = count_of(target);
  const uint32_t index = clamped_head(target);
  // A target head at its tail or a source without pixels changes nothing, not even the head.
  if (index >= n || !source.payload2) return;
  const uint32_t x0 = index % w, y0 = index / w;
  const uint32_t sw = width_of(source), sh = height_of(source);
  // Clipped at the target's right and bottom edges; e.g. a 4x3 target at head 6 and a 3x3 source
  // give 2 columns and 2 rows.
  const uint32_t across = std::min(sw, w - x0), down = std::min(sh, h - y0);
  uint32_t* to = pixels_of(target);
  const uint32_t* from = pixels_of(source);
  for (uint32_t row = 0; row < down; ++row)
    std::memmove(to + size_t{y0 + row} * w + x0, from + size_t{row} * sw, size_t{across} * 4);
  mark_written(target);
  const uint32_t after = y0 + down;
  // The new head is on the last pasted row, just right of the pasted block, capped at the width;
  // the example above gives 2 * 4 + 4 = 12, the tail.
  series::set_head(target, static_cast<int32_t>((after - 1) * w + std::min(x0 + sw, w)));
}

}  // namespace

// Follows the record's slot word to the object the externals registry holds in that slot.
bitmap* bitmap_of(const cell& image) {
  if (!image.payload2) return nullptr;
  const auto slot = static_cast<int32_t>(record_of(image.payload2)[word_slot]);
  return static_cast<bitmap*>(externals::state().slots[slot].object);
}

uint32_t pixel_from_tuple(const cell& colour) {
  const uint8_t* bytes = tuple::bytes_of(colour);
  const uint8_t a = tuple::length_of(colour) > 3 ? static_cast<uint8_t>(255 - bytes[3]) : 255;
  return make_pixel(bytes[0], bytes[1], bytes[2], a);
}

// Always a four-byte tuple, so an opaque pixel gives T 0.
cell tuple_from_pixel(uint32_t pixel) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                            static_cast<uint8_t>(pixel), static_cast<uint8_t>(255 - (pixel >> 24))};
  cell result{};
  tuple::make_at(result, 4, bytes);
  return result;
}

node_id make_node(uint32_t width, uint32_t height) {
  // The byte count is formed in size_t; on failure nothing is allocated and no-memory is raised.
  auto* pixels = static_cast<uint32_t*>(std::malloc(size_t{width} * height * 4));
  if (!pixels) no_memory();
  return adopt_node(width, height, pixels);
}

node_id adopt_node(uint32_t width, uint32_t height, uint32_t* pixels) {
  // The guard owns the pixels until the bitmap takes them; its destructor frees whatever pointer
  // it still holds.
  struct owned {
    uint32_t* pixels;
    ~owned() { std::free(pixels); }
  } guard{pixels};
  const size_t bytes = size_t{width} * height * 4;
  // The growth is noted, which may collect, before the record is allocated, so that collection
  // cannot see the new record.
  note_growth(bytes);
  const node_id node = alloc_bytes(record_bytes);
  series_buffer* record = buffer_of(node);
  // Clears all six words, including those never set below.
  std::memset(record->head(), 0, record_bytes);
  // Makes the buffer's length exactly the record's 24 bytes.
  record->tail = record->offset + record_bytes;
  auto* b = new bitmap{width, height, node, pixels};
  // The bitmap now holds the pixels, so the guard must free nothing.
  guard.pixels = nullptr;
  // The slot index goes into the record so that bitmap_of can find the bitmap from the node.
  const int32_t slot = externals::store(b, image_type);
  uint32_t* words = record_of(node);
  words[word_flags] = flag_current | flag_written;
  words[word_size] = size_word(width, height);
  words[word_slot] = static_cast<uint32_t>(slot);
  return node;
}

// E.g. 20000x20000 passes the side limit but its 400,000,000 pixels exceed 2^28 (268,435,456), so
// it raises no-memory. Both clamped sides are at most 65535 here, so the product fits.
void check_size(int64_t width, int64_t height, const cell& spec) {
  width = std::max<int64_t>(width, 0);
  height = std::max<int64_t>(height, 0);
  if (width > max_side || height > max_side) invalid_arg(spec);
  if (static_cast<uint64_t>(width * height) > max_pixels) no_memory();
}

cell make_image(uint32_t width, uint32_t height, const cell* rgb, const cell* alpha, const cell* colour) {
  // The empty image keeps the given sides in its size word.
  if (width == 0 || height == 0) return empty_image(width, height);
  const node_id node = make_node(width, height);
  uint32_t* pixels = bitmap_of(make_at(node))->pixels;
  const size_t n = size_t{width} * height;
  if (colour) {
    fill(pixels, n, pixel_from_tuple(*colour));
  } else {
    // Counted in whole triples, so a 7-byte binary supplies 2 pixels and its last byte is ignored.
    const uint32_t rgb_length = rgb ? binary::length_of(*rgb) / 3 : 0;
    const uint32_t alpha_length = alpha ? binary::length_of(*alpha) : 0;
    const uint8_t* rgb_bytes = rgb_length ? binary::head_pointer(*rgb) : nullptr;
    const uint8_t* alpha_bytes = alpha_length ? binary::head_pointer(*alpha) : nullptr;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* triple = i < rgb_length ? rgb_bytes + 3 * i : nullptr;
      // Alpha bytes are T, so A = 255 - T; pixels past the alpha data are opaque.
      const uint8_t a = i < alpha_length ? static_cast<uint8_t>(255 - alpha_bytes[i]) : 255;
      // Pixels past the RGB data are white.
      pixels[i] = triple ? make_pixel(triple[0], triple[1], triple[2], a) : make_pixel(255, 255, 255, a);
    }
  }
  return make_at(node);
}

// Images without a node have nothing to mark.
void mark(const cell& image) {
  if (image.payload2) externals::mark(static_cast<int32_t>(record_of(image.payload2)[word_slot]), nullptr);
}

cell make_at(node_id node) {
  if (!node) return empty_image(0, 0);
  // The size comes from the record, so every cell made from one node agrees on it.
  return cell{TYPE_IMAGE, 0, node, record_of(node)[word_size]};
}

// The offset counts from pixel 0, not from the head.
cell get_pixel(const cell& image, uint32_t offset) {
  if (offset >= count_of(image)) return none::value;
  return tuple_from_pixel(pixels_of(image)[offset]);
}

// Turns an index into an absolute pixel offset relative to the head.
uint32_t index_of(const cell& image, const cell& value, int32_t base, bool* out_of_range) {
  const int64_t w = width_of(image), h = height_of(image), n = count_of(image);
  int64_t e = 0;
  bool outside = false;
  if (value.type() == TYPE_PAIR) {
    const int64_t x = pair::x_of(value), y = pair::y_of(value);
    // With base 1 a pair counts columns from 1 on its row; e.g. width 4, pair 2x3, head 0: e = 2 +
    // 8 = 10, so the offset is 9, row 2, column 1 counted from 0.
    e = base == 1 && y > 0 ? x + w * (y - 1) : x + w * y;
    // The pair is checked against the image's bounds alone, whatever the head.
    outside = base == 1 ? (x > w || x <= 0 || y > h || y <= 0) : (x >= w || x < 0 || y >= h || y < 0);
  } else if (value.type() == TYPE_INTEGER) {
    e = scalar::integer_value(value);
  } else {
    e = actions::get_index_arg(value);
  }
  int64_t a = e + int64_t{image.payload1} - base;
  // Base 1 counts back from the head without a zero step; e.g. index -1 at head 5 gives -1 + 5 - 1
  // + 1 = 4, the pixel before the head.
  if (base == 1 && e <= 0) a += 1;
  // Index 0 is always out of range, for either base.
  if (out_of_range) *out_of_range = e == 0 || a < 0 || a >= n || outside;
  // Clipped to 0..n, so the answer can equal n, the tail.
  return static_cast<uint32_t>(std::clamp<int64_t>(a, 0, n));
}

cell* extract_data(const cell& image, data_kind kind) {
  const size_t n = count_of(image);
  // E.g. 10 pixels need 40 bytes for argb, 30 for rgb and 10 for alpha.
  const size_t size = kind == argb ? 4 * n : kind == rgb ? 3 * n : n;
  // A size beyond a series' limit raises before anything is allocated.
  if (size > max_series_size) no_memory();
  const node_id node = alloc_bytes(static_cast<uint32_t>(size));
  series_buffer* b = buffer_of(node);
  uint8_t* out = b->head();
  const uint32_t* pixels = n ? pixels_of(image) : nullptr;
  if (kind == argb && n) {
    // The pixel words are copied in memory order.
    std::memcpy(out, pixels, size);
  } else if (kind == rgb) {
    for (size_t i = 0; i < n; ++i) {
      out[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
      out[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
  } else if (kind == alpha) {
    // One T byte per pixel.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(255 - (pixels[i] >> 24));
  }
  b->tail = b->offset + static_cast<uint32_t>(size);
  // Sets the length first, then pushes the binary cell onto the argument stack.
  return stack::push_copy(binary::make_cell(node));
}

// Writes pixels from 0 on, not from the head; an image without pixels is left as is.
void set_data(const cell& image, const cell& value, data_kind kind) {
  const size_t n = count_of(image);
  if (n == 0) return;
  uint32_t* pixels = pixels_of(image);
  if (value.type() == TYPE_BINARY) {
    const size_t length = binary::length_of(value);
    const uint8_t* bytes = binary::head_pointer(value);
    if (kind == argb) {
      // Copies at most 4n bytes; a shorter binary leaves the remaining pixels unchanged.
      std::memcpy(pixels, bytes, std::min(4 * n, length));
    } else if (kind == rgb) {
      // Each pixel keeps its alpha; the zero alpha given to make_pixel adds no bits.
      for (size_t i = 0, m = std::min(n, length / 3); i < m; ++i)
        pixels[i] = (pixels[i] & 0xFF000000) | make_pixel(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0);
    } else {
      // Keeps each pixel's colour and sets A = 255 - T for as many bytes as there are.
      for (size_t i = 0, m = std::min(n, length); i < m; ++i)
        pixels[i] = (pixels[i] & 0x00FFFFFF) | uint32_t{static_cast<uint8_t>(255 - bytes[i])} << 24;
    }
  } else if (value.type() == TYPE_TUPLE || value.type() == TYPE_INTEGER) {
    uint8_t c[4] = {};
    if (value.type() == TYPE_TUPLE) {
      std::memcpy(c, tuple::bytes_of(value), 4);
      // A tuple of three or fewer bytes gets T 0, i.e. opaque.
      if (tuple::length_of(value) <= 3) c[3] = 0;
    } else {
      // An integer supplies the four bytes of its payload2 word in memory order.
      std::memcpy(c, &value.payload2, 4);
    }
    // The fourth byte is T, so A = 255 - T.
    const uint32_t colour = make_pixel(c[0], c[1], c[2], static_cast<uint8_t>(255 - c[3]));
    if (kind == argb) {
      fill(pixels, n, colour);
    } else if (kind == rgb) {
      for (size_t i = 0; i < n; ++i) pixels[i] = (pixels[i] & 0xFF000000) | (colour & 0x00FFFFFF);
    } else {
      // For alpha the first byte is taken as T; e.g. tuple 100.0.0 sets A = 155 on every pixel.
      const uint32_t a = uint32_t{static_cast<uint8_t>(255 - c[0])} << 24;
      for (size_t i = 0; i < n; ++i) pixels[i] = (pixels[i] & 0x00FFFFFF) | a;
    }
  } else {
    invalid_arg(value);
  }
  mark_written(image);
  // Reported as a change of the whole image at the head, with count -1.
  ownership::check(image, words::poke, value, static_cast<int32_t>(clamped_head(image)), -1);
}

// The length guard in starts keeps short input from being read past its end.
int32_t signature_format(const uint8_t* p, size_t length) {
  auto starts = [&](const char* signature, size_t count) {
    return length >= count && std::memcmp(p, signature, count) == 0;
  };
  if (starts("\x89PNG", 4)) return 1;
  if (starts("\xFF\xD8\xFF", 3)) return 3;
  if (starts("BM", 2)) return 0;
  // GIF also needs six bytes, with version digit 7 or 9 followed by a.
  if (starts("GIF8", 4) && length >= 6 && (p[4] == '7' || p[4] == '9') && p[5] == 'a') return 2;
  // Either byte-order marker counts as TIFF.
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return 4;
  return -1;
}

bool known_format_p(const cell& binary) {
  return signature_format(binary::head_pointer(binary), binary::length_of(binary)) >= 0;
}

cell* resize(const cell& image, uint32_t width, uint32_t height) {
  // The result is on the stack from the start, as an empty image of the asked size, and it is the
  // answer for zero sides or a source without pixels.
  cell* result = stack::push_copy(empty_image(width, height));
  if (width == 0 || height == 0 || !image.payload2) return result;
  // Errors name the result cell as their argument.
  check_size(width, height, *result);
  const node_id node = make_node(width, height);
  uint32_t* to = bitmap_of(make_at(node))->pixels;
  const uint32_t* from = pixels_of(image);
  const uint64_t sw = width_of(image), sh = height_of(image);
  for (uint64_t dy = 0; dy < height; ++dy) {
    // Nearest neighbour; e.g. height 4 scaled to 2 takes source rows 0 and 2.
    const uint32_t* row = from + (dy * sh / height) * sw;
    // Columns pick the same way, dx * sw / width.
    for (uint64_t dx = 0; dx < width; ++dx) *to++ = row[dx * sw / width];
  }
  *result = make_at(node);
  return result;
}

// The origin is clamped into the image, then each side to what is left; e.g. width 4, x 3 and
// width 5 copy one column.
cell copy_region(const cell& image, int64_t x, int64_t y, int64_t width, int64_t height) {
  const int64_t w = width_of(image), h = height_of(image);
  x = std::clamp<int64_t>(x, 0, w);
  y = std::clamp<int64_t>(y, 0, h);
  width = std::clamp<int64_t>(width, 0, w - x);
  height = std::clamp<int64_t>(height, 0, h - y);
  if (width == 0 || height == 0 || !image.payload2) return empty_image(0, 0);
  // The source stays on the argument stack while the new bitmap is made.
  cell* source = stack::push_copy(image);
  const node_id node = make_node(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  uint32_t* to = bitmap_of(make_at(node))->pixels;
  // The pixel pointer is read only after make_node.
  const uint32_t* from = pixels_of(*source);
  for (int64_t row = 0; row < height; ++row)
    std::memcpy(to + row * width, from + (y + row) * w + x, static_cast<size_t>(width) * 4);
  // Pops the copy pushed above.
  stack::pop_cells(1);
  return make_at(node);
}

// ---- Handlers -----------------------------------------------------------------------------

cell* make(cell* prototype, cell* spec, int32_t type) {
  // A copy of the spec, since the pushes below may overwrite what spec points at.
  const cell given = *spec;
  // A pair makes an image of that size, white and opaque, as make_image fills it without data.
  if (given.type() == TYPE_PAIR) {
    check_size(pair::x_of(given), pair::y_of(given), given);
    return stack::push_copy(make_image(static_cast<uint32_t>(std::max(pair::x_of(given), 0)),
                                       static_cast<uint32_t>(std::max(pair::y_of(given), 0)), nullptr, nullptr,
                                       nullptr));
  }
  // Any spec other than a pair or a block goes through to.
  if (given.type() != TYPE_BLOCK) return to(prototype, spec, type);
  series_buffer* b = buffer_of(given.payload2);
  // The block is read from its head, clamped to its tail.
  const uint32_t total = b->count(), head = std::min(given.payload1, total);
  const cell* items = b->cells() + head;
  const uint32_t count = total - head;
  // An empty block copies an image prototype and raises for any other prototype.
  if (count == 0) {
    if (prototype->type() == TYPE_IMAGE) return copy(prototype, stack::push_copy(none::value), nullptr, false, nullptr);
    invalid_arg(given);
  }
  // Layout: size pair, then an RGB binary or colour tuple, then an alpha binary.
  cell size = items[0];
  if (size.type() != TYPE_PAIR) invalid_arg(given);
  // Data items are pushed on the argument stack before make_image, which may collect.
  cell* data = count > 1 ? stack::push_copy(items[1]) : nullptr;
  cell* alpha_data = count > 2 ? stack::push_copy(items[2]) : nullptr;
  if (data && data->type() != TYPE_BINARY && data->type() != TYPE_TUPLE) invalid_arg(given);
  if (alpha_data && alpha_data->type() != TYPE_BINARY) invalid_arg(given);
  check_size(pair::x_of(size), pair::y_of(size), given);
  const bool colour = data && data->type() == TYPE_TUPLE;
  const cell made = make_image(static_cast<uint32_t>(std::max(pair::x_of(size), 0)),
                               static_cast<uint32_t>(std::max(pair::y_of(size), 0)), colour ? nullptr : data,
                               alpha_data, colour ? data : nullptr);
  return stack::push_copy(made);
}

cell* to(cell*, cell* spec, int32_t) {
  // An image is copied from its head, as copy does without a part.
  if (spec->type() == TYPE_IMAGE) return copy(spec, stack::push_copy(none::value), nullptr, false, nullptr);
  if (spec->type() == TYPE_OBJECT && face_p_hook && capture_hook && face_p_hook(*spec)) {
    cell* result = stack::push_copy(none::value);
    // The capture result is used only when it succeeded and gave an image.
    if (capture_hook(*spec, *result) && result->type() == TYPE_IMAGE) return result;
  }
  fire(error_id::script_bad_to_arg, scalar_support::datatype_of(TYPE_IMAGE), *spec);
}

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  // Form writes the same text as mold, with default options and the given part.
  return mold_image(*value, *buffer, {.part = part}, limit);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return mold_image(*value, *buffer, options, limit);
}

// Integer and pair elements pick or poke a pixel; size is read-only; argb, rgb and alpha read or
// write pixel data.
cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t, path_step_options) {
  const cell image = *parent;
  if (element->type() == TYPE_INTEGER || element->type() == TYPE_PAIR) {
    if (!value) return pick_at(image, *element);
    poke_at(image, *element, *value);
    return value;
  }
  const path_word field = path_word_of(*element);
  // Setting size raises invalid-path, as does any other word.
  if (field == other_word || (field == size_field && value))
    fire(error_id::script_invalid_path, scalar_support::path_or_none(path), *element);
  if (field == size_field)
    return pair::push(static_cast<int32_t>(width_of(image)), static_cast<int32_t>(height_of(image)));
  const data_kind kind = field == argb_field ? argb : field == rgb_field ? rgb : alpha;
  if (!value) return extract_data(image, kind);
  set_data(image, *value, kind);
  return value;
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != TYPE_IMAGE) return actions::not_comparable;
  const cell& a = *value1;
  const cell& b = *value2;
  // The same node and head make the two images the same and equal.
  if (a.payload2 == b.payload2 && a.payload1 == b.payload1) {
    if (op == actions::op::same) return 0;
    // The equality operators, numbered up to strict_equal, answer equal here.
    if (op <= actions::op::strict_equal) return 0;
  }
  // Same holds only for the identical node and head checked above.
  if (op == actions::op::same) return -1;
  const bool ordered = op <= actions::op::strict_equal || op == actions::op::sort || op == actions::op::case_sort ||
                       op == actions::op::find;
  if (!ordered) return actions::not_comparable;
  const uint32_t na = count_of(a), nb = count_of(b);
  // Counts decide first; e.g. a 2x2 image is greater than a 1x3 one, 4 > 3, while 2x2 and 4x1 go
  // on to the bytes.
  if (na != nb) return na < nb ? -1 : 1;
  // Images without a node and of equal count compare equal.
  if (na == 0 || !a.payload2 || !b.payload2) return 0;
  // Compares raw pixel words from pixel 0, whatever the heads.
  const int d = std::memcmp(pixels_of(a), pixels_of(b), size_t{na} * 4);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

cell* at() {
  cell* image = stack::argument(0);
  // A base 1 index from the head, clipped to the tail.
  image->payload1 = index_of(*image, *stack::argument(1), 1, nullptr);
  return image;
}

cell* change(cell* series, cell* value, int32_t part, bool, int32_t dup) {
  // Only a single change with no part or dup is handled.
  if (dup >= 2 || part >= 0) not_done();
  cell target = *series;
  const cell source = *value;
  if (source.type() == TYPE_TUPLE) {
    // Index 1 is the head pixel; the head then moves one step, stopping at the tail.
    poke_at(target, scalar::integer(1), source);
    series->payload1 = std::min(clamped_head(target) + 1, count_of(target));
    return series;
  }
  if (source.type() != TYPE_IMAGE) fire(error_id::script_invalid_type, scalar_support::datatype_of(source.type()));
  // A head at the tail leaves the image and the head as they were.
  if (clamped_head(target) >= count_of(target)) return series;
  // When ownership applies, the changed notice after the paste reports the head the paste set.
  const bool owned = ownership::check(target, words::change, source, static_cast<int32_t>(clamped_head(target)), -1);
  paste(target, source);
  if (owned) ownership::check(target, words::changed, source, static_cast<int32_t>(clamped_head(*series)), -1);
  series->payload1 = target.payload1;
  return series;
}

cell* copy(cell* value, cell* result, cell* part, bool, cell*) {
  const cell image = *value;
  const uint32_t w = width_of(image), h = height_of(image);
  // An image with a zero side or no node copies as a 0x0 empty image.
  if (w == 0 || h == 0 || !image.payload2) {
    *result = empty_image(0, 0);
    return result;
  }
  const uint32_t index = clamped_head(image);
  if (!part) {
    *result = region(image, index % w, index / w, w - index % w, static_cast<int64_t>(h) - index / w);
    return result;
  }
  const cell limit = *part;
  if (limit.type() == TYPE_INTEGER) not_done();
  if (limit.type() == TYPE_PAIR) {
    *result = copy_pair_part(image, limit);
    return result;
  }
  // An image part must share this image's node.
  if (limit.type() != TYPE_IMAGE || limit.payload2 != image.payload2) series::invalid_refine_arg("part", limit);
  *result = copy_between(image, limit);
  return result;
}

int32_t length_p(cell* series) { return static_cast<int32_t>(count_of(*series)); }

cell* next() {
  cell* image = stack::argument(0);
  // Moves one step unless at the tail.
  if (int64_t{image->payload1} + 1 <= count_of(*image)) image->payload1 += 1;
  return image;
}

cell* pick(cell* series, int32_t index, cell* index_cell) {
  return pick_at(*series, index_cell ? *index_cell : scalar::integer(index));
}

cell* poke(cell* series, int32_t index, cell* value, cell* index_cell) {
  poke_at(*series, index_cell ? *index_cell : scalar::integer(index), *value);
  return value;
}

cell* skip() {
  cell* image = stack::argument(0);
  // A base 0 offset from the head, clipped to 0..n.
  image->payload1 = index_of(*image, *stack::argument(1), 0, nullptr);
  return image;
}

cell* tail() {
  cell* image = stack::argument(0);
  // The head becomes the pixel count.
  image->payload1 = count_of(*image);
  return image;
}

cell* tail_p() {
  cell* image = stack::argument(0);
  // A head at or past the pixel count counts as the tail.
  return stack::set_last(logic::value_of(image->payload1 >= count_of(*image)));
}

void init() {
  datatype::register_type(TYPE_IMAGE, datatype::actions_row{
      .make = &make, .random = unsupported, .reflect = unsupported, .to = &to, .form = &form, .mold = &mold,
      .eval_path = &eval_path, .compare = &compare,
      .at = &at, .change = &change, .clear = unsupported, .copy = &copy, .length_p = &length_p, .move = unsupported,
      .next = &next,
      .pick = &pick, .poke = &poke, .remove = unsupported, .reverse = unsupported, .skip = &skip, .tail = &tail,
      .tail_p = &tail_p, .take = unsupported});
  // Looked up again on each init, so a new registry gets its own type number.
  image_type = registered_type();
  // The marker is set on each init.
  collector::set_image_marker(&mark);
  // The static flag registers the sweep hook once per process, however often init runs.
  static bool swept = false;
  if (!swept) collector::register_sweep(&keep_marked_records);
  swept = true;
}

}  // namespace tav::image
