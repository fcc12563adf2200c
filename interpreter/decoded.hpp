// Decoded forms of plain functions. A function whose body only reads its arguments, locals and
// global values, sets its arguments, locals and global words, applies the original operators to
// numbers (and compares chars, none, logic, char and integer values for equality, and text; the
// comparison natives called by name too), chooses with if, either, unless, case, any or all, does a
// block written in it, repeats one with loop, repeat (its word its own, or a global word set as a
// set-word of it is), while, until, foreach, forall (their words its own) or forever, breaks out of one, returns or exits, reads a series with length?, tail?,
// head?, pick, first to fifth, last or empty?, takes mod, modulo or // of two integers, selects a
// map's value by a key, asks none? or another datatype test, takes a char's code with to integer!,
// reads a path of a word and one element (a block's cell, an object's field, a map's value), and
// calls functions of the same kind runs from a tree decoded once, instead of walking its cells at
// every call. Its arguments and locals are the cells of its frame, and a set-word of one is a store into
// that cell. Such a run changes nothing a program can see but the words it sets and the block cells
// it stores into through paths (and, in a statement that ends in it, a block poked or reversed in
// place): it runs no native but those reads (done in place, for the series they read quietly),
// allocates nothing but the blocks `reduce` makes of a block written in it, pushes no frame, and a
// run dropped puts back the frame it was given, every word it set and every block cell it stored
// into. So
// whenever something is not as the tree expects (an operand of another type, a zero divisor, a
// word or a block changed since, a deep recursion, Ctrl-C in a loop) the run is dropped and the
// walk runs the body from its start, raising what it always raises.
//
// A form belongs to what it was made from: a function's to its record (the more-series), a loop
// body's to the block's buffer. The collector knows it: in each collection, once that owner is
// marked, everything the form names on the heap is marked too, and a form whose owner was not
// marked is dropped with it. What a form names, and why each may be read:
//   - the function cell, its argument list and body cells: compared with what the record holds
//     now before anything is decoded from them again;
//   - the blocks it was decoded from (the body, the blocks and parens in it, the paths it calls
//     through, a callee's argument list) and its copy of their cells: compared with the blocks
//     only after its words are found to hold what they held, as a block may be reached only
//     through them (a callee's list through the callee);
//   - the contexts whose values it reads or sets (global contexts, or an object's), and the
//     value each guarded word held (the natives, operators and functions it calls in place):
//     read at every run, before anything else;
//   - the values written in the code (literals, typesets of the places of arguments);
//   - the forms of the functions it calls: each callee is a value a guard holds, so its record,
//     and its form with it, live as long as the caller's form.
// Marked with the form, none of these is freed while it may be read; dropped with the owner, no
// form names a node freed and made again.
#pragma once
#include <cstdint>

#include "datatypes/function.hpp"
#include "runtime/cell.hpp"

namespace tav::interpreter::decoded {

// The test build turns the forms off with TAV_DECODED=0, to compare against, and the runs of
// functions called back from C++ (run_called_back) with TAV_FAST_CALLBACKS=0, and the blocks made
// by runs (`reduce` of a block written in the code) with TAV_DECODED_MAKES=0, and the loops in a
// loop's body and repeat over a word not the function's own with TAV_DECODED_NESTED_LOOPS=0, and
// a break or return at a loop body's own level (which leaves the loop the walk runs) with
// TAV_DECODED_LEAVES=0, and the passes of a loop the walk runs that go from one to the next without
// leaving the form's run (run_passes) with TAV_LOOP_PASSES=0, and a store into the frame of a
// math operator's value made in one step with TAV_DECODED_FUSED_STORES=0, and a callee's body run
// straight from its call (a call of one argument by its own runner, the statements of its body in
// the call's, a last read of an argument or local there) with TAV_DECODED_DIRECT_CALLS=0, and a
// conditional's block in a loop's body that does not decode, walked by a pass dropped there while
// the code around it is decoded, with TAV_DECODED_WALKED_BLOCKS=0 (the whole body is walked then),
// and a set that is a whole statement of a form run statement by statement, left out of the
// journal, with TAV_DECODED_STATEMENT_SETS=0.
// The first two are read here and by the walk's loops.
#ifdef TAV_TEST_MODES
bool enabled();
bool loop_passes();
#else
inline constexpr bool enabled() { return true; }
inline constexpr bool loop_passes() { return true; }
#endif

// What the forms keep between runs, which the walk and the natives move.
struct module_state {
  // Set while the walk runs a body whose decoded run was dropped: the functions it calls are
  // walked too, so that none is tried and dropped again on the way to what made the run fail.
  bool walking = false;
  // Counts what may have changed code: a native, action or routine called, a set-path, or code
  // evaluated again by C++ code that may have changed some since. A form's cells are compared
  // with its copy of them only when this moved; the words it relies on are looked at on every run.
  uint32_t epoch = 1;
  // Counts the runs from the walk: what a form was checked for at one serial holds until the
  // next. Anything but a decoded run that may have set a word a form relies on counts one more.
  uint64_t serial = 0;
};
inline module_state& shared() {
  static constinit module_state kept;
  return kept;
}

inline void code_may_change() { ++shared().epoch; }
struct code_change_scope {
  code_change_scope() { ++shared().epoch; }
  ~code_change_scope() { ++shared().epoch; }
  code_change_scope(const code_change_scope&) = delete;
  code_change_scope& operator=(const code_change_scope&) = delete;
};

enum class outcome : uint8_t { done, no_form, dropped };

// The body of a plain function, its arguments at `arguments`, run from its decoded form: done
// with its value in `result`, no_form when it has none, dropped when the run could not finish.
// A dropped run of a body that stores through a path (`b/4: x`) stops at a statement, having done
// all before it and nothing of it, its frame and words as they were there: the walk goes on from
// that statement (`resume`, its index in the body). Any other dropped run leaves its frame and
// the words it set as they were (`resume` is from_start), and the walk runs the body from its
// start.
inline constexpr uint32_t from_start = ~0u;
outcome run(const cell& function, cell* arguments, cell& result, uint32_t& resume);

inline bool usable() { return enabled() && !shared().walking; }

// The most cells the frame of a decoded function holds (its arguments, then its refinements and
// their arguments, then its locals); its callers keep them in a fixed array.
inline constexpr uint32_t frame_limit = 16;

// A plain function called back from C++ with `count` values, run from its decoded form with the
// frame a call from C++ gives it (those values for its arguments, none for those not given, its
// refinements off, then its locals) in `frame`, which holds frame_limit cells: done with its value
// in `result` and its frame's cells as the body left them; anything else, having done nothing,
// for the walk to call it. Only a function whose form sets no words, and whose arguments admit
// the values, runs so.
outcome run_called_back(const cell& function, const cell* values, uint32_t count, cell* frame, cell& result);
// The function a call back ran last, called back again with two values (a comparator) while nothing
// has moved since that run was done: run_called_back without the checks that run passed. no_form
// when it is not so, having done nothing.
outcome run_called_back_again(const cell& function, const cell& first, const cell& second, cell& result);

// A run from the walk, or anything but a decoded run that may have set a word a form relies on.
inline void words_may_change() { ++shared().serial; }

// The decoded form of a block run again and again, a loop's body: its statements may set words
// of global contexts and store into blocks' cells (`b/4: x`) anywhere, or an object's field
// through a path (`o/x: y`) as their last step, and hold loops of their own (loop, repeat over a
// word set through its value cell, while, until, forever), so
// that a run dropped at one statement has done all before it and nothing of it (the words it set
// in it put back); the walk goes on from that statement (at `resume`).
struct form;
// What the walk may hold on its stacks beyond their tops, in cells and call frames.
struct stack_room {
  int64_t cells = 0;
  int64_t frames = 0;
};

struct block_form {
  form* found = nullptr;
  uint32_t generation = 0;
  // Where things stood after the last pass that ran from the form to its end: while nothing has
  // moved since, the next pass needs no checks.
  uint64_t serial = 0;
  uint32_t epoch = 0;
  uint32_t cycles = 0;
  stack_room room{};
  // A loop's body, whose break or return at its own level the loop takes (not while's condition).
  bool loop_body = true;
};
// The block's form, decoded; none found when it has none.
block_form find_block_form(const cell& block);
outcome run_block(block_form& handle, cell& result, uint32_t& resume);

// What readies the next pass of a loop between two passes of its body's form (its word set, its
// count moved on), as the loop's native does between two passes it runs: readied; over when the
// loop ends there; native when only the native can (it has done nothing, and does it itself).
class pass_step {
 public:
  enum class next : uint8_t { readied, over, native };
  virtual next ready_in_run() = 0;

 protected:
  ~pass_step() = default;
};
// Passes of a loop's body from its form, one after another while each runs to its end with no
// exit pending and no Ctrl-C, `step` readying each next one: nothing runs between two of them but
// the form and the step, so that what run_block checks before a pass is checked again only when
// the step or a collection moved it. Answers as run_block for the last pass run, with `over` set
// when the step ended the loop.
outcome run_passes(block_form& handle, cell& result, uint32_t& resume, pass_step& step, bool& over);

struct walking_scope {
  bool saved = shared().walking;
  walking_scope() { shared().walking = true; }
  ~walking_scope() { shared().walking = saved; }
  walking_scope(const walking_scope&) = delete;
  walking_scope& operator=(const walking_scope&) = delete;
};

// A new runtime starts with no forms: those of the last one name nodes of a heap that is gone.
void reset();
// The code of the routines that answer whether a value is of a datatype, which a layer above makes:
// a call of one is a decoded read.
void provide_type_test(routine::code code);
void read_test_mode();

}  // namespace tav::interpreter::decoded
