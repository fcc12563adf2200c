// Process state: what start-up takes from the process it runs in (test switches, time zone,
// terminal, paths, arguments), as steps each module adds and start-up runs in one fixed order.
#pragma once
#include <cstdint>
#include <iterator>

namespace tav::process_state {

// The order the steps are taken in, whichever order the modules add them. The steps before
// `system_object` need nothing built; the later ones need the vocabulary.
enum class step : uint8_t {
  memory_switches,
  collector_switches,
  hashtable_switches,
  interpreter_switches,
  platform,
  system_object,
  gui_backend,
  count,
};
inline constexpr step first_needing_vocabulary = step::system_object;

using step_function = void (*)();

namespace detail {

// The added steps, each in its slot: zero before any initialiser runs, so that no add finds the
// table unmade, whatever the order of the initialisers.
inline step_function (&slots())[static_cast<uint32_t>(step::count)] {
  static step_function added[static_cast<uint32_t>(step::count)] = {};
  return added;
}

inline constexpr const char* names[] = {
    "memory test switches", "collector test switches", "hashtable test switches", "interpreter test switches",
    "platform",             "system object",           "GUI backend",
};
static_assert(std::size(names) == static_cast<uint32_t>(step::count));

}  // namespace detail

// Adds a module's step, before start-up runs (a namespace-scope initialiser): the registry
// holds pointers into the program alone, so a start snapshot may keep it. Answers true.
inline bool add(step which, step_function take) {
  detail::slots()[static_cast<uint32_t>(which)] = take;
  return true;
}

// Runs the added steps from `first` up to, not including, `end`, in order; `taken`, when
// given, hears each step's name once it has run.
inline void take(step first, step end, void (*taken)(const char* name) = nullptr) {
  for (auto i = static_cast<uint32_t>(first); i < static_cast<uint32_t>(end); ++i) {
    if (!detail::slots()[i]) continue;
    detail::slots()[i]();
    if (taken) taken(detail::names[i]);
  }
}

}  // namespace tav::process_state
