// Output hooks: where the values printed by the language go.
#pragma once

#include "runtime/cell.hpp"

namespace tav::output_hooks {

// Writes a string! value (head index in payload 1, node in payload 2) from its head to
// its tail to standard output by its unit width, between the terminal backend's hooks.
void print_value(const cell& value, bool newline);

}  // namespace tav::output_hooks
