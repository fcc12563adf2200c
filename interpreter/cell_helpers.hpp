// Cell helpers: printing an error without raising it, and the SWITCH/SELECT lookup. `copy_cell`
// is in runtime/cell.hpp and `fire` in runtime/errors.hpp.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/errors.hpp"

namespace tav {

// Prints the error the arguments make, as an uncaught one would be printed, without raising it.
void print_error(error_id id, uint32_t count = 0, const cell* args = nullptr);

// SWITCH and SELECT: the value in the first argument cell is looked up in the block in the
// second. Candidates are the elements whose type is the value's (every element with `push`,
// else every other one from the first), compared for equality. The answer: with `to_block`
// the first block! after the match, otherwise the element after it (the match itself when it
// is the last); none without a match, when no block follows, or for a block! value. It is
// pushed with `push`, else it becomes the result.
cell* switch_lookup(bool push, bool to_block);

}  // namespace tav
