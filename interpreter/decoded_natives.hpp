// Natives a decoded form calls in place: those of fixed arity whose work, for arguments of the
// types they are checked against, is a value computed from them, without raising, allocating or
// running other code, and the action next on a series whose next is the series module's. find,
// the one row that may allocate (comparing a block's values), is called only where a collection
// may come. Any other argument leaves the call to the walk, which raises what it raises.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/memory.hpp"

namespace tav::interpreter::decoded_natives {

// The test build turns the calls in place off with TAV_DECODED_NATIVES=0, to compare against, and
// with them the float math made in place and the stores into blocks' cells anywhere in a form.
#ifdef TAV_TEST_MODES
bool enabled();
#else
inline constexpr bool enabled() { return true; }
#endif
void read_test_mode();

// What an operator does in a decoded form: the walk's fast operators, and divide, which a form
// applies to two numbers as the action does (detail::classify's kinds and codes).
uint32_t classify_operator(const cell& op, int32_t& code);

// The row of the native the callable is, 0 for one not called in place.
uint32_t row_of(const cell& callable);
// The row of type?/word when the callable is the native type?, else 0.
uint32_t type_word_row_of(const cell& callable);
uint32_t arity_of(uint32_t row);
// The call's value from its arguments: false, with nothing done, when an argument is not of a
// type the row takes.
bool call(uint32_t row, const cell* arguments, cell& out);
// Whether the row's call may allocate: the caller calls it only where a collection may come.
bool allocates_p(uint32_t row);

// Actions a form calls in place, which change the block or map they are given (or the string
// appended to): poke, append and insert of a value and take of one, without refinements,
// append/only, reverse/part and put. 0 for any other callable; `part` for reverse/part (append/only
// is found by its path).
namespace change {
inline constexpr uint32_t none = 0, poke = 1, reverse_part = 2, put = 3, append = 4, take = 5, insert = 6,
                          append_only = 7;
}
uint32_t change_of(const cell& callable, bool part);
uint32_t change_arity(uint32_t which);
// Whether a form can put the change back (all but put): it may then make it anywhere, not only
// as a statement's last step.
bool undoable_p(uint32_t which);
// The cells of a block a change acts on, found before anything changes: `count` cells from `at`
// for poke and reverse/part, the cell taken, or where the value goes for insert and append (whose
// buffer has room for it: nothing moves the buffer). False where change_in_place answers false.
struct site {
  series_buffer* buffer;
  uint32_t at;
  uint32_t count;
};
bool site_of(uint32_t which, const cell* arguments, site& found);
// The change made at the site site_of found for the same arguments, as change_in_place makes it.
bool change_at(uint32_t which, const cell* arguments, const site& found, cell& out);

// append and append/only of a value into a block that site_of refuses only for want of room: the
// room made as the block module's append makes it (a collection may come), so that the change
// can be made. False, with nothing done, for anything else.
bool make_append_room(uint32_t which, const cell* arguments);
// append of text or an integer to a string that change_in_place refuses (no room, or a narrower
// string): the string module's append, as the action makes it (a collection may come), its value
// in `out`. False, with nothing done, unless the string tells no owner of its changes.
bool append_text(const cell* arguments, cell& out);

// Whether the callable is the action form.
bool form_is_action(const cell& callable);
// form of an integer, or of a string of one-byte units, as their modules form them: a new string,
// allocated here (a collection may come). False, with nothing made, for any other value.
bool form_in_place(const cell& value, cell& out);

// Whether the callable is the action copy.
bool copy_is_action(const cell& callable);
// copy of a block, or of a series the series module copies (strings, binaries), as their modules
// copy them, with /part when `part` is given: a new series, allocated here (a collection may
// come). False, with nothing made, for any other value.
bool copy_in_place(const cell& value, const cell* part, cell& out);
// The change made as the action makes it, its value in `out`: false, with nothing done, unless the
// series is a block that tells no owner of its changes and is no form's code, and the other
// arguments are of types the action takes quietly.
bool change_in_place(uint32_t which, const cell* arguments, cell& out);
// put of a value under a key of text, a word, an integer or a char into a map whose put is the
// map module's, as the action puts it, its value in `out`: false, with nothing done, for any
// other arguments, and for a new key unless `may_allocate` (adding one allocates).
bool put_in_place(const cell* arguments, cell& out, bool may_allocate);

}  // namespace tav::interpreter::decoded_natives
