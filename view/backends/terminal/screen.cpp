// The cell screen: windows, focus, the frame cycle, the inline region and fullscreen.
#include "view/backends/terminal/screen.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "runtime/console_out.hpp"
#include "runtime/platform.hpp"
#include "view/backends/terminal/term_io.hpp"
#include "view/backends/terminal/timers.hpp"

namespace tav::tui {
namespace {

// Null until the routing installs its sender, so send_widget_event answers false before then.
widget_event_sender sender = nullptr;

// Installed as each window root's renderer, so the root draws nothing of its own and only its
// children show.
void draw_nothing(int, int, widget_id) {}

// The widget's tree from the given origin of its parent.
void render_subtree(widget_id id, float origin_x, float origin_y) {
  const widget* record = widget_of(id);
  // A hidden widget hides its whole subtree.
  if (!record || record->flags & widget_flag::hidden) return;
  const float x = origin_x + record->x1, y = origin_y + record->y1;
  // Cells are whole: floor maps x = 2.7 to column 2 and x = -0.5 to -1, so a widget starting half
  // a cell left of the grid lands on column -1.
  const int column = static_cast<int>(std::floor(x)), row = static_cast<int>(std::floor(y));
  if (record->renderer)
    record->renderer(column, row, id);
  else
    render_face(column, row, id, draw_flag::sgr);
  // Looked up again after each child: a record moves when another is made.
  for (size_t i = 0;; ++i) {
    const widget* parent = widget_of(id);
    if (!parent || i >= parent->children.size()) break;
    render_subtree(parent->children[i], x, y);
  }
}

bool text_entry_focused_p() {
  const widget* focused = widget_of(screen().focus);
  return focused && focused->flags & widget_flag::text_entry;
}

void free_records() {
  // Only the records are deleted here; the widgets they belong to are left to the caller.
  for (window_record* record : screen().windows) delete record;
  screen().windows.clear();
}

screen_state the_screen;

}  // namespace

screen_state& screen() { return the_screen; }

void set_widget_event_sender(widget_event_sender replacement) { sender = replacement; }

bool send_widget_event(widget_id widget, uint32_t type, float x, float y, int32_t key) {
  // False with no sender installed or when the widget no longer exists.
  return sender && widget_of(widget) && sender(widget, type, x, y, key);
}

void screen_init() {
  // Reserves only: the screen stays empty until windows are made.
  screen().windows.reserve(4);
  screen().captures.reserve(16);
  screen().output.reserve(2000);
}

// ---- Windows and focus --------------------------------------------------------------------

window_record* init_window(widget_id window) {
  widget* record = widget_of(window);
  if (!record) return nullptr;
  // Any one fullscreen window makes the whole screen fullscreen.
  if (record->flags & widget_flag::fullscreen) screen().fullscreen = true;
  // The first window made takes the focus when nothing has it.
  if (!screen().focus) screen().focus = window;
  auto* area = new window_record{record->x1, record->y1, record->x2, record->y2, window, no_widget, 0};
  screen().windows.push_back(area);
  record->window = area;
  // The record's area starts as the root's own box. fit_window_buffer widens it later.
  record->renderer = draw_nothing;
  return area;
}

void activate_window(window_record* record) {
  if (!record) return;
  const bool switched = screen().current != record;
  screen().current = record;
  // The widget the window remembers takes the focus back with its bit, which the focus of the
  // window shown meanwhile had cleared.
  const widget_id focus = record->focused ? record->focused : record->window;
  if (focus != screen().focus)
    if (widget* old = widget_of(screen().focus)) old->flags &= ~widget_flag::focused;
  screen().focus = focus;
  if (widget* now = widget_of(focus)) now->flags |= widget_flag::focused;
  // A window with no text entries never shows the cursor.
  if (record->text_entries == 0) hide_cursor();
  // Showing the current window again, as a drag does at every move, keeps the pointer's state.
  if (!switched) return;
  // Hover and captures belong to the other window's tree. Cleared, they make the next move send
  // `over` down the new window's path.
  screen().hover = no_widget;
  screen().capture = no_widget;
  screen().captures.clear();
}

void close_window(widget_id window) {
  const auto found = std::find_if(screen().windows.begin(), screen().windows.end(),
                                  [&](const window_record* record) { return record->window == window; });
  if (found == screen().windows.end()) return;
  window_record* record = *found;
  screen().windows.erase(found);
  // The owner's pointer is cleared before the record is deleted, so no widget keeps a dangling
  // record.
  if (widget* owner = widget_of(window)) owner->window = nullptr;
  if (screen().current == record) screen().current = nullptr;
  delete record;
  // The window added most recently among those left becomes current.
  if (!screen().windows.empty()) activate_window(screen().windows.back());
}

uint32_t window_count() { return static_cast<uint32_t>(screen().windows.size()); }

window_record* window_record_of(widget_id id) {
  const widget* root = widget_of(window_of(id));
  return root ? root->window : nullptr;
}

void set_focus(widget_id id, window_record* record) {
  // The old widget hears `unfocus` before the new one hears `focus`. This happens even when both
  // are the same widget.
  const widget_id previous = screen().focus;
  if (widget* old = widget_of(previous)) {
    old->flags &= ~widget_flag::focused;
    send_widget_event(previous, widget_event::unfocus);
  }
  if (!record) record = screen().current;
  // Remembered in the window so activate_window can give the focus back later.
  if (record) record->focused = id;
  screen().focus = id;
  if (widget* focused = widget_of(id)) {
    focused->flags |= widget_flag::focused;
    send_widget_event(id, widget_event::focus);
  }
}

void auto_focus(widget_id id) {
  const widget* record = widget_of(id);
  window_record* window = window_record_of(id);
  // Takes effect only when the window has no remembered focus yet, so the first focusable widget
  // to ask wins.
  if (record && window && record->flags & widget_flag::focusable && !window->focused) set_focus(id, window);
}

void request_redraw(widget_id id) {
  if (!id) id = screen().focus;
  // Only a widget in the current window can ask for a frame.
  if (screen().current && window_of(id) == screen().current->window) screen().redraw = true;
}

// ---- The frame ----------------------------------------------------------------------------

void fit_scroll() {
  if (screen().fullscreen) {
    screen().inline_top = 0;
    screen().inline_left = 0;
  } else if (console().rows > 0 && console().rows < screen().inline_top + screen().height) {
    screen().inline_top = console().rows - screen().height;
  }
}

void fit_screen_buffer(window_record* record) {
  if (!console().ui_active || !record) return;
  // Clamped to the terminal and to 0. Example: a window 100 wide on 80 columns with height 5 needs
  // 400 cells.
  const int width = std::max(0, std::min(console().columns, static_cast<int>(record->x2 - record->x1)));
  const int height = std::max(0, std::min(console().rows, static_cast<int>(record->y2 - record->y1)));
  const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The grid only grows, so a smaller frame reuses the cells already there.
  if (screen().cells.size() < needed) screen().cells.resize(needed);
  screen().width = width;
  screen().height = height;
}

void extend_window_area(window_record* record, const widget& child) {
  record->x1 = std::min(record->x1, child.x1);
  record->y1 = std::min(record->y1, child.y1);
  record->x2 = std::max(record->x2, child.x2);
  record->y2 = std::max(record->y2, child.y2);
}

void fit_window_buffer(widget_id window) {
  const widget* root = widget_of(window);
  if (!root || !root->window) return;
  window_record* record = root->window;
  record->x1 = root->x1;
  record->y1 = root->y1;
  record->x2 = root->x2;
  record->y2 = root->y2;
  // Only direct children widen the area.
  for (widget_id child : root->children)
    if (const widget* item = widget_of(child)) extend_window_area(record, *item);
  fit_screen_buffer(record);
}

void render_tree(widget_id id) {
  const widget* record = widget_of(id);
  if (!record) return;
  float x = 0, y = 0;
  // The origin is the sum of every ancestor's offset, so any subtree can be drawn where it stands
  // on the screen.
  for (const widget* parent = widget_of(record->parent); parent; parent = widget_of(parent->parent)) {
    x += parent->x1;
    y += parent->y1;
  }
  render_subtree(id, x, y);
}

void render_frame() {
  // Runs on every call, before the redraw check, so the inline position follows the terminal's
  // size even without a new frame.
  fit_scroll();
  if (!screen().redraw) return;
  fit_screen_buffer(screen().current);
  // Only the width * height cells of this frame are cleared; any cells past them are left as they
  // are.
  std::fill_n(screen().cells.begin(), static_cast<size_t>(screen().width) * static_cast<size_t>(screen().height), tui_cell{});
  if (screen().current && screen().width > 0 && screen().height > 0) render_tree(screen().current->window);
  // The cursor shows only for a focused text entry whose caret row lies inside the frame.
  const bool text_entry = text_entry_focused_p() && screen().caret_row < screen().height;
  if (!text_entry) hide_cursor();
  io().flush_streams();
  {
    // A Ctrl-C just after the frame is written still finds the way below it.
    const platform::ending_signals_held held;
    flush_screen();
    // Noted right after the frame is written, so an abrupt end leaves the cursor below where the
    // interface now stands.
    note_leave_bytes();
  }
  if (text_entry) show_cursor();
  io().flush_streams();
  screen().redraw = false;
}

// ---- Display modes ------------------------------------------------------------------------

namespace {

// From where the cursor stands in the inline interface to the start of the line below it.
std::string below_inline_ui() {
  std::string bytes = "\r";
  // Example: height 5 and lines_up 1 gives "\r", three lines down, then "\n".
  if (const int down = screen().height - 1 - screen().lines_up; down > 0) bytes += "\033[" + std::to_string(down) + "B";
  return bytes + "\n";
}

}  // namespace

void note_leave_bytes() {
  std::string bytes;
  // Turns the terminal's mouse report modes off again.
  if (console().mouse_reporting) bytes += "\033[?1000l\033[?1003l\033[?1015l\033[?1006l";
  if (screen().alt_screen) bytes += "\033[?1049l";
  else if (screen().drawn) bytes += below_inline_ui();
  set_way_back(bytes);
}

// What is printed while the alternate screen is up never mixes with its cells: it is kept and
// shown, in order, once the normal screen is back.
void enter_fullscreen() {
  // Only a fullscreen screen that is not already on the alternate screen switches.
  if (!screen().fullscreen || screen().alt_screen) return;
  console_out::hold();
  enter_alt_screen();
  screen().alt_screen = true;
}

void leave_fullscreen() {
  if (!screen().alt_screen) return;
  leave_alt_screen();
  screen().alt_screen = false;
  // Output held since the switch is written only once the normal screen is back.
  console_out::release_held();
}

void erase_inline_ui() {
  if (!screen().drawn) return;
  std::string bytes = "\r";
  // Goes up to the interface's first line and clears to the end of the screen, so lines_up is 0
  // afterwards.
  if (screen().lines_up > 0) bytes += "\033[" + std::to_string(screen().lines_up) + "A";
  bytes += "\033[0J";
  write_out(bytes);
  screen().lines_up = 0;
}

void move_below_ui() {
  if (!screen().drawn) return;
  // Goes from where the cursor stands to the interface's last line, then starts a new line below
  // it.
  cursor_down(screen().height - 1 - screen().lines_up);
  write_out("\r\n");
}

void resize_windows(int columns, int rows) {
  std::vector<widget_id> windows;
  // The ids are copied first because a resize handler may close windows and change the vector.
  for (const window_record* record : screen().windows) windows.push_back(record->window);
  for (widget_id window : windows)
    send_widget_event(window, widget_event::resize, static_cast<float>(columns), static_cast<float>(rows));
  // A terminal that shrinks drops rows of an inline window (those below the cursor first) and
  // one that grows again brings blank rows: the whole window is drawn again at once.
  if (screen().alt_screen || screen().drawn) {
    screen().redraw = true;
    render_frame();
  }
}

void shutdown() {
  std::vector<widget_id> windows;
  // The ids are kept before the records are deleted, and the widgets are freed after.
  for (const window_record* record : screen().windows) windows.push_back(record->window);
  free_records();
  for (widget_id window : windows) free_widget(window);
  clear_timers();
  screen().cells.clear();
  screen().cells.shrink_to_fit();
  screen().width = 0;
  screen().height = 0;
  screen().current = nullptr;
  screen().captures.clear();
  screen().output.clear();
  screen().redraw = false;
  screen().drawn = false;
  screen().lines_up = 0;
  screen().caret_column = -1;
  screen().caret_row = -1;
  screen().inline_top = 0;
  screen().inline_left = 0;
  screen().fullscreen = false;
  // Held output is released only when the alternate screen was up.
  if (std::exchange(screen().alt_screen, false)) console_out::release_held();
  screen().focus = no_widget;
  screen().hover = no_widget;
  screen().capture = no_widget;
  console().mouse_reporting = false;
}

}  // namespace tav::tui
