// Natives table: the 107 built-in functions by their fixed index, the calling convention of
// their entries, and the loop-count helpers that compiled loops share with the loop natives.
#pragma once
#include <cstdint>

#include "datatypes/call_stack.hpp"
#include "interpreter/natives.inc"
#include "runtime/cell.hpp"

namespace tav::natives {

// An entry finds its arguments in the current call frame (argument k at stack::arguments() + k:
// the mandatory ones in spec order, then those of the refinements present) and leaves its result
// in cell 0. parameters[0] is the check flag: when set the entry first checks its fixed
// arguments against the native's argument types. Then comes one parameter per refinement, in
// spec order: -1 when absent, else the position of its first argument cell in the frame.
using entry = void (*)(const int32_t* parameters);

// The index of each native: natives::index_if is 1.
enum native_index : uint32_t {
#define TAV_NATIVE_INDEX_NAME(index, name, word, spec) index_##name = index,
  TAV_NATIVES(TAV_NATIVE_INDEX_NAME)
#undef TAV_NATIVE_INDEX_NAME
};

inline constexpr uint32_t table_slots = 120;
inline constexpr uint32_t native_count = 107;

void init();
void register_entries(uint32_t count, const entry* entries);

// Slots 1 to 120 (slot 0 is never used); after `init` slots 1 to 107 hold the entries. Only
// registration fills them.
class table {
 public:
  static entry at(uint32_t slot) { return entries_[slot]; }
  // The slot the next registration fills: 1 before `init`, 108 after.
  static uint32_t next_free() { return next_free_; }

 private:
  friend void init();
  friend void register_entries(uint32_t count, const entry* entries);
  friend struct table_under_test;  // a test puts an entry of its own in a slot
  static inline constinit entry entries_[table_slots + 1]{};
  static inline constinit uint32_t next_free_ = 1;
};

// The scratch block the output natives reduce into (room for 32 cells, kept in the root block).
// A print works behind the buffer's head and puts the head back, so prints may nest.
const cell& print_buffer();
// Makes the print buffer and keeps it in the root block.
void make_print_buffer();
// 1 after the last output of print, 0 after prin.
int32_t last_lf_flag();

// A string! from its head (a head beyond the tail pulled back to it); any other value formed
// into a new string. The text is left pushed, where the collector sees it.
const cell* formed_text(const cell& value);

// The identity test of same?: the same immediate value, or the same series at the same position,
// the same object, the same function.
bool same_core(const cell& value1, const cell& value2);

// A math native's value for arguments of the types decoded forms check it against (see
// interpreter/decoded_natives.cpp), without its refinements: false for a native it does not do.
bool math_in_place(uint32_t index, const cell* arguments, cell& out);

#define TAV_NATIVE_DECLARE(index, name, word, spec) void name##_stack(const int32_t* parameters);
TAV_NATIVES(TAV_NATIVE_DECLARE)
#undef TAV_NATIVE_DECLARE

// The word of native `index` (1 to 107).
const char* word_of(uint32_t index);

// Makes the table and the print buffer and registers the 107 entries in table order.
void init();

// While start-up runs a library source whose blocks are system code, the functions that func,
// function, does and has make from those blocks are made as system code, each body once, and
// appended to this block (rooted by the one who sets it); null the rest of the time.
void collect_system_functions(cell* list);
// Copies `count` entries into consecutive slots from `next_free` on.
void register_entries(uint32_t count, const entry* entries);

// ---- Argument checks of the check flag ------------------------------------------------------
// The interpreter hands over the argument list it built for a native, so that entries called
// with the check flag set can check their arguments against the same types.
void note_arguments(uint32_t index, const cell& list);
// With the check flag set: each fixed argument, and each argument of a refinement present,
// against its typeset; a value outside it raises script/expect-arg.
void check_typesets(uint32_t index, const int32_t* parameters);
inline void check_arguments(uint32_t index, const int32_t* parameters) {
  if (parameters[0]) [[unlikely]]
    check_typesets(index, parameters);
}

// The first argument cell of a refinement by its parameter: null when the refinement is absent.
inline cell* refinement_argument(int32_t position) {
  return position < 0 ? nullptr : stack::argument(static_cast<uint32_t>(position));
}

// A series argument whose head stands past its tail is taken from its tail.
void clip_head(cell& series);

// ---- Conditionals written with their blocks ------------------------------------------------
// if, unless and either called from code where their blocks follow the condition
// as literal blocks: the condition is the frame's first argument, the blocks are read from the
// code (the interpreter then never pushes them), and the native's work is done as its own call
// would do it.
// They hold the first native indices, if to either.
static_assert(index_if == 1 && index_unless == 2 && index_either == 3);
inline constexpr uint32_t last_conditional = index_either;
void run_conditional(uint32_t index, const cell* blocks);

// ---- do written with code ------------------------------------------------------------------
// do called from code with a block, paren or hash! and no refinement: the code runs in
// the frame the call has pushed, as do's own call would run it.
void run_do(const cell& code);

// ---- Loop counts ----------------------------------------------------------------------------
// A float! becomes the integer! truncated toward zero; NaN, infinities and values outside the
// 32-bit range raise script/out-of-range. Other cells are left alone.
void coerce_value(cell& value);
}  // namespace tav::natives
