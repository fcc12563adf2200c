// Decoded forms of plain functions. A function whose body only reads its arguments and global
// values, applies the original operators to numbers, chooses with if, either or unless, does a
// block written in it and calls functions of the same kind runs from a tree decoded once, instead
// of walking its cells at every call. Such a run changes nothing a program can see: it sets no
// word, runs no native, allocates nothing and pushes no frame. So whenever something is not as
// the tree expects (an operand of another type, a zero divisor, a word or a block changed since,
// a deep recursion) the run is dropped and the walk runs the body from its start, raising what it
// always raises.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::interpreter::decoded {

// The test build turns the forms off with TAV_DECODED=0, to compare against.
#ifdef TAV_TEST_MODES
extern bool enabled;
#else
inline constexpr bool enabled = true;
#endif

// Set while the walk runs a body whose decoded run was dropped: the functions it calls are walked
// too, so that none is tried and dropped again on the way to what made the run fail.
extern bool walking;

// Counts what may have changed code: a native, action or routine called, a set-path, or code
// evaluated again by C++ code that may have changed some since. A form's cells are compared with
// its copy of them only when this moved; the words it relies on are looked at on every run.
extern uint32_t epoch;
inline void code_may_change() { ++epoch; }
struct code_change_scope {
  code_change_scope() { ++epoch; }
  ~code_change_scope() { ++epoch; }
  code_change_scope(const code_change_scope&) = delete;
  code_change_scope& operator=(const code_change_scope&) = delete;
};

enum class outcome : uint8_t { done, no_form, dropped };

// The body of a plain function, its arguments at `arguments`, run from its decoded form: done
// with its value in `result`, no_form when it has none, dropped when the run could not finish.
outcome run(const cell& function, const cell* arguments, cell& result);

inline bool usable() { return enabled && !walking; }

struct walking_scope {
  bool saved = walking;
  walking_scope() { walking = true; }
  ~walking_scope() { walking = saved; }
  walking_scope(const walking_scope&) = delete;
  walking_scope& operator=(const walking_scope&) = delete;
};

// A new runtime starts with no forms: those of the last one name nodes of a heap that is gone.
void reset();
void read_test_mode();

}  // namespace tav::interpreter::decoded
