// Drawing into the cell grid: filling, the layout of text and styled cells with clipping,
// wrapping and wide characters, the SGR escapes a face's text may carry, and faces.
#include <algorithm>
#include <string>

#include "console/char_width.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/memory.hpp"
#include "view/backends/terminal/draw.hpp"
#include "view/backends/terminal/face_access.hpp"
#include "view/backends/terminal/screen.hpp"

namespace tav::tui {
namespace {

// These bits are used both as draw flags and as cell attributes: flags & added_attributes is ORed
// into every stored cell, and render_face_text sets attr::dim in its draw flags.
constexpr uint32_t added_attributes = attr::dim | attr::reverse | attr::masked;
constexpr char32_t escape = 0x1B;

// The words a face is read with, interned on first use.
struct face_words {
  uint32_t color, font, para, text, options, hint, align, v_align, wrap, center, right, middle, bottom;
};

const face_words& words() {
  // The static local is initialised once, on the first call, and later calls reuse the resolved
  // symbols.
  static const face_words ids = [] {
    auto id = [](const char* name) { return symbol::resolve(symbol::make(name)); };
    return face_words{id("color"),   id("font"),  id("para"),   id("text"),   id("options"),
                      id("hint"),    id("align"), id("v-align"), id("wrap?"), id("center"),
                      id("right"),   id("middle"), id("bottom")};
  }();
  return ids;
}

bool object_p(const cell& value) { return value.type() == TYPE_OBJECT; }

// A null value answers false, so a missing facet can be passed straight in.
bool word_is_p(const cell* value, uint32_t symbol) {
  return value && any_word_p(value->type()) && symbol::resolve(word::symbol_of(*value)) == symbol;
}

// The characters of a string from its head.
void read_text(const cell& string, std::u32string& out) {
  // out is cleared first, so a reused buffer holds only this string. Characters are read from the
  // string's position to the buffer's end, unit bytes each.
  out.clear();
  series_buffer* buffer = series::buffer(string);
  const uint32_t unit = buffer->unit();
  const uint32_t count = buffer->count();
  const uint8_t* head = buffer->head();
  for (uint32_t i = series::position_of(string); i < count; ++i) out.push_back(string::get_char(head + i * unit, unit));
}

bool text_p(const cell* value) { return value && series::any_string_p(value->type()); }

// The string after the key `hint` in an options block, or null.
const cell* hint_of(const cell& face) {
  const cell* options = facet(face, words().options);
  if (!options || options->type() != TYPE_BLOCK) return nullptr;
  series_buffer* buffer = series::buffer(*options);
  const cell* values = buffer->cells();
  // Cells are read as key/value: the loop stops one cell before the end, so a key in the last cell
  // is never paired with a value. The first hint with a string after it wins.
  for (uint32_t i = series::position_of(*options); i + 1 < buffer->count(); ++i)
    if (word_is_p(&values[i], words().hint) && text_p(&values[i + 1])) return &values[i + 1];
  return nullptr;
}

// No bounds are checked; callers pass positions inside the screen.
void put_cell(int x, int y, uint32_t cp, uint32_t bg, uint32_t fg, uint32_t attributes) {
  screen().cells[static_cast<size_t>(y) * static_cast<size_t>(screen().width) + static_cast<size_t>(x)] =
      tui_cell{cp, bg, fg, attributes};
}

// One character of a layout: where it goes and whether it is drawn.
struct layout {
  // x is the left margin that line_feed returns to, column and row are the next free position, and
  // skipping drops characters until the next line feed.
  const clip_rect& clip;
  int x;
  bool wrap;
  int column;
  int row;
  bool skipping = false;  // past the right edge, until the next line feed

  void line_feed() {
    ++row;
    column = x;
    skipping = false;
  }

  // Answers whether a character of `width` cells is stored, and where; moves past it.
  bool place(int width, int& at_column, int& at_row) {
    // When wrapping, a character that would pass clip.x2 moves to a new line. This only happens
    // when the line already holds something, so a character wider than the clip is still placed on
    // its own line.
    if (wrap && column + width > clip.x2 && column > x) line_feed();
    at_column = column;
    at_row = row;
    // A character is stored only when all of its cells fit inside the clip. A wide character cut
    // by an edge is not drawn, but the column still moves past it.
    const bool inside = row >= clip.y1 && row < clip.y2 && at_column >= clip.x1 && at_column + width <= clip.x2;
    column += width;
    // A full line wraps only when another character comes: a line feed right after it does
    // not leave an empty line.
    if (column >= clip.x2 && !wrap) skipping = true;
    return inside;
  }

  // Callers stop once the row passes the bottom of the clip.
  bool done() const { return row >= clip.y2; }
};

void store(int x, int y, int width, uint32_t cp, uint32_t bg, uint32_t fg, uint32_t attributes) {
  put_cell(x, y, cp, bg, fg, attributes);
  // A character of width 2 at x keeps its code point at x; x + 1 gets code point 0 and the
  // continuation bit.
  for (int i = 1; i < width; ++i) put_cell(x + i, y, 0, bg, fg, attributes | attr::continuation);
}

// The width the layout gives a character; characters of no width are not stored.
int width_of(uint32_t cp) { return terminal::char_width(cp); }

int widget_width(const widget& record) { return static_cast<int>(record.x2 - record.x1); }
int widget_height(const widget& record) { return static_cast<int>(record.y2 - record.y1); }

// The position of a widget on the screen: its origin and those of its ancestors.
void screen_position(widget_id id, float& x, float& y) {
  x = 0;
  y = 0;
  // Origins are added up the parent chain until widget_of returns null.
  for (widget* record = widget_of(id); record; record = widget_of(record->parent)) {
    x += record->x1;
    y += record->y1;
  }
}

}  // namespace

void fill_cells(int x, int y, int w, int h, uint32_t bg) {
  // The rectangle is clamped to the screen, so negative or oversized values only fill the visible
  // part. Only the character and the background change; foreground and attributes stay.
  const int x2 = std::min(x + w, screen().width), y2 = std::min(y + h, screen().height);
  for (int row = std::max(y, 0); row < y2; ++row)
    for (int column = std::max(x, 0); column < x2; ++column) {
      tui_cell& cell = screen().cells[static_cast<size_t>(row) * static_cast<size_t>(screen().width) + static_cast<size_t>(column)];
      cell.cp = ' ';
      cell.bg = bg;
    }
}

void apply_sgr(int parameter, text_style& style) {
  // The table is indexed by SGR code, so 1 sets bold and 21 clears it. Codes 6 and 26 map to 0 and
  // do nothing.
  static constexpr uint32_t attribute_of[10] = {0,         attr::bold, attr::dim,    attr::italic, attr::underline,
                                                attr::blink, 0,        attr::reverse, attr::hidden, attr::strike};
  // 0 resets the whole style, colours included.
  if (parameter == 0) {
    style = text_style{};
  } else if (parameter >= 1 && parameter <= 9) {
    style.attr |= attribute_of[parameter];
  } else if (parameter >= 21 && parameter <= 29) {
    style.attr &= ~attribute_of[parameter - 20];
  } else if ((parameter >= 30 && parameter <= 37) || parameter == 39) {
    // 39 and 49 fall into these branches and give slot 9. Bright codes 90 to 97 and 100 to 107
    // give slots 10 to 17: for example, 91 sets the foreground to slot 11.
    style.fg = make_color(color_kind::slot16, static_cast<uint32_t>(parameter - 30));
  } else if ((parameter >= 40 && parameter <= 47) || parameter == 49) {
    style.bg = make_color(color_kind::slot16, static_cast<uint32_t>(parameter - 40));
  } else if (parameter >= 90 && parameter <= 97) {
    style.fg = make_color(color_kind::slot16, static_cast<uint32_t>(parameter - 80));
  } else if (parameter >= 100 && parameter <= 107) {
    style.bg = make_color(color_kind::slot16, static_cast<uint32_t>(parameter - 90));
  }
}

// at points at the escape, and the answer is the index just past the sequence. An escape not
// followed by '[' drops only the escape itself.
size_t parse_ansi_text(std::u32string_view text, size_t at, text_style& style) {
  size_t i = at + 1;
  if (i >= text.size() || text[i] != U'[') return i;
  ++i;
  int parameters[3];
  int count = 0;
  bool digits = false;
  int value = 0;
  for (; i < text.size(); ++i) {
    const char32_t ch = text[i];
    if (ch >= U'0' && ch <= U'9') {
      // Values are capped at 100000, so a long run of digits cannot overflow.
      value = std::min(value * 10 + static_cast<int>(ch - U'0'), 100000);
      digits = true;
      continue;
    }
    if (ch != U';') break;
    if (count == 3) count = 0;  // a fourth parameter starts the list over
    parameters[count++] = value;
    value = 0;
    digits = false;
  }
  if (digits || count > 0) {
    if (count == 3) count = 0;
    parameters[count++] = value;
  }
  // A sequence cut off by the end of the text consumes the rest of it.
  if (i >= text.size()) return i;
  // Any final character other than 'm' is skipped without changing the style.
  if (text[i] == U'm') {
    // 38;5;n and 48;5;n set an indexed colour: for example, ESC[38;5;208m sets the foreground to
    // index 208.
    if (count == 3 && parameters[1] == 5 && (parameters[0] == 38 || parameters[0] == 48)) {
      const uint32_t color = make_color(color_kind::indexed, static_cast<uint32_t>(parameters[2] & 0xFF));
      (parameters[0] == 38 ? style.fg : style.bg) = color;
    } else if (count == 0) {
      apply_sgr(0, style);  // ESC [ m is a reset, as on every terminal
    } else {
      for (int p = 0; p < count; ++p) apply_sgr(parameters[p], style);
    }
  }
  return i + 1;
}

// style is a copy, so SGR changes last only for this call.
void render_text(std::u32string_view text, int x, int y, const clip_rect& clip, text_style style, uint32_t flags) {
  if (clip.empty_p()) return;
  const uint32_t added = flags & added_attributes;
  const bool sgr = flags & draw_flag::sgr;
  const bool keep = flags & draw_flag::keep_background;
  layout at{clip, x, (flags & draw_flag::wrap) != 0, x, y};
  for (size_t i = 0; i < text.size() && !at.done(); ++i) {
    const char32_t ch = text[i];
    // Line feeds and escapes are handled before the skipping test, so a colour change past the
    // right edge still applies to the next line.
    if (ch == U'\n') {
      at.line_feed();
      continue;
    }
    if (sgr && ch == escape) {
      // One is subtracted because the loop adds one.
      i = parse_ansi_text(text, i, style) - 1;
      continue;
    }
    if (at.skipping) continue;
    const int width = width_of(ch);
    if (width <= 0) continue;
    int column = 0, row = 0;
    if (!at.place(width, column, row)) continue;
    // With keep_background and no background in the style, the cell keeps the background already
    // on the screen.
    const uint32_t bg = keep && !style.bg ? screen().cells[static_cast<size_t>(row) * static_cast<size_t>(screen().width) +
                                                        static_cast<size_t>(column)].bg
                                          : style.bg;
    store(column, row, width, ch, bg, style.fg, style.attr | added);
  }
}

// Stored cells carry their own colours and attributes, and no SGR escapes are read. A cell with
// code point 0 is measured as a space.
void render_text(std::span<const tui_cell> cells, int x, int y, const clip_rect& clip, uint32_t flags) {
  if (clip.empty_p()) return;
  const uint32_t added = flags & added_attributes;
  layout at{clip, x, (flags & draw_flag::wrap) != 0, x, y};
  for (const tui_cell& cell : cells) {
    if (at.done()) break;
    if (cell.cp == U'\n') {
      at.line_feed();
      continue;
    }
    if (at.skipping) continue;
    const int width = width_of(cell.cp ? cell.cp : U' ');
    if (width <= 0) continue;
    int column = 0, row = 0;
    if (at.place(width, column, row))
      store(column, row, width, cell.cp, cell.bg, cell.fg, (cell.attr & ~attr::continuation) | added);
  }
}

// lines is 0 for empty text and otherwise 1 plus every line feed and wrap. columns is the widest
// line, capped at width when wrapping: "abcde" wrapped at 3 gives 3 columns by 2 lines.
void measure_text(std::u32string_view text, int width, uint32_t flags, int& columns, int& lines) {
  const bool sgr = flags & draw_flag::sgr;
  const bool wrap = flags & draw_flag::wrap;
  text_style ignored;
  columns = 0;
  lines = text.empty() ? 0 : 1;
  int column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = text[i];
    if (ch == U'\n') {
      ++lines;
      column = 0;
      continue;
    }
    if (sgr && ch == escape) {
      i = parse_ansi_text(text, i, ignored) - 1;
      continue;
    }
    const int w = std::max(width_of(ch), 0);
    // Wrapping happens only when the line already has something on it, matching layout::place.
    if (wrap && column > 0 && column + w > width) {
      ++lines;
      column = 0;
    }
    column += w;
    columns = std::max(columns, wrap ? std::min(column, width) : column);
  }
}

// Missing facets add no flag, since word_is_p accepts null; wrap? counts only when it is a logic
// value that is true.
uint32_t text_align_flags(const cell& para) {
  const face_words& id = words();
  uint32_t flags = 0;
  const cell* align = facet(para, id.align);
  if (word_is_p(align, id.center)) flags |= draw_flag::align_center;
  if (word_is_p(align, id.right)) flags |= draw_flag::align_right;
  const cell* v_align = facet(para, id.v_align);
  if (word_is_p(v_align, id.middle)) flags |= draw_flag::align_middle;
  if (word_is_p(v_align, id.bottom)) flags |= draw_flag::align_bottom;
  const cell* wrap = facet(para, id.wrap);
  if (wrap && wrap->type() == TYPE_LOGIC && logic::get(*wrap)) flags |= draw_flag::wrap;
  return flags;
}

// A widget that is not found gives an empty rectangle. Otherwise the widget's rectangle at x, y is
// cut by its parent's screen rectangle, but only when that parent has a parent of its own. It is
// then clamped to the screen.
clip_rect clip_to_parents(int x, int y, widget_id id) {
  const widget* record = widget_of(id);
  if (!record) return clip_rect{0, 0, 0, 0};
  clip_rect clip{x, y, x + widget_width(*record), y + widget_height(*record)};
  const widget* parent = widget_of(record->parent);
  if (parent && parent->parent) {
    float px = 0, py = 0;
    screen_position(record->parent, px, py);
    clip.x1 = std::max(clip.x1, static_cast<int>(px));
    clip.y1 = std::max(clip.y1, static_cast<int>(py));
    clip.x2 = std::min(clip.x2, static_cast<int>(px) + widget_width(*parent));
    clip.y2 = std::min(clip.y2, static_cast<int>(py) + widget_height(*parent));
  }
  clip.x1 = std::max(clip.x1, 0);
  clip.y1 = std::max(clip.y1, 0);
  clip.x2 = std::min(clip.x2, screen().width);
  clip.y2 = std::min(clip.y2, screen().height);
  return clip;
}

namespace {

// The face's `text`, or its hint dimmed when it has no text, placed by the alignment.
void render_face_text(int x, int y, const widget& record, const clip_rect& clip, text_style style, uint32_t alignment,
                      uint32_t flags) {
  const face_words& names = words();
  const cell face = record.face;
  const int w = widget_width(record), h = widget_height(record);
  // The static buffer keeps its allocation between calls.
  static std::u32string text;
  uint32_t text_flags = flags | (alignment & draw_flag::wrap);
  const cell* shown = facet(face, names.text);
  if (text_p(shown)) read_text(*shown, text);
  // Empty or missing text falls back to the hint, drawn dim. With neither, nothing is drawn.
  if (!text_p(shown) || text.empty()) {
    shown = hint_of(face);
    if (!shown) return;
    read_text(*shown, text);
    text_flags |= attr::dim;
  }
  int columns = 0, lines = 0;
  measure_text(text, w, text_flags, columns, lines);
  int dx = 0, dy = 0;
  // Offsets apply only when the text is smaller than the widget. For example, width 10 with 4
  // columns centred gives dx = 3, and right-aligned gives 6.
  if (columns < w) dx = alignment & draw_flag::align_center ? (w - columns) / 2 : alignment & draw_flag::align_right ? w - columns : 0;
  if (lines < h) dy = alignment & draw_flag::align_middle ? (h - lines) / 2 : alignment & draw_flag::align_bottom ? h - lines : 0;
  render_text(text, x + dx, y + dy, clip, style, text_flags);
}

}  // namespace

// Layers are drawn in order, each over the last: the face colour fill, the stored cell rows, the
// ui text, the face text unless no_text is set, and then draw_face.
void render_face(int x, int y, widget_id id, uint32_t flags) {
  const widget* record = widget_of(id);
  if (!record) return;
  const face_words& names = words();
  const cell face = record->face;
  text_style style;
  // A tuple colour facet gives the background, and a tuple colour in an object font gives the
  // foreground.
  if (const cell* color = facet(face, names.color); color && color->type() == TYPE_TUPLE)
    style.bg = rgb_to_256(color_of_tuple(*color));
  const cell* font = facet(face, names.font);
  if (font && object_p(*font))
    if (const cell* color = facet(*font, names.color); color && color->type() == TYPE_TUPLE)
      style.fg = rgb_to_256(color_of_tuple(*color));
  const cell* para = facet(face, names.para);
  const uint32_t alignment = para ? text_align_flags(*para) : 0;

  const clip_rect clip = clip_to_parents(x, y, id);
  if (clip.empty_p()) return;
  fill_cells(clip.x1, clip.y1, clip.x2 - clip.x1, clip.y2 - clip.y1, style.bg);

  const int w = widget_width(*record);
  if (!record->cells.empty() && w > 0) {
    const std::span<const tui_cell> cells(record->cells);
    // Stored cells are drawn w per row, each row starting at x; the last row may be shorter.
    for (size_t row = 0; row * static_cast<size_t>(w) < cells.size(); ++row)
      render_text(cells.subspan(row * static_cast<size_t>(w), std::min(cells.size() - row * static_cast<size_t>(w), static_cast<size_t>(w))),
                  x, y + static_cast<int>(row), clip, flags);
  }
  static std::u32string text;
  if (text_p(&record->ui)) {
    read_text(record->ui, text);
    render_text(text, x, y, clip, style, flags);
  }
  if (!(flags & draw_flag::no_text)) render_face_text(x, y, *record, clip, style, alignment, flags);
  draw_face(x, y, id, clip, flags);
}

}  // namespace tav::tui
