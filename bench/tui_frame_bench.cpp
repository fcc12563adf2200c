// Frames of the terminal backend's cell screen: an 80x24 and a 200x60 window of borders,
// coloured text, wide characters and reverse-video rows, drawn through the widget tree and
// flushed into a terminal that only counts bytes; beside Python's curses painting the same
// cells on a pseudo-terminal and redrawing them whole (clearok, refresh) each frame.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.hpp"
#include "view/backends/terminal/screen.hpp"
#include "view/backends/terminal/term_io.hpp"

namespace {

using namespace tav;

// Only write does any work here: it adds up the bytes. read returns 0 and now_ms stays at 0, so no
// input or time passes. window_size reports whatever columns and rows run_ours sets.
class counting_terminal final : public tui::term_io {
 public:
  size_t bytes = 0;
  int columns = 80, rows = 24;
  void write(std::string_view out) override { bytes += out.size(); }
  long read(uint8_t*, size_t, int) override { return 0; }
  uint64_t now_ms() override { return 0; }
  bool window_size(int& c, int& r) override {
    c = columns;
    r = rows;
    return true;
  }
  bool take_resized() override { return false; }
  bool terminal_p() override { return true; }
  bool raw_on() override { return true; }
  void raw_off() override {}
  void flush_streams() override {}
  void sleep(int) override {}
  void set_leave_bytes(std::string_view) override {}
};

// One run of text at cell (x, y). The style fields are, in order, background, foreground and
// attributes, as render_panel uses them.
struct text_op {
  int x, y;
  std::u32string text;
  tui::text_style style;
};

// These are globals because renderers only receive a position and a widget id. render_rows and
// render_border read them when drawing.
std::vector<text_op> ops;
int frame_w = 0, frame_h = 0;

// Five characters, each counted as two columns in build_ops, so the wide run is 10 columns wide
// plus its trailing space.
constexpr std::u32string_view wide = U"漢字テスト";

// A negative n gives colour 0. build_ops passes -1 for items that get no background.
uint32_t indexed(int n) { return n < 0 ? 0 : tui::make_color(tui::color_kind::indexed, static_cast<uint32_t>(n)); }

// Widens each byte into one code point, which is only right for ASCII text.
std::u32string ascii(const std::string& text) { return std::u32string(text.begin(), text.end()); }

// The same cells as the curses program's frame_ops.
void build_ops(int w, int h) {
  ops.clear();
  // Rows 1 to h-2 lie inside the border. Every fourth row is the text "row   4 " repeated and cut
  // to w-2 columns, in reverse video.
  for (int y = 1; y < h - 1; ++y) {
    if (y % 4 == 0) {
      std::string text;
      char row[16];
      std::snprintf(row, sizeof row, "row %3d ", y);
      while (static_cast<int>(text.size()) < w) text += row;
      ops.push_back({1, y, ascii(text.substr(0, static_cast<size_t>(w - 2))), {0, 0, tui::attr::reverse}});
      continue;
    }
    for (int x = 1, i = 0; x < w - 1; ++i) {
      std::u32string text;
      int width;
      // Every third item is the wide run plus a space, 2*5 + 1 = 11 columns. Other items are
      // "item" followed by y*7 + i and a space.
      if (i % 3 == 2) {
        text = std::u32string(wide) + U" ";
        width = 2 * static_cast<int>(wide.size()) + 1;
      } else {
        text = ascii("item" + std::to_string(y * 7 + i) + " ");
        width = static_cast<int>(text.size());
      }
      // room is the number of columns left before the right border at w-1. An item that is too
      // wide is cut. For example, a room of 7 keeps 7/2 = 3 wide characters (6 columns) or 7 ASCII
      // characters.
      const int room = w - 1 - x;
      if (width > room) {
        if (i % 3 == 2) {
          text = std::u32string(wide.substr(0, static_cast<size_t>(room / 2)));
          width = 2 * static_cast<int>(text.size());
        } else {
          text.resize(static_cast<size_t>(room));
          width = room;
        }
      }
      if (!text.empty())
        ops.push_back({x, y, text, {indexed(i % 3 == 0 ? 236 : -1), indexed(16 + (y * 11 + i * 5) % 216), 0}});
      // Advancing by at least one column lets the loop finish even when the cut leaves nothing, as
      // with a room of 1 for the wide run.
      x += std::max(width, 1);
    }
  }
}

// Draws the top and bottom edges as one string each, corners included, and the sides as one cell
// per row. The clip is the whole screen.
void draw_box(int x, int y, int w, int h, tui::text_style style) {
  const tui::clip_rect clip{0, 0, tui::screen().width, tui::screen().height};
  std::u32string edge(static_cast<size_t>(w), U'─');
  edge.front() = U'┌';
  edge.back() = U'┐';
  tui::render_text(edge, x, y, clip, style, 0);
  edge.front() = U'└';
  edge.back() = U'┘';
  tui::render_text(edge, x, y + h - 1, clip, style, 0);
  for (int row = y + 1; row < y + h - 1; ++row) {
    tui::render_text(U"│", x, row, clip, style, 0);
    tui::render_text(U"│", x + w - 1, row, clip, style, 0);
  }
}

void render_rows(int, int, tui::widget_id) {
  const tui::clip_rect clip{0, 0, tui::screen().width, tui::screen().height};
  for (const text_op& op : ops) tui::render_text(op.text, op.x, op.y, clip, op.style, 0);
}

void render_border(int, int, tui::widget_id) { draw_box(0, 0, frame_w, frame_h, {0, indexed(33), 0}); }

// The panel's size comes from its widget rectangle. The interior is filled with the background
// before the box and a bold title are drawn on top.
void render_panel(int x, int y, tui::widget_id id) {
  const tui::widget& panel = *tui::widget_of(id);
  const int w = static_cast<int>(panel.x2 - panel.x1), h = static_cast<int>(panel.y2 - panel.y1);
  const tui::text_style style{indexed(17), indexed(255), 0};
  tui::fill_cells(x + 1, y + 1, w - 2, h - 2, style.bg);
  draw_box(x, y, w, h, style);
  const tui::clip_rect clip{0, 0, tui::screen().width, tui::screen().height};
  tui::render_text(U"Panel 一二三", x + 2, y + 1, clip, {style.bg, style.fg, tui::attr::bold}, 0);
}

// Makes a child widget of parent. Its rectangle runs from (x, y) to (x + w, y + h), and renderer
// draws it.
tui::widget_id add(tui::widget_id parent, float x, float y, float w, float h, tui::widget_renderer renderer) {
  const tui::widget_id id = tui::make_widget(none::value, parent);
  tui::widget& record = *tui::widget_of(id);
  record.x1 = x;
  record.y1 = y;
  record.x2 = x + w;
  record.y2 = y + h;
  record.renderer = renderer;
  return id;
}

struct figures {
  double us_per_frame;
  double bytes_per_frame;
};

figures run_ours(int w, int h, int frames) {
  counting_terminal terminal;
  terminal.columns = w;
  terminal.rows = h;
  tui::set_io(&terminal);
  // The terminal is installed and put in terminal mode before any widget or window is made.
  tui::enter_terminal_mode(true);
  frame_w = w;
  frame_h = h;
  build_ops(w, h);
  const tui::widget_id root = tui::make_widget(none::value, tui::no_widget);
  tui::widget_of(root)->x2 = static_cast<float>(w);
  tui::widget_of(root)->y2 = static_cast<float>(h);
  // The root covers the whole w by h window. The three children are added after the window is
  // activated, and they are drawn in the order added: rows, then border, then panel.
  tui::activate_window(tui::init_window(root));
  add(root, 0, 0, static_cast<float>(w), static_cast<float>(h), render_rows);
  add(root, 0, 0, static_cast<float>(w), static_cast<float>(h), render_border);
  add(root, static_cast<float>(w / 2), static_cast<float>(h / 4), static_cast<float>(w / 3), static_cast<float>(h / 2),
      render_panel);
  // The first frame is drawn outside the timing, and its bytes are dropped when the count is
  // reset. Growing buffers therefore does not count against the measured frames.
  tui::screen().redraw = true;
  tui::render_frame();  // the grid and the output buffer reach their size once
  terminal.bytes = 0;
  const auto start = bench::clock_type::now();
  for (int i = 0; i < frames; ++i) {
    // Forcing redraw makes every frame a full repaint, which matches the curses script's clearok
    // before each refresh.
    tui::screen().redraw = true;
    tui::render_frame();
  }
  const double seconds = bench::seconds_since(start);
  // For example, 10000 frames taking 0.5 s give 50 microseconds per frame.
  const figures result{seconds / frames * 1e6, static_cast<double>(terminal.bytes) / frames};
  // Teardown runs in the reverse order of setup: widgets first, then terminal mode, then the io
  // pointer.
  tui::shutdown();
  tui::leave_terminal_mode();
  tui::set_io(nullptr);
  return result;
}

// The curses program's figures, or a negative time when it cannot run.
figures run_curses(int w, int h, int frames) {
  // tui_curses.py is looked for in the same directory as this source file, as recorded in
  // __FILE__.
  std::string script = __FILE__;
  script = script.substr(0, script.rfind('/') + 1) + "tui_curses.py";
  const std::string command =
      "python3 " + script + " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(frames);
  FILE* pipe = ::popen(command.c_str(), "r");
  figures result{-1, 0};
  if (!pipe) return result;
  // The script must print microseconds per frame and bytes per frame. Any other output gives a
  // negative time, which prints as "-".
  if (std::fscanf(pipe, "%lf %lf", &result.us_per_frame, &result.bytes_per_frame) != 2) result.us_per_frame = -1;
  ::pclose(pipe);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument sets how many of our frames to draw and the second how many curses frames,
  // defaulting to 10000 and 1000.
  const int frames = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int curses_frames = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::printf("%-8s %14s %14s %14s %14s %8s\n", "frame", "us/frame", "bytes/frame", "curses us", "curses bytes",
              "ratio");
  for (auto [w, h] : {std::pair{80, 24}, std::pair{200, 60}}) {
    const figures ours = run_ours(w, h, frames);
    const figures peer = run_curses(w, h, curses_frames);
    char size[16];
    std::snprintf(size, sizeof size, "%dx%d", w, h);
    if (peer.us_per_frame < 0)
      std::printf("%-8s %14.2f %14.0f %14s %14s %8s\n", size, ours.us_per_frame, ours.bytes_per_frame, "-", "-", "-");
    else
      std::printf("%-8s %14.2f %14.0f %14.2f %14.0f %8.1f\n", size, ours.us_per_frame, ours.bytes_per_frame,
                  peer.us_per_frame, peer.bytes_per_frame, peer.us_per_frame / ours.us_per_frame);
  }
  std::printf("(%d frames of ours, %d of curses on a pseudo-terminal with TERM=xterm-256color)\n", frames,
              curses_frames);
  return 0;
}
