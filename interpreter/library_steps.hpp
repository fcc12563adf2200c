// Library functions whose whole work is a step or two of the actions under them: `first` to
// `fifth`, `last`, `empty?` and `rejoin`. When a call's values are of the kinds those actions
// take without raising and without running other code, the call does their work itself instead
// of walking the body; any other call walks the body as always, so results and errors stay the
// body's.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::interpreter::library_steps {

// The test build turns the steps off with TAV_LIBRARY_STEPS=0, to compare against.
#ifdef TAV_TEST_MODES
bool enabled();
#else
inline constexpr bool enabled() { return true; }
#endif
void read_test_mode();

// Marks the functions the global words hold now, when they are the library's own: their
// more-series carry series_flag::library_step from then on.
void mark();

// load-json's quick reading and to-json's quick writing, which a layer above provides: true with
// the value or text in `result` when it did the function's work, false to leave it to the body.
using codec_step = bool (*)(const cell& input, cell& result);
void provide_json(codec_step reader, codec_step writer);

// For a marked function whose call frame holds its arguments: true when the step did the call's
// work and left its result in the frame; false when the body has to run.
bool run(const cell& function);

// Calls a decoded form makes in place, without a frame, for the values they take quietly: the
// actions length?, tail?, head? and pick on a plain series, and the marked functions first to
// fifth, last, empty?, mod and modulo (while the steps are on), modulo also as the operator `//`,
// the action select on a map! (while the steps and the map lookups in place are on), and the
// operators and, or and xor.
namespace quick {
inline constexpr uint32_t none = 0, length = 1, tail = 2, head = 3, pick = 4, last = 5, empty = 6,
                          first = 7,  // first to fifth: first + 0 to first + 4
    mod = 12, modulo = 13, select = 14, and_ = 15, or_ = 16, xor_ = 17;
}
// Which of these the callable is (quick::none for any other), and how many arguments it takes.
uint32_t quick_of(const cell& callable);
// Which of these an op! made from one of the marked functions, or from the actions and~, or~ and
// xor~, calls (quick::none for any other).
uint32_t quick_operator_of(const cell& op);
inline uint32_t quick_arity(uint32_t which) {
  return which == quick::pick || which == quick::mod || which == quick::modulo || which == quick::select ||
                 (which >= quick::and_ && which <= quick::xor_)
             ? 2
             : 1;
}
// rejoin of a block a decoded form reduces itself: whether the callable is the library's rejoin
// (while the steps and the ASCII join are on), and the string joined from the values when they
// are ASCII pieces, as the step joins them (false, with nothing made, for any others).
bool rejoin_p(const cell& callable);
bool join_ascii(const cell* values, uint32_t count, cell& out);
// A string of one-byte units made of these ASCII bytes (which must not lie in the heap: making the
// string may move what is there).
void make_ascii_text(const char* bytes, uint32_t count, cell& out);
// The call's value from its arguments: false, with nothing done, where the call would raise or
// run other code (the walk then makes it).
bool quick_value(uint32_t which, const cell* arguments, cell& out);

}  // namespace tav::interpreter::library_steps
