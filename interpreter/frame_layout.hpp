// Which frame cell each value of a function's or routine's call takes, read from its argument
// list: the walk's calls, apply and the decoded forms all lay frames out through here.
#pragma once
#include <cstdint>

#include "datatypes/function.hpp"
#include "datatypes/series.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/cell.hpp"

namespace tav::interpreter {

// A frame holds the mandatory arguments from cell 0, then each refinement (false while not given)
// followed by its arguments (none while not given), then the locals: the first cell for /local
// itself (false), one cell for each local word after it (none). A refinement's cell is the slot
// of its entry in the list (word::slot_of), its arguments the cells right after it.
struct frame_layout {
  uint32_t mandatory = 0;
  // The cells of the refinements and their arguments; 0 when there are more than
  // summary::off_limit of them (then only the list says which is which).
  uint32_t optional = 0;
  uint32_t off_bits = 0;  // bit i set: optional cell i is a refinement (false), clear: an argument
  uint32_t locals = 0;    // /local's cell and its words', 0 without /local
  uint32_t first_local = 0;  // mandatory + optional, kept for the calls that read it
  bool refinements = false;

  uint32_t locals_at() const { return first_local; }
  uint32_t size() const { return first_local + locals; }
  // Whether the optional cells are all counted, so that a frame can be laid out without the list.
  bool summarized() const { return !refinements || optional > 0; }
};

// The layout of a function's or routine's frame, from its argument list's summary.
[[gnu::always_inline]] inline frame_layout layout_of(const cell& list) {
  const uint32_t summary_bits = function::list_summary(list);
  frame_layout layout;
  layout.mandatory = summary_bits & summary::mandatory_mask;
  layout.refinements = (summary_bits & summary::refinements) != 0;
  if (layout.refinements) {
    layout.optional = (summary_bits >> summary::off_shift) & summary::off_mask;
    layout.off_bits = function::list_extra(list);
  }
  layout.locals = summary_bits >> summary::count_shift;
  layout.first_local = layout.mandatory + layout.optional;
  return layout;
}

// The optional cells of a frame at `frame` as a call starts them: each refinement false, or true
// where the bit of its cell is set in `given`, and each of their arguments none. The layout must
// be summarized.
[[gnu::always_inline]] inline void start_optional(const frame_layout& layout, cell* frame, uint32_t given = 0) {
  for (uint32_t k = layout.mandatory, falses = layout.off_bits; k < layout.first_local; ++k, falses >>= 1)
    frame[k] = falses & 1 ? cell{TYPE_LOGIC, (given >> k) & 1, 0, 0} : none_cell;
}

// The locals of a frame as a call starts them, written from `at` (the frame's cell `locals_at`).
[[gnu::always_inline]] inline void start_locals(const frame_layout& layout, cell* at) {
  if (!layout.locals) return;
  at[0] = cell{TYPE_LOGIC, 0, 0, 0};
  for (uint32_t i = 1; i < layout.locals; ++i) at[i] = none_cell;
}

// Whether a list entry is an argument (not a return type): a refinement's arguments are the
// entries after its own up to the first that is not one, each in the frame cell after the last.
[[gnu::always_inline]] inline bool refinement_argument_p(const cell& entry) {
  return entry.type() == TYPE_TYPESET && detail::mode_of(entry) != mode::returns;
}

// The frame cell of a function's refinement, from its entry in the list, and that of its n-th
// argument (from 1).
[[gnu::always_inline]] inline uint32_t refinement_cell(const cell& entry) { return word::slot_of(entry); }
[[gnu::always_inline]] inline uint32_t refinement_argument_cell(const cell& entry, uint32_t n) {
  return word::slot_of(entry) + n;
}

}  // namespace tav::interpreter
