// Colours of the cell screen: the xterm palette, RGB to palette, and the SGR bytes of a
// frame.
#include <array>
#include <charconv>

#include "datatypes/tuple.hpp"
#include "datatypes/types.hpp"
#include "view/backends/terminal/screen.hpp"
#include "view/backends/terminal/term_io.hpp"

namespace tav::tui {
namespace {

// The six channel levels of the 6×6×6 colour cube that fills palette indexes 16 to 231.
constexpr uint8_t cube_levels[6] = {0, 95, 135, 175, 215, 255};
// The RGB of palette indexes 0 to 15, the only candidates when an entry's nearest16 is chosen.
constexpr uint8_t basic16[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                    {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// Squared distance: it is only ever compared, so no root is taken. For (0,0,0) against (128,0,0)
// it is 128² = 16384.
constexpr int distance(int r, int g, int b, const palette_entry& entry) {
  const int dr = r - entry.r, dg = g - entry.g, db = b - entry.b;
  return dr * dr + dg * dg + db * db;
}

// Fills the 256 xterm entries, then gives each one its nearest basic colour for terminals that
// show only sixteen. Entries 0 to 15 find themselves, unless an earlier basic entry has the same
// RGB.
constexpr std::array<palette_entry, 256> build_palette() {
  std::array<palette_entry, 256> table{};
  for (int i = 0; i < 16; ++i) table[i] = {0, basic16[i][0], basic16[i][1], basic16[i][2]};
  // The cube index splits into base-6 digits for red, green and blue. For i = 110: 110 / 36 = 3
  // gives 175, 110 / 6 % 6 = 0 gives 0, and 110 % 6 = 2 gives 135, so table[126] is (175, 0, 135).
  for (int i = 0; i < 216; ++i)
    table[16 + i] = {0, cube_levels[i / 36], cube_levels[i / 6 % 6], cube_levels[i % 6]};
  for (int i = 0; i < 24; ++i) {
    // A grey ramp from 8 to 238 in steps of 10; i = 23 gives 238.
    const auto grey = static_cast<uint8_t>(8 + 10 * i);
    table[232 + i] = {0, grey, grey, grey};
  }
  for (auto& entry : table) {
    int best = 0;
    // The strict < keeps the lowest index among equally near entries.
    for (int i = 1; i < 16; ++i)
      if (distance(entry.r, entry.g, entry.b, table[i]) < distance(entry.r, entry.g, entry.b, table[best])) best = i;
    entry.nearest16 = static_cast<uint8_t>(best);
  }
  return table;
}

// Channel to cube digit, cut at the midpoints between levels. 0 to 47 gives 0 and 48 to 114 gives
// 1; above that, (c - 35) / 40 gives 2 to 5. For c = 200: 165 / 40 = 4, the level 215.
int cube_level(int c) { return c < 48 ? 0 : c <= 114 ? 1 : (c - 35) / 40; }

// The (background, foreground) parameters of the 16-colour slots.
constexpr std::string_view slot_parameters[18][2] = {
    {"40", "30"},   {"41", "31"},   {"42", "32"},   {"43", "33"},   {"44", "34"},   {"45", "35"},
    {"46", "36"},   {"47", "37"},   {"0", "0"},     {"49", "39"},   {"100", "90"},  {"101", "91"},
    {"102", "92"},  {"103", "93"},  {"104", "94"},  {"105", "95"},  {"106", "96"},  {"107", "97"}};

// A uint32_t has at most 10 decimal digits, so the 12-byte buffer always holds it.
void append_number(std::string& out, uint32_t n) {
  char digits[12];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// UTF-8 in 1 to 4 bytes, chosen by range. U+2500 gives E2 94 80.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Only the low 3 bits of cp >> 18 fit the four-byte lead.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18 & 0x07)));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

struct attr_code {
  uint32_t bit;
  std::string_view on;
  std::string_view off;
};
// Dim and bold share the off code 22. Dim comes first, so when dim goes off as bold comes on, the
// 22 is written before the 1.
constexpr attr_code attr_codes[] = {
    {attr::dim, "\033[2m", "\033[22m"},    {attr::reverse, "\033[7m", "\033[27m"},
    {attr::bold, "\033[1m", "\033[22m"},   {attr::italic, "\033[3m", "\033[23m"},
    {attr::strike, "\033[9m", "\033[29m"}, {attr::underline, "\033[4m", "\033[24m"},
};

// Writes nothing for a count of 0 or less, because a terminal reads a 0 count as a move of one.
void append_cursor_move(std::string& out, int n, char final) {
  if (n <= 0) return;
  out += "\033[";
  append_number(out, static_cast<uint32_t>(n));
  out.push_back(final);
}

}  // namespace

// Built once, before any frame, and read by rgb_to_256 and through nearest16.
const std::array<palette_entry, 256> tui_palette = build_palette();

// Channels are packed red in the low byte, then green, then blue, with the top byte set apart. A
// top byte of 255, which color_of_tuple gives for any non-tuple, maps to plain 0, the value a
// zeroed cell holds.
uint32_t rgb_to_256(uint32_t color) {
  if (color >> 24 == 255) return 0;
  const int r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
  // For (200, 100, 30) the digits are 4, 1 and 0, which give 16 + 144 + 6 + 0 = 166.
  const int cube = 16 + 36 * cube_level(r) + 6 * cube_level(g) + cube_level(b);
  // The grey ramp step nearest the channel average. For an average of 100 that is 232 + 97 / 10 =
  // 241, the grey 98. From 239 up the index is held at 255, since 248 would otherwise give 256.
  const int average = (r + g + b) / 3;
  // C's division truncates toward zero: below 3 this is 232 too.
  const int grey = average >= 239 ? 255 : 232 + (average - 3) / 10;
  // Ties go to the grey. For (128,128,128) the cube gives 102, (135,135,135), at a distance of
  // 147, while grey 244 is exactly 128 at a distance of 0.
  const bool cube_nearer = distance(r, g, b, tui_palette[cube]) < distance(r, g, b, tui_palette[grey]);
  return make_color(color_kind::indexed, static_cast<uint32_t>(cube_nearer ? cube : grey));
}

// Byte 0 goes to the low byte, as rgb_to_256 expects. A tuple shorter than four bytes gets a top
// byte of 0.
uint32_t color_of_tuple(const cell& tuple) {
  if (tuple.type() != TYPE_TUPLE) return 0xFF000000;
  const uint8_t* bytes = tuple::bytes_of(tuple);
  const uint32_t alpha = tuple::length_of(tuple) >= 4 ? bytes[3] : 0;
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | alpha << 24;
}

// One SGR sequence for a colour, whose kind is in the top byte. For true_rgb with value 0xFF8000
// the foreground is ESC[38;2;255;128;0m. Unknown kinds, and slot values of 18 or more, write
// parameter 0.
void emit_color(std::string& out, uint32_t color, bool foreground) {
  const uint32_t value = color & 0xFFFFFF;
  out += "\033[";
  switch (color >> 24) {
    case color_kind::default_color:
      out += foreground ? "39" : "49";
      break;
    case color_kind::slot16:
      out += value < 18 ? slot_parameters[value][foreground ? 1 : 0] : "0";
      break;
    case color_kind::indexed:
      out += foreground ? "38;5;" : "48;5;";
      append_number(out, value & 0xFF);
      break;
    case color_kind::true_rgb:
      out += foreground ? "38;2;" : "48;2;";
      append_number(out, value >> 16);
      out.push_back(';');
      append_number(out, value >> 8 & 0xFF);
      out.push_back(';');
      append_number(out, value & 0xFF);
      break;
    default:
      out += "0";
  }
  out.push_back('m');
}

// Writes only what differs from `previous`; the XOR picks out the attribute bits that changed.
// Bits without an attr_codes entry, such as blink, hidden, continuation and masked, are never
// written. Colours are compared as whole words.
void emit_cell_style(std::string& out, const tui_cell& previous, const tui_cell& next) {
  const uint32_t changed = previous.attr ^ next.attr;
  for (const attr_code& code : attr_codes)
    if (changed & code.bit) out += next.attr & code.bit ? code.on : code.off;
  if (previous.fg != next.fg) emit_color(out, next.fg, true);
  if (previous.bg != next.bg) emit_color(out, next.bg, false);
}

// Builds the whole frame in screen().output and writes it with one call. The reserve of 16 bytes a
// cell plus 64 is only an estimate: the string grows past it if needed.
void flush_screen() {
  const int width = screen().width;
  const int height = screen().height;
  if (width <= 0 || height <= 0) return;
  std::string& out = screen().output;
  out.clear();
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 16 + 64);
  // In fullscreen mode the frame overwrites from the home position. Inline, it returns to column
  // 0, climbs the lines_up rows to the previous frame's top, and erases from there down.
  if (screen().fullscreen) {
    out += "\033[H";
  } else {
    out.push_back('\r');
    append_cursor_move(out, screen().lines_up, 'A');
    out += "\033[0J";
  }
  // A zeroed style, matching the reset the previous frame ended with.
  tui_cell style{};
  const tui_cell* row = screen().cells.data();
  for (int y = 0; y < height; ++y, row += width) {
    for (int x = 0; x < width; ++x) {
      const tui_cell& cell = row[x];
      // Continuation cells write nothing and leave the tracked style unchanged.
      if (cell.attr & attr::continuation) continue;
      emit_cell_style(out, style, cell);
      style = cell;
      // Masked cells, set for password fields, show '*' in place of their code point.
      if (cell.attr & attr::masked)
        out.push_back('*');
      else
        append_utf8(out, cell.cp ? cell.cp : ' ');
    }
    // Default background before each line break, so a line scrolled in by the newline is not
    // filled with the row's last background. Setting style.bg to 0 keeps the tracked style in
    // step, so the next row writes its own background again.
    if (y + 1 < height) {
      style.bg = 0;
      out += "\033[49m\r\n";
    }
  }
  // Ends on a zeroed cell's style, which the next frame starts from.
  emit_cell_style(out, style, tui_cell{});
  const widget* focused = widget_of(screen().focus);
  // A caret on a row the terminal has no room for stays off the screen: the cursor rests on the
  // last row drawn, where the next frame expects it.
  if (focused && focused->flags & widget_flag::text_entry && screen().caret_row >= 0 && screen().caret_row < height &&
      screen().caret_column >= 0) {
    out.push_back('\r');
    // From the last row the cursor climbs to the caret row, then moves right. Height 10, caret row
    // 3 and column 5 give 6 up and 5 right. lines_up then records how far the next frame must
    // climb.
    append_cursor_move(out, height - (screen().caret_row + 1), 'A');
    append_cursor_move(out, screen().caret_column, 'C');
    screen().lines_up = screen().caret_row;
  } else {
    // Without a caret the cursor rests on the last row, height - 1 rows below the frame's top.
    screen().lines_up = height - 1;
  }
  write_out(out);
  out.clear();
  screen().drawn = true;
  screen().redraw = false;
}

}  // namespace tav::tui
