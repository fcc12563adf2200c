/*
 * Starts the terminal backend and takes over the process's terminal after a start from the
 * snapshot. start_backend writes fixed version, build and product facets onto the platform object
 * and stores the colour mode the probe answered. It then readies the screen, registers the widget
 * marker and installs the event loop, in that order. take_over_process asks the library's
 * colour-support entry for the mode instead, then re-reads the screen size through on_resize.
 */
#include "view/backends/terminal/backend_start.hpp"

#include <cstdint>

#include "datatypes/call_stack.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/values.hpp"
#include "interpreter/library_calls.hpp"
#include "view/backends/terminal/event_loop.hpp"
#include "view/backends/terminal/face_access.hpp"
#include "view/backends/terminal/screen.hpp"
#include "view/backends/terminal/widget.hpp"

namespace tav::tui {
namespace {

inline constexpr uint8_t platform_version[] = {10, 10, 10};
inline constexpr int32_t platform_build = 1000;
inline constexpr int32_t platform_product = 0;
inline constexpr int true_color = 4;
inline constexpr int palette_256 = 2;

void set_field(const cell& object, const char* name, const cell& value) {
  set_facet(object, symbol::resolve(symbol::make(name)), value);
}

int color_mode_of(int32_t probed_color_mode) {
  // Any answer but the palette's keeps 24-bit colour.
  return probed_color_mode == palette_256 ? palette_256 : true_color;
}

}  // namespace

void take_over_process() {
  cell* const base = stack::top();
  interpreter::library::call(interpreter::library::entry::color_support, nullptr, 0);
  const cell probed = *stack::last_pushed();
  // Putting the stack top back drops whatever the library call pushed, once its answer has been
  // copied out.
  stack::top() = base;
  // An answer that is not an integer counts as true colour, so only an integer 2 selects the
  // 256-colour palette; an answer of 3 gives 4.
  screen().color_mode = color_mode_of(probed.type() == TYPE_INTEGER ? scalar::integer_value(probed) : true_color);
  on_resize();
}

void start_backend(const cell& platform, int32_t probed_color_mode) {
  cell version;
  tuple::make_at(version, 3, platform_version);
  set_field(platform, "version", version);
  set_field(platform, "build", scalar::integer(platform_build));
  set_field(platform, "product", scalar::integer(platform_product));
  screen().color_mode = color_mode_of(probed_color_mode);
  screen_init();
  register_widget_marker();
  install_event_loop();
}

}  // namespace tav::tui
