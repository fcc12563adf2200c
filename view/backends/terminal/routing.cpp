// Event routing: keys, pointer motion, buttons and the wheel to their widgets, and the one way
// every event reaches the GUI layer. Widgets are held by id and looked up again after each
// dispatch, since an actor may destroy the widget its event was meant for.
#include "view/backends/terminal/routing.hpp"

#include <algorithm>
#include <vector>

#include "datatypes/call_stack.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/values.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/library_calls.hpp"
#include "runtime/errors.hpp"
#include "view/backends/terminal/event_type.hpp"
#include "view/backends/terminal/face_access.hpp"
#include "view/backends/terminal/screen.hpp"

namespace tav::tui {

namespace {

// The state of the pointer between events.
struct routing_state {
  // Set by mouse_move only at the deepest widget under the pointer, and read by enter_widget to
  // send the leaving widget its `away` event at the last point the pointer had inside it.
  float last_x = 0;  // where the last move ended, relative to the hovered widget
  float last_y = 0;
  // route_mouse_report compares each report with this: a report in the same state is motion, not a
  // press or release. A report with a held button therefore counts as a drag move.
  int last_button_state = 1;  // 0 pressed, 1 released
  // The cycle runs like this. A release leaves 2. A second click within 500 ms sends a double
  // click and sets 10. The release after that sets 0, so a third quick click is a single click
  // again.
  int click_state = 0;        // 2 after a click, 10 after a double click, else 0
  // Grows only while click_state is 2, through advance_click_counter. send_click takes a double
  // click only below 500.
  int click_counter = 0;      // milliseconds since the last release, up to 800
};
routing_state routing;

namespace flag = event::flag;

// What a button event answers on its way out: whether an actor answered `done` to it, whether
// a click was handled, and the type of the click sent.
struct button_answer {
  bool sent = false;
  bool clicked = false;
  uint32_t click_type = 0;
};

// Events are not traced: tracing is off while `awake` runs, also when a quit passes through.
struct tracing_off {
  // Initialised before the constructor body runs, so it keeps the switch's value from before it is
  // turned off, and the destructor puts that value back.
  bool saved = interpreter::trace_switch().on;
  tracing_off() { interpreter::trace_switch().on = false; }
  ~tracing_off() { interpreter::trace_switch().on = saved; }
  tracing_off(const tracing_off&) = delete;
  tracing_off& operator=(const tracing_off&) = delete;
};

uint32_t done_symbol() {
  // Resolved once, on the first call, and then compared as a plain number after each `awake`.
  static const uint32_t symbol = symbol::resolve(symbol::make("done"));
  return symbol;
}

bool disabled_p(const widget& record) { return record.flags & widget_flag::disabled; }
bool face_p(const widget& record) { return record.face.type() != TYPE_NONE; }

// The topmost visible child under the point, in the widget's coordinates.
widget_id widget_at(widget_id id, float x, float y) {
  // Later children are drawn over earlier ones, so the scan runs from the back. The box is
  // half-open: a child with x1 = 2 and x2 = 5 takes x = 2 to 4.9 but not x = 5.
  const widget* record = widget_of(id);
  if (!record) return no_widget;
  for (auto child = record->children.rbegin(); child != record->children.rend(); ++child) {
    const widget* candidate = widget_of(*child);
    if (!candidate || candidate->flags & widget_flag::hidden) continue;
    if (candidate->x1 <= x && x < candidate->x2 && candidate->y1 <= y && y < candidate->y2) return *child;
  }
  return no_widget;
}

bool ancestor_p(widget_id ancestor, widget_id id) {
  // Starts at `id` itself but compares parents, so `id` never counts as its own ancestor.
  for (const widget* record = widget_of(id); record; record = widget_of(record->parent))
    if (record->parent == ancestor) return true;
  return false;
}

bool same_parent_p(widget_id a, widget_id b) {
  const widget* first = widget_of(a);
  const widget* second = widget_of(b);
  return first && second && first->parent == second->parent;
}

bool captured_p(widget_id id) { return std::find(screen().captures.begin(), screen().captures.end(), id) != screen().captures.end(); }

// The routing's sender behind `send_widget_event`.
bool deliver_widget_event(widget_id id, uint32_t type, float x, float y, int32_t key) {
  // Value events carry their value in `key` and skip the widget's own handler.
  if (type == widget_event::select || type == widget_event::change) return send_value_event(type, id, key);
  const widget* record = widget_of(id);
  if (!record || disabled_p(*record)) return false;
  handle_widget_event(id, {type, x, y, key});
  // The handler may have destroyed the widget or moved its record, so it is looked up again before
  // its face is read.
  record = widget_of(id);
  if (!record || !face_p(*record)) return false;
  return dispatch_event(type, {record->face, x, y, key, 0}, 0);
}

// ---- The mouse ----------------------------------------------------------------------------

// The captured widget gets the event in its own coordinates when it is marked captured (the
// pointer left it while the button was held) and carries a flag of the mask (-1: any).
bool send_drag_event(uint32_t type, float x, float y, uint32_t flags, uint32_t mask) {
  // Set at the press to the widget hovered then.
  const widget* record = widget_of(screen().capture);
  if (!record || !(record->flags & widget_flag::captured)) return false;
  if (mask != ~0u && !(record->flags & mask)) return false;
  // Turns window coordinates into the captured widget's own by subtracting each offset on its
  // path, except the root's, which route_mouse_report has already taken off. Example: panel at x1
  // = 3 and button at x1 = 2 inside it; window x = 10 gives 10 - 2 - 3 = 5.
  for (const widget* at = record; at && at->parent; at = widget_of(at->parent)) {
    x -= at->x1;
    y -= at->y1;
  }
  return send_mouse_event(type, screen().capture, x, y, flags);
}

// The old hover hears `away` only when the new widget is its ancestor or sibling. The new one
// hears `over` only when the old one is its ancestor or sibling. Either way, hover moves to the
// new widget whenever it exists.
void enter_widget(widget_id id, float x, float y, uint32_t flags, bool& sent) {
  const widget_id old = screen().hover;
  if (widget_of(old)) {
    if (ancestor_p(id, old) || same_parent_p(id, old)) {
      // A held widget the pointer leaves is marked captured, so send_drag_event keeps feeding it.
      if (old == screen().capture) widget_of(old)->flags |= widget_flag::captured;
      send_mouse_event(widget_event::over, old, routing.last_x, routing.last_y, flags | flag::away);
    }
    if (widget_of(id) && (ancestor_p(old, id) || same_parent_p(id, old))) {
      widget_of(id)->flags &= ~widget_flag::captured;
      send_mouse_event(widget_event::over, id, x, y, flags);
      sent = true;
    }
  }
  if (widget_of(id)) screen().hover = id;
}

bool mouse_move(widget_id id, float x, float y, uint32_t flags, bool top) {
  // With no hover, as on the first move or after a window switch, each widget on the path down
  // gets `over` as the recursion passes it.
  if (!widget_of(screen().hover)) send_mouse_event(widget_event::over, id, x, y, flags);
  bool answer = false;
  bool sent = false;
  // Recurses into the topmost child, in that child's coordinates. Only the deepest widget under
  // the point becomes the hover.
  if (const widget_id child = widget_at(id, x, y)) {
    const widget* record = widget_of(child);
    answer = mouse_move(child, x - record->x1, y - record->y1, flags, false);
  } else if (widget_of(id)) {
    if (screen().hover != id) enter_widget(id, x, y, flags, sent);
    routing.last_x = x;
    routing.last_y = y;
  }
  const widget* record = widget_of(id);
  // all_over widgets hear every move, unless a descendant answered `done` or an `over` was just
  // sent on entering.
  if (!answer && !sent && record && record->flags & widget_flag::all_over)
    answer = send_mouse_event(widget_event::over, id, x, y, flags);
  // Only the outermost call sends to the captured widget, so it gets one drag event per report.
  if (top) send_drag_event(widget_event::over, x, y, flags, widget_flag::all_over);
  return answer;
}

void send_click(widget_id id, float x, float y, uint32_t flags, button_answer& answer) {
  // A double click chosen deeper in the tree stays a double click for the ancestors: click_state
  // is already 10 for them, so only click_type carries it. Each double click is preceded by a
  // plain click.
  if (answer.click_type == widget_event::dbl_click ||
      (routing.click_state == 2 && routing.click_counter < 500)) {
    send_mouse_event(widget_event::click, id, x, y, flags);
    answer.clicked = send_mouse_event(widget_event::dbl_click, id, x, y, flags);
    answer.click_type = widget_event::dbl_click;
    routing.click_state = 10;
  } else {
    answer.clicked = send_mouse_event(widget_event::click, id, x, y, flags);
    answer.click_type = widget_event::click;
  }
}

// Depth first. The deepest widget gets the button event first, and ancestors get it only while no
// one has answered `done`. On a press, every widget on the path is recorded in captures, innermost
// first.
button_answer mouse_button(uint32_t type, widget_id id, float x, float y, uint32_t flags) {
  button_answer answer;
  const widget_id child = widget_at(id, x, y);
  if (child) {
    const widget* record = widget_of(child);
    answer = mouse_button(type, child, x - record->x1, y - record->y1, flags);
  }
  if (!answer.sent) answer.sent = send_mouse_event(type, id, x, y, flags);
  if (!widget_of(id)) return answer;
  if (type == widget_event::down) screen().captures.push_back(id);
  // A release clicks only a widget that was pressed in the same press and whose descendants
  // handled no click. Only the innermost widget takes the focus.
  if (type == widget_event::up && !answer.clicked && captured_p(id)) {
    send_click(id, x, y, flags, answer);
    const widget* record = widget_of(id);
    if (!child && record && record->flags & widget_flag::focusable && !(record->flags & widget_flag::focused))
      set_focus(id);
  }
  return answer;
}

void mouse_click(uint32_t type, widget_id window, float x, float y, uint32_t flags) {
  // type is button * 2 + state + 1, so only the first button's release (2) equals
  // widget_event::up. The other buttons' releases end at the check below.
  if (type == widget_event::down) screen().capture = screen().hover;
  mouse_button(type, window, x, y, flags);
  if (type != widget_event::up) return;
  // Lets a held widget the pointer has left hear the release too.
  send_drag_event(widget_event::up, x, y, flags, ~0u);
  screen().capture = no_widget;
  screen().captures.clear();
  // 10 becomes 0, so a double click does not start another wait; anything else becomes 2 and the
  // counter starts from 0.
  routing.click_state = routing.click_state == 10 ? 0 : 2;
  routing.click_counter = 0;
}

// Depth first, like the buttons. The widget's own handler is not called, and the delta travels in
// the event's fifth field.
bool mouse_wheel(float delta, widget_id id, float x, float y, uint32_t flags) {
  bool done = false;
  if (const widget_id child = widget_at(id, x, y)) {
    const widget* record = widget_of(child);
    done = mouse_wheel(delta, child, x - record->x1, y - record->y1, flags);
  }
  const widget* record = widget_of(id);
  if (done || !record || !face_p(*record) || disabled_p(*record)) return done;
  return dispatch_event(widget_event::wheel, {record->face, x, y, 0, delta}, flags);
}

void route_item(const input_item& item) {
  switch (item.kind) {
    case input_item::key: send_key_event(no_widget, item.a, item.special); break;
    case input_item::mouse: route_mouse_report(item.a, item.b, item.c, item.release); break;
    case input_item::cursor_report:
      // The terminal's cursor report is 1-based, while inline_top and inline_left are 0-based.
      screen().inline_top = item.a - 1;
      screen().inline_left = item.b - 1;
      break;
  }
}

// Runs at static initialisation, so the sender is installed before any event can be routed.
[[maybe_unused]] const bool installed = (reset_routing(), true);

}  // namespace

void process_input() {
  std::vector<input_item> items;
  input_buffer().process(items);
  for (const input_item& item : items) route_item(item);
}

void advance_click_counter(int ms) {
  // Example: 20 passes of 33 ms reach 660 and the cap holds it at 800 after 25. Only values below
  // 500 make a double click.
  if (routing.click_state == 2) routing.click_counter = std::min(routing.click_counter + ms, 800);
}

bool send_key_event(widget_id id, int32_t character, int32_t special) {
  // no_widget means the focused widget.
  const widget_id target = id ? id : screen().focus;
  const widget* record = widget_of(target);
  if (!record || disabled_p(*record)) return false;
  int32_t key = character;
  uint32_t flags = 0;
  // Back-tab arrives as Tab (9) with shift. Any other special key is sent as its own code, flagged
  // special_key.
  if (special == special_key::back_tab) {
    key = 9;
    flags = flag::shift;
  } else if (special) {
    key = special;
    flags = flag::special_key;
  }
  if (key == 0) return false;
  // key-down, then key. Each goes to `awake` only while the widget is still there, and the first
  // `done` ends the routing.
  for (const uint32_t type : {widget_event::key_down, widget_event::key}) {
    if (face_p(*record) && dispatch_event(type, {record->face, 0, 0, key, 0}, flags)) return true;
    record = widget_of(target);
    if (!record) return false;
  }
  // The widget's own handler runs only when neither event was answered. Its result is not
  // reported, so this path answers false.
  handle_widget_event(target, {widget_event::key, 0, 0, key});
  return false;
}

bool send_value_event(uint32_t type, widget_id id, int32_t value) {
  const widget* record = widget_of(id);
  if (!record || disabled_p(*record) || !face_p(*record)) return false;
  return dispatch_event(type, {record->face, 0, 0, value, 0}, 0);
}

bool send_mouse_event(uint32_t type, widget_id id, float x, float y, uint32_t flags) {
  const widget* record = widget_of(id);
  if (!record || disabled_p(*record)) return false;
  // The widget's handler runs first, then `awake`, which sees the record as the handler left it.
  handle_widget_event(id, {type, x, y, 0});
  record = widget_of(id);
  if (!record || !face_p(*record)) return false;
  return dispatch_event(type, {record->face, x, y, 0, 0}, flags);
}

bool dispatch_event(uint32_t type, const event_data& data, uint32_t flags) {
  // The scope keeps the event data alive while the event! refers to it, until this function
  // returns.
  const dispatch_scope scope(data);
  const cell event = event::make_dispatched(type, scope.reference(), flags);
  // The stack height is saved so that whatever `awake` or a caught error left is dropped before
  // returning.
  cell* const base = stack::top();
  const tracing_off untraced;
  bool done = false;
  // An error, or an exit made an error by the try-all frame, ends at this frame: actors print
  // their own errors, so nothing is left to report here.
  stack::catch_error(words::try_, true, [&] {
    interpreter::library::call(interpreter::library::entry::awake, &event, 1);
    // `done` counts only when it is the last value `awake` pushed.
    done = word_symbol(*stack::last_pushed()) == done_symbol();
  });
  // Clears what a caught exit or error left pending, so it does not carry on past this frame.
  stack::pending().code = 0;
  stack::top() = base;
  return done;
}

void route_mouse_report(int32_t cb, int32_t column, int32_t row, bool release) {
  const widget_id window = screen().current ? screen().current->window : no_widget;
  const widget* record = widget_of(window);
  if (!record) return;
  // The low two bits plus bit 6 moved down to 4. Example: 0x40 gives 4 (wheel, delta +1), 0x41
  // gives 5 (delta -1), and 35 gives 3 (move with no button).
  const int32_t button = (cb & 3) + ((cb & 0x40) >> 4);
  const float x = static_cast<float>(column) - 1 - record->x1;
  // Inline, the interface starts at inline_top, so that row is taken off too.
  const float y = static_cast<float>(row) - static_cast<float>(screen().inline_top) - 1 - record->y1;
  // Bits 2 and 3 of the byte are multiplied by flag::shift; bit 4 adds control.
  const uint32_t flags = static_cast<uint32_t>((cb >> 2) & 3) * flag::shift | (cb & 16 ? flag::control : 0);
  if (button <= 2) {
    const int state = release ? 1 : 0;
    // Example: a press of the first button while last_button_state is 1 sends type 1. The release
    // sends 2. Further presses in between are drags.
    if (state != routing.last_button_state) {
      routing.last_button_state = state;
      mouse_click(static_cast<uint32_t>(button * 2 + state + 1), window, x, y, flags);
    } else {
      mouse_move(window, x, y, flags | flag::down, true);
    }
  } else if (button == 3) {
    mouse_move(window, x, y, flags, true);
  } else if (button == 4 || button == 5) {
    mouse_wheel(button == 4 ? 1.0f : -1.0f, window, x, y, flags);
  }
}

void reset_routing() {
  // Pointer and click state start over: no button held and no click waiting.
  routing = routing_state{};
  set_widget_event_sender(deliver_widget_event);
}

}  // namespace tav::tui
