// Switches the test build reads from the environment to turn a fast path off and compare: each
// is on unless it is set to "0".
#pragma once
#include <cstdlib>
#include <cstring>

namespace tav {

inline bool test_switch_on(const char* name) {
  const char* setting = std::getenv(name);
  return !(setting && std::strcmp(setting, "0") == 0);
}

}  // namespace tav
