// The Draw dialect on cells: one recursive walker over a commands block, with the shape
// sub-dialect, the pen and font state, the dialect's errors and the entries that run it.
#include "view/backends/terminal/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "boot/system_object.hpp"
#include "datatypes/context.hpp"
#include "datatypes/float.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/cell_helpers.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/throw.hpp"
#include "view/backends/terminal/draw_cells.hpp"
#include "view/backends/terminal/face_access.hpp"

namespace tav::tui {
namespace {
using series::tail_of;

// ---- The dialect's words --------------------------------------------------------------------

#define TAV_DRAW_WORDS(X)                                                                       \
  X(line, "line") X(line_width, "line-width") X(box, "box") X(triangle, "triangle") X(pen, "pen") \
  X(fill_pen, "fill-pen") X(polygon, "polygon") X(circle, "circle") X(anti_alias, "anti-alias")   \
  X(font, "font") X(text, "text") X(ellipse, "ellipse") X(arc, "arc") X(curve, "curve")           \
  X(spline, "spline") X(line_join, "line-join") X(line_cap, "line-cap")                           \
  X(line_pattern, "line-pattern") X(matrix, "matrix") X(invert_matrix, "invert-matrix")           \
  X(reset_matrix, "reset-matrix") X(push, "push") X(clip, "clip") X(crop, "crop")                 \
  X(replace, "replace") X(intersect, "intersect") X(union_, "union") X(xor_, "xor")               \
  X(exclude, "exclude") X(rotate, "rotate") X(scale, "scale") X(translate, "translate")           \
  X(skew, "skew") X(transform, "transform") X(shape, "shape") X(curv, "curv") X(hline, "hline")   \
  X(vline, "vline") X(move, "move") X(qcurv, "qcurv") X(qcurve, "qcurve") X(sweep, "sweep")       \
  X(large, "large") X(close, "close") X(off, "off") X(closed, "closed") X(border, "border")        \
  X(repeat, "repeat") X(reflect, "reflect") X(linear, "linear") X(radial, "radial")               \
  X(diamond, "diamond") X(pattern, "pattern") X(bitmap, "bitmap") X(pad, "pad") X(tile, "tile")   \
  X(flip_x, "flip-x") X(flip_y, "flip-y") X(flip_xy, "flip-xy") X(clamp, "clamp")                 \
  X(shadow, "shadow") X(inset, "inset") X(image, "image") X(color, "color") X(draw, "draw")        \
  X(view, "view") X(silent, "silent?") X(para, "para")

// One enumerator per entry of TAV_DRAW_WORDS, in macro order, so each value indexes both
// draw_word_names and word_ids; count is the table size.
enum class dw : uint8_t {
#define TAV_DRAW_ENUM(name, text) name,
  TAV_DRAW_WORDS(TAV_DRAW_ENUM)
#undef TAV_DRAW_ENUM
      count
};

constexpr const char* draw_word_names[] = {
#define TAV_DRAW_NAME(name, text) text,
    TAV_DRAW_WORDS(TAV_DRAW_NAME)
#undef TAV_DRAW_NAME
};
// Both tables come from the same macro, and this check keeps their lengths equal when a word is
// added.
static_assert(std::size(draw_word_names) == static_cast<size_t>(dw::count));

// Resolved symbols: case variants of a word share them.
uint32_t word_ids[static_cast<size_t>(dw::count)] = {};

// Binds the whole table on the first call, detected by its first entry still being zero.
uint32_t id(dw word) {
  if (!word_ids[0]) bind_draw_words();
  return word_ids[static_cast<size_t>(word)];
}

// ---- Values ---------------------------------------------------------------------------------

bool point_p(const cell& value) { return value.type() == TYPE_PAIR || value.type() == TYPE_POINT2D; }
bool number_p(const cell& value) { return value.type() == TYPE_INTEGER || value.type() == TYPE_FLOAT; }
bool scale_p(const cell& value) { return number_p(value) || value.type() == TYPE_PERCENT; }
bool integer_p(const cell& value) { return value.type() == TYPE_INTEGER; }
bool float_p(const cell& value) { return value.type() == TYPE_FLOAT; }
bool pair_p(const cell& value) { return value.type() == TYPE_PAIR; }
bool block_p(const cell& value) { return value.type() == TYPE_BLOCK; }
bool plain_word_p(const cell& value) { return value.type() == TYPE_WORD; }

bool word_is_p(const cell& value, dw word) {
  return value.type() == TYPE_WORD && symbol::resolve(word::symbol_of(value)) == id(word);
}

// The value a word holds, or null for a word that holds none (unbound, or its context gone):
// asking never raises an error.
const cell* held_value(const cell& word) {
  // Each check guards the next: a context of zero or a negative index means unbound, and the index
  // must lie below the context's word count before context::get is reached.
  if (word::context_of(word) == 0 || word::index_of(word) < 0) return nullptr;
  if (!context::values(word::context_of(word))) return nullptr;
  if (static_cast<uint32_t>(word::index_of(word)) >= context::word_count(word::context_of(word))) return nullptr;
  return context::get(word);
}

// The value itself, or for a word the value it holds when that is of the type.
const cell* value_as(const cell& value, uint8_t type) {
  // For example, a tuple literal passes as itself for TYPE_TUPLE, a word holding a tuple yields
  // the held tuple, and an unbound word or a word holding an integer yields null.
  if (value.type() == type) return &value;
  if (value.type() != TYPE_WORD) return nullptr;
  const cell* held = held_value(value);
  return held && held->type() == type ? held : nullptr;
}

bool colour_p(const cell& value) { return value_as(value, TYPE_TUPLE) != nullptr; }

// Call only where colour_p has accepted the value, since the tuple pointer is dereferenced
// unchecked.
uint32_t colour_of(const cell& value) { return rgb_to_256(color_of_tuple(*value_as(value, TYPE_TUPLE))); }

// Looks up system/view/silent? step by step and reads any missing object or field as not silent. A
// present field counts as silent unless it is false or unset.
bool silent_p() {
  const cell& system = system_object::value();
  if (system.type() != TYPE_OBJECT) return false;
  const cell* view = context::find_value(object::context_of(system), id(dw::view));
  if (!view || view->type() != TYPE_OBJECT) return false;
  const cell* silent = context::find_value(object::context_of(*view), id(dw::silent));
  return silent && !logic::false_p(*silent) && silent->type() != TYPE_UNSET;
}

// ---- Errors ---------------------------------------------------------------------------------

// The cycle stack's depth when the running walk began.
uint32_t run_cycle_base = 0;

// The walk's blocks leave the cycle stack first: the report molds them, and a block still on
// the stack would mold as "[...]".
[[noreturn]] void draw_raise(error_id error, const cell& argument, bool catch_p) {
  if (cycles::depth() > run_cycle_base) cycles::pop_n(cycles::depth() - run_cycle_base);
  // When silent, nothing is printed: a catching run ends with code::error, and any other run ends
  // with code::silent_draw_error, which draw swallows.
  if (silent_p()) system_throw(catch_p ? code::error : code::silent_draw_error);
  // Without catch_p the error goes to fire; with it, the error is printed and the walk ends by
  // throwing code::error.
  if (!catch_p) fire(error, argument);
  print_error(error, 1, &argument);
  system_throw(code::error);
}

// ---- State ----------------------------------------------------------------------------------

void set_pen(draw_context& context, uint32_t colour) {
  context.pen_color = colour;
  context.pen_on = 1;
  // A pen also recolours text unless a font colour has claimed it.
  if (!context.font_color_set) context.text_color = colour;
}

void set_fill_pen(draw_context& context, uint32_t colour) {
  context.fill_color = colour;
  context.fill_on = 1;
}

// A font's `color`: a tuple becomes the text colour, which later pens leave alone; anything
// else gives the text colour back to the pen.
void set_font_pen(draw_context& context, const cell& font) {
  const cell* colour = context::find_value(object::context_of(font), id(dw::color));
  if (colour && colour->type() == TYPE_TUPLE) {
    context.text_color = rgb_to_256(color_of_tuple(*colour));
    context.font_color_set = 1;
  } else {
    context.font_color_set = 0;
  }
}

// ---- Cells ----------------------------------------------------------------------------------

// A float truncated toward zero, held to the 32-bit range the dialect's coordinates have.
int64_t whole_of(double value) {
  // NaN becomes 0. Clamping before truncating keeps the cast in range: 3.7 gives 3, -3.7 gives -3,
  // and 1e12 gives INT32_MAX.
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::trunc(std::clamp(value, double{INT32_MIN}, double{INT32_MAX})));
}

// A point's cell: a pair's integers, or a point2D's floats truncated toward zero.
cell_point point_of(const cell& value) {
  if (value.type() == TYPE_PAIR) return cell_point{pair::x_of(value), pair::y_of(value)};
  return cell_point{whole_of(point::component(value, 0)), whole_of(point::component(value, 1))};
}

int64_t number_of(const cell& value) {
  // Integers pass unchanged and floats are truncated by whole_of.
  return value.type() == TYPE_INTEGER ? scalar::integer_value(value) : whole_of(float_::get(value));
}

// A run without a widget (an image's) reads and checks its block and paints nothing.
bool paints_p(const draw_context& context) { return context.widget != no_widget; }

// What the drawing commands put on the cells, each given its checked arguments (the points of
// a line where the walker found them).
void draw_line(draw_context& context, const cell& commands, uint32_t first, uint32_t count) {
  if (!paints_p(context)) return;
  // The points are read in place from the block, starting at index first. Each consecutive pair is
  // drawn, so three points give the segments p0–p1 and p1–p2.
  const cell* points = series::buffer(commands)->cells() + first;
  for (uint32_t i = 1; i < count; ++i)
    draw_line_cells(screen_grid(), context, point_of(points[i - 1]), point_of(points[i]));
}

void draw_box(draw_context& context, const cell& from, const cell& to) {
  if (paints_p(context)) draw_box_cells(screen_grid(), context, point_of(from), point_of(to));
}

void draw_triangle(draw_context& context, const cell& a, const cell& b, const cell& c) {
  if (paints_p(context)) draw_triangle_cells(screen_grid(), context, point_of(a), point_of(b), point_of(c));
}

void draw_circle(draw_context& context, const cell& centre, const cell& radius) {
  if (paints_p(context)) draw_circle_cells(screen_grid(), context, point_of(centre), number_of(radius));
}

void draw_ellipse(draw_context& context, const cell& corner, const cell& size) {
  if (paints_p(context)) draw_ellipse_box_cells(screen_grid(), context, point_of(corner), point_of(size));
}

// A face's styled cells in their own colours, laid out by its `para`. A rich-text face without
// a widget gets one for the drawing; other faces have no styled cells to show, and making one
// of their widgets (a window's, say) would touch the screen's state.
void draw_face_text(draw_context& context, cell_point at, const cell& face) {
  widget_id target = get_widget(face);
  // A face with no live widget gets a temporary one only if its type word is rich-text. That
  // widget is freed after drawing, and a face that already has a widget keeps it.
  const bool temporary = !widget_of(target);
  if (temporary) {
    if (word_symbol(facet_value(face, names().type)) != names().rich_text) return;
    target = make_view(face, no_widget);
  }
  const widget* record = widget_of(target);
  if (record && !record->styled.empty()) {
    const cell* para = context::find_value(object::context_of(face), id(dw::para));
    // A missing or non-object para falls back to wrapping.
    const uint32_t alignment = para && para->type() == TYPE_OBJECT ? text_align_flags(*para) : draw_flag::wrap;
    draw_styled_cells(context, at, record->styled, alignment);
  }
  if (temporary) free_view(target);
}

void draw_text(draw_context& context, const cell& position, const cell& value) {
  if (!paints_p(context)) return;
  if (value.type() == TYPE_STRING)
    draw_text_cells(context, point_of(position), string_text(value));
  else
    draw_face_text(context, point_of(position), value);
}

// ---- The walker -----------------------------------------------------------------------------

class walker {
 public:
  // The walk starts at the block's current head, not at its first value.
  walker(draw_context& context, const cell& commands, bool catch_p)
      : context_(context), block_(commands), at_(series::position_of(commands)), catch_p_(catch_p) {}

  void parse() { walk(false); }
  void shape() { walk(true); }

 private:
  // The loop of both dialects; the shape dialect also takes its commands as lit-words.
  void walk(bool shape_dialect) {
    const cycle_entry entry(block_, catch_p_);
    while (!ended()) {
      const cell value = peek();
      // Words dispatch as commands. The shape dialect also accepts lit-words, so 'move and move
      // act the same there.
      if (value.type() == TYPE_WORD || (shape_dialect && value.type() == TYPE_LIT_WORD)) {
        shape_dialect ? shape_command(value) : command(value);
      } else if (value.type() == TYPE_SET_WORD) {
        set_here(value);
      } else if (value.type() == TYPE_BLOCK) {
        // The nested block shares context_ by reference, so pen and fill changes made inside it
        // stay in force after it ends.
        ++at_;
        walker(context_, value, catch_p_).walk(shape_dialect);
      } else {
        invalid();
      }
    }
  }

  // The block's series on the cycle stack while it is read: a block reached again from
  // inside itself is infinite. An error has taken it off already.
  class cycle_entry {
   public:
    cycle_entry(const cell& block, bool catch_p) : depth_(cycles::depth()) {
      // A block already on the stack is being walked from inside itself; it is reported instead of
      // recursing without end.
      if (cycles::find(series::node_of(block))) draw_raise(error_id::script_draw_infinite, block, catch_p);
      cycles::push(series::node_of(block));
    }
    ~cycle_entry() {
      // Pops back to the depth seen on entry. If an error has already unwound the stack, the depth
      // is not greater and nothing is popped.
      if (cycles::depth() > depth_) cycles::pop_n(cycles::depth() - depth_);
    }
    cycle_entry(const cycle_entry&) = delete;
    cycle_entry& operator=(const cycle_entry&) = delete;

   private:
    uint32_t depth_;
  };

  using predicate = bool (*)(const cell&);

  uint32_t tail() const { return tail_of(block_); }
  bool ended() const { return at_ >= tail(); }
  // The value at the walk's position; at the tail a cell of no type, which nothing accepts.
  cell peek() const { return ended() ? cell{0, 0, 0, 0} : series::buffer(block_)->cells()[at_]; }

  [[noreturn]] void invalid_at(uint32_t position) const { draw_invalid(block_, position, catch_p_); }
  [[noreturn]] void invalid() const { invalid_at(at_); }

  // A required argument: the walk fails at the current position unless the predicate accepts the
  // value there.
  cell take(predicate accepted) {
    const cell value = peek();
    if (!accepted(value)) invalid();
    ++at_;
    return value;
  }
  // An optional argument: the position moves only when the value is accepted.
  bool skip(predicate accepted) {
    if (!accepted(peek())) return false;
    ++at_;
    return true;
  }
  bool skip_word(dw word) {
    if (!word_is_p(peek(), word)) return false;
    ++at_;
    return true;
  }
  template <size_t N>
  bool skip_any_word(const dw (&words)[N]) {
    for (dw word : words)
      if (skip_word(word)) return true;
    return false;
  }
  uint32_t skip_all(predicate accepted) {
    uint32_t count = 0;
    while (skip(accepted)) ++count;
    return count;
  }
  // The value, or the value of a word, of the type.
  cell take_as(uint8_t type) {
    const cell value = peek();
    const cell* found = value_as(value, type);
    if (!found) invalid();
    ++at_;
    return *found;
  }

  // A set-word takes a copy of the block headed just after itself. For a set-word at index 4, at_
  // becomes 5 and the word holds the block at head 5.
  void set_here(const cell& set_word) {
    cell word = set_word;
    cell here = block_;
    series::set_head(here, static_cast<int32_t>(++at_));
    context::set(word, here);
  }

  // A nested draw block, when one follows.
  void nested_block() {
    const cell value = peek();
    if (!block_p(value)) return;
    ++at_;
    walker(context_, value, catch_p_).parse();
  }

  // The transformations' optional 'pen or 'fill-pen; any other lit-word stays to fail as the
  // next argument.
  void pen_target() {
    const cell value = peek();
    if (value.type() != TYPE_LIT_WORD) return;
    const uint32_t symbol = symbol::resolve(word::symbol_of(value));
    if (symbol == id(dw::pen) || symbol == id(dw::fill_pen)) ++at_;
  }

  // At most one tiling word is taken.
  void tile_word() {
    static constexpr dw tiles[] = {dw::tile, dw::flip_x, dw::flip_y, dw::flip_xy, dw::clamp};
    skip_any_word(tiles);
  }

  // ---- Commands -----------------------------------------------------------------------------

  void command(const cell& word) {
    using handler = void (walker::*)(uint32_t);
    struct row {
      dw word;
      handler run;
    };
    static constexpr row commands[] = {
        {dw::pen, &walker::pen},
        {dw::fill_pen, &walker::fill_pen},
        {dw::line, &walker::line},
        {dw::box, &walker::box},
        {dw::triangle, &walker::triangle},
        {dw::circle, &walker::circle},
        {dw::ellipse, &walker::ellipse},
        {dw::text, &walker::text},
        {dw::font, &walker::font},
        {dw::line_width, &walker::line_width},
        {dw::line_join, &walker::line_style_word},
        {dw::line_cap, &walker::line_style_word},
        {dw::line_pattern, &walker::line_pattern},
        {dw::anti_alias, &walker::anti_alias},
        {dw::polygon, &walker::polygon},
        {dw::spline, &walker::spline},
        {dw::arc, &walker::arc},
        {dw::curve, &walker::curve},
        {dw::image, &walker::image},
        {dw::shadow, &walker::shadow},
        {dw::clip, &walker::clip},
        {dw::shape, &walker::shape_command_block},
        {dw::rotate, &walker::rotate},
        {dw::scale, &walker::scale},
        {dw::translate, &walker::translate},
        {dw::skew, &walker::skew},
        {dw::transform, &walker::transform},
        {dw::matrix, &walker::matrix},
        {dw::reset_matrix, &walker::matrix_reset},
        {dw::invert_matrix, &walker::matrix_reset},
        {dw::push, &walker::push},
    };
    // The handler runs only after at_ has moved past the command word. The word's own index is
    // passed so a handler can report an error at the command rather than at its argument.
    const uint32_t symbol = symbol::resolve(word::symbol_of(word));
    const uint32_t position = at_;
    for (const row& entry : commands) {
      if (id(entry.word) != symbol) continue;
      ++at_;
      (this->*entry.run)(position);
      return;
    }
    // A plain word that is not a draw command is invalid at its own position.
    invalid();
  }

  // Gradients, patterns and bitmaps are checked, but the pen colour and state stay as they were.
  void pen(uint32_t) {
    uint32_t colour = 0;
    switch (pen_options(colour)) {
      case pen_kind::colour:
        set_pen(context_, colour);
        break;
      case pen_kind::off:
        context_.pen_on = 0;
        break;
      case pen_kind::other:
        break;
    }
  }

  void fill_pen(uint32_t) {
    uint32_t colour = 0;
    switch (pen_options(colour)) {
      case pen_kind::colour:
        set_fill_pen(context_, colour);
        break;
      case pen_kind::off:
        context_.fill_on = 0;
        break;
      case pen_kind::other:
        break;
    }
  }

  // Two points are required, and any further points extend the polyline; count is the number of
  // points read from index first.
  void line(uint32_t) {
    const uint32_t first = at_;
    take(point_p);
    take(point_p);
    const uint32_t count = 2 + skip_all(point_p);
    draw_line(context_, block_, first, count);
  }

  void box(uint32_t) {
    const cell from = take(point_p);
    const cell to = take(point_p);
    skip(number_p);  // a corner radius, which cells cannot show
    draw_box(context_, from, to);
  }

  void triangle(uint32_t) {
    const cell a = take(point_p);
    const cell b = take(point_p);
    const cell c = take(point_p);
    draw_triangle(context_, a, b, c);
  }

  void circle(uint32_t) {
    const cell centre = take(point_p);
    cell radius = take(number_p);
    // A second number replaces the first as the radius that is drawn.
    if (number_p(peek())) radius = take(number_p);
    draw_circle(context_, centre, radius);
  }

  void ellipse(uint32_t) {
    const cell corner = take(point_p);
    const cell size = take(point_p);
    draw_ellipse(context_, corner, size);
  }

  void text(uint32_t) {
    const cell position = take(point_p);
    const cell value = peek();
    // A string is drawn as plain text. An object is drawn through draw_face_text with its styled
    // cells.
    if (value.type() != TYPE_STRING && value.type() != TYPE_OBJECT) invalid();
    ++at_;
    draw_text(context_, position, value);
  }

  // The font may be an object or a word holding one; only its color field affects drawing.
  void font(uint32_t) { set_font_pen(context_, take_as(TYPE_OBJECT)); }

  // These three commands are checked for the right arguments but change nothing on the cells.
  void line_width(uint32_t) { take(number_p); }
  void line_style_word(uint32_t) { take(plain_word_p); }
  void line_pattern(uint32_t) { skip_all(integer_p); }

  void anti_alias(uint32_t command_at) {
    // A missing mode word is reported at anti-alias itself.
    if (!skip(plain_word_p)) invalid_at(command_at);
  }

  // Polygon, spline, arc, curve, image and shadow are checked only; none of them paints cells.
  void polygon(uint32_t) {
    take(point_p);
    take(point_p);
    take(point_p);
    skip_all(point_p);
  }

  void spline(uint32_t) {
    take(point_p);
    take(point_p);
    skip_all(point_p);
    skip_word(dw::closed);
  }

  void arc(uint32_t) {
    take(point_p);
    take(point_p);
    take(number_p);
    take(number_p);
    skip_word(dw::closed);
  }

  void curve(uint32_t) {
    take(point_p);
    take(point_p);
    take(point_p);
    skip(point_p);
  }

  void image(uint32_t) {
    take_as(TYPE_IMAGE);
    skip_all(point_p);
    skip(colour_p);
    if (skip_word(dw::crop)) {
      take(point_p);
      take(point_p);
    } else {
      skip_word(dw::border);
    }
  }

  void shadow(uint32_t) {
    if (skip_word(dw::off)) return;
    take(pair_p);
    if (skip(integer_p)) skip(integer_p);
    if (skip(colour_p)) skip_word(dw::inset);
  }

  // A block after clip is read in the shape dialect; otherwise two corner points are required. An
  // optional mode word and a nested draw block may follow either form.
  void clip(uint32_t) {
    const cell value = peek();
    if (block_p(value)) {
      ++at_;
      walker(context_, value, catch_p_).shape();
    } else {
      take(point_p);
      take(point_p);
    }
    static constexpr dw modes[] = {dw::replace, dw::intersect, dw::union_, dw::xor_, dw::exclude};
    skip_any_word(modes);
    nested_block();
  }

  void shape_command_block(uint32_t) {
    const cell value = take(block_p);
    walker(context_, value, catch_p_).shape();
  }

  void rotate(uint32_t) {
    pen_target();
    take(number_p);
    skip(point_p);
    nested_block();
  }

  void scale(uint32_t) {
    pen_target();
    take(scale_p);
    take(scale_p);
    skip(point_p);
    nested_block();
  }

  void translate(uint32_t) {
    pen_target();
    take(point_p);
    nested_block();
  }

  void skew(uint32_t) {
    pen_target();
    take(number_p);
    skip(number_p);
    skip(point_p);
    nested_block();
  }

  void transform(uint32_t) {
    pen_target();
    skip(point_p);
    take(number_p);
    take(scale_p);
    take(scale_p);
    take(point_p);
    nested_block();
  }

  // Six numbers in a block; anything else fails at the value before it.
  void matrix(uint32_t) {
    pen_target();
    const cell value = peek();
    bool six_numbers = block_p(value) && block_length(value) == 6;
    for (uint32_t i = 0; six_numbers && i < 6; ++i) six_numbers = number_p(block_values(value)[i]);
    if (!six_numbers) invalid_at(at_ - 1);
    ++at_;
  }

  void matrix_reset(uint32_t) { pen_target(); }

  void push(uint32_t) {
    const cell value = take(block_p);
    walker(context_, value, catch_p_).parse();
  }

  // ---- Pen and fill-pen arguments -----------------------------------------------------------

  enum class pen_kind : uint8_t { colour, off, other };

  // Forms are tried in a fixed order: off, gradients, pattern, bitmap, and finally a plain colour.
  // The value is captured before any skip so the gradient kind can be read from it.
  pen_kind pen_options(uint32_t& colour) {
    colour = 0;
    const cell value = peek();
    if (skip_word(dw::off)) return pen_kind::off;
    if (word_is_p(value, dw::linear) || word_is_p(value, dw::radial) || word_is_p(value, dw::diamond)) {
      ++at_;
      // A point right after the kind word selects the positional form; otherwise the values that
      // follow are read as colour stops.
      point_p(peek()) ? gradient() : colour_stops(symbol::resolve(word::symbol_of(value)));
      return pen_kind::other;
    }
    if (skip_word(dw::pattern)) {
      take(point_p);
      if (skip(point_p)) skip(point_p);
      tile_word();
      take(block_p);
      return pen_kind::other;
    }
    if (skip_word(dw::bitmap)) {
      // Bitmap wants a word holding an image, so an image written in place fails here.
      if (!plain_word_p(peek())) invalid();
      take_as(TYPE_IMAGE);
      if (skip(point_p)) skip(point_p);
      tile_word();
      return pen_kind::other;
    }
    // A tuple, or a word holding one, is the only remaining form accepted.
    if (!colour_p(value)) invalid();
    ++at_;
    colour = colour_of(value);
    return pen_kind::colour;
  }

  // The positional form: a point, two integers, up to three numbers, then at least two
  // colours among offsets.
  void gradient() {
    take(point_p);
    take(integer_p);
    take(integer_p);
    for (int i = 0; i < 3; ++i)
      if (!skip(number_p)) break;
    uint32_t colours = 0;
    // Colours and float offsets may interleave in any order. For example, red 0.5 blue counts two
    // colours and passes, while red 0.5 fails.
    for (;;) {
      if (skip(colour_p))
        ++colours;
      else if (!skip(float_p))
        break;
    }
    if (colours < 2) invalid();
  }

  // Colour stops, each with an optional offset, then the kind's points and a spread word.
  void colour_stops(uint32_t kind) {
    // Fails at the first non-colour value if fewer than two stops have been read.
    for (uint32_t stop = 0;; ++stop) {
      if (!colour_p(peek())) {
        if (stop < 2) invalid();
        break;
      }
      ++at_;
      skip(float_p);
    }
    // After the first point, radial wants a number and an optional point, linear one more point,
    // and diamond one more and an optional third.
    if (skip(point_p)) {
      if (kind == id(dw::radial)) {
        take(number_p);
        skip(point_p);
      } else {
        take(point_p);
        if (kind == id(dw::diamond)) skip(point_p);
      }
    }
    static constexpr dw spreads[] = {dw::pad, dw::repeat, dw::reflect};
    skip_any_word(spreads);
  }

  // ---- The shape sub-dialect ----------------------------------------------------------------

  void shape_command(const cell& word) {
    const uint32_t symbol = symbol::resolve(word::symbol_of(word));
    auto is = [symbol](dw name) { return symbol == id(name); };
    // at_ moves past the command first, so an unknown word is reported at at_ - 1, the command
    // itself.
    ++at_;
    if (is(dw::move)) {
      take(point_p);
    } else if (is(dw::line)) {
      take(point_p);
      skip_all(point_p);
    } else if (is(dw::hline) || is(dw::vline)) {
      take(number_p);
    } else if (is(dw::arc)) {
      take(point_p);
      take(number_p);
      take(number_p);
      take(number_p);
      static constexpr dw arc_words[] = {dw::sweep, dw::large};
      // Up to two of sweep and large may follow, in either order.
      if (skip_any_word(arc_words)) skip_any_word(arc_words);
    } else if (is(dw::curve)) {
      take(point_p);
      take(point_p);
      take(point_p);
      skip_all(point_p);
    } else if (is(dw::curv) || is(dw::qcurve)) {
      take(point_p);
      take(point_p);
      skip_all(point_p);
    } else if (is(dw::qcurv)) {
      take(point_p);
      skip_all(point_p);
    } else if (!is(dw::close)) {
      invalid_at(at_ - 1);
    }
  }

  draw_context& context_;
  cell block_;
  uint32_t at_;
  bool catch_p_;
};

}  // namespace

// Resolves every dialect word once, storing its id at its enum index.
void bind_draw_words() {
  for (size_t i = 0; i < std::size(draw_word_names); ++i)
    word_ids[i] = symbol::resolve(symbol::make(draw_word_names[i]));
}

// Each run starts with the pen on in colour 0 and the fill off; font colour is unclaimed.
void draw_begin(draw_context& context) {
  context.pen_on = 1;
  context.pen_color = 0;
  context.fill_on = 0;
  context.font_color_set = 0;
}

// Nothing to release; it closes each run so that begin and end stay paired.
void draw_end(draw_context&) {}

void draw_parse(draw_context& context, const cell& commands, bool catch_p) {
  struct base_scope {
    // draw_raise unwinds the cycle stack down to this base. The previous base comes back on every
    // exit, exceptions included.
    uint32_t saved = std::exchange(run_cycle_base, cycles::depth());
    ~base_scope() { run_cycle_base = saved; }
  } base;
  walker(context, commands, catch_p).parse();
}

[[noreturn]] void draw_invalid(const cell& commands, uint32_t position, bool catch_p) {
  cell at = commands;
  series::set_head(at, static_cast<int32_t>(position));
  draw_raise(error_id::script_draw_invalid, at, catch_p);
}

void draw(const cell&, const cell& commands) {
  // A non-block, or a block at or past its tail, draws nothing.
  if (commands.type() != TYPE_BLOCK || series::position_of(commands) >= tail_of(commands)) return;
  draw_context context;
  draw_begin(context);
  try {
    draw_parse(context, commands, false);
  } catch (const system_throw_signal&) {
    draw_end(context);
    // A silent error ends the run and nothing more.
    if (thrown_code() != code::silent_draw_error) throw;
    clear_thrown_code();
    return;
  }
  draw_end(context);
}

// Paints a face's draw block at the given origin and clip, with catching on, so errors are printed
// and thrown as code::error without being caught here.
void draw_face(int x, int y, widget_id face_widget, const clip_rect& clip, uint32_t attr_flags) {
  const widget* record = widget_of(face_widget);
  if (!record || record->face.type() != TYPE_OBJECT) return;
  const cell* facet = context::find_value(object::context_of(record->face), id(dw::draw));
  if (!facet || facet->type() != TYPE_BLOCK || series::position_of(*facet) >= tail_of(*facet)) return;
  const cell commands = *facet;
  draw_context context;
  context.widget = face_widget;
  context.origin_x = x;
  context.origin_y = y;
  context.clip = clip;
  context.attr_flags = attr_flags;
  draw_begin(context);
  draw_parse(context, commands, true);
  draw_end(context);
}

}  // namespace tav::tui
