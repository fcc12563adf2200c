// What the interpreter's modules share: reading code positions, word values, the trace event
// helpers and the cold error paths.
#pragma once
#include <algorithm>
#include <cstdint>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/natives.hpp"
#include "runtime/cell.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/hot_inline.hpp"
#include "runtime/memory.hpp"
#include "runtime/throw.hpp"

namespace tav::interpreter {

// What the cell that caches a callable's argument list keeps of it in payload 3.
namespace summary {
inline constexpr uint32_t mandatory_mask = 0xFF;   // arguments before the first refinement
inline constexpr uint32_t refinements = 0x100;     // its spec has refinements
inline constexpr uint32_t plain = 0x200;           // every mandatory argument is evaluated
inline constexpr uint32_t off_shift = 10;          // frame cells after the mandatory arguments when
inline constexpr uint32_t off_mask = 0x3F;         //   no refinement is given, 0 when above 32
inline constexpr uint32_t off_limit = 32;
inline constexpr uint32_t count_shift = 16;        // the list's trailing count
}  // namespace summary

// How an argument is taken, in header bits 20-21 of its typeset in the list.
namespace mode {
inline constexpr uint32_t shift = 20;
inline constexpr uint32_t evaluated = 0, get_word = 1, lit_word = 2, returns = 3;
}  // namespace mode

}  // namespace tav::interpreter

namespace tav::interpreter::detail {

inline uint32_t mode_of(const cell& typeset) { return (typeset.header >> mode::shift) & 3; }
// The refinement's entry in a callable's argument list, found by its symbol; -1 when there is none.
int32_t find_refinement(const cell& list, const cell& element);

// ---- Code positions -------------------------------------------------------------------------

// Cells in use in a buffer of cells (code, values, argument lists).
inline uint32_t cells_in(const series_buffer* buffer) { return (buffer->tail - buffer->offset) / sizeof(cell); }
inline series_buffer* buffer_of_code(const code& source) { return series::buffer(source.block); }
// Where evaluation stops now: the end it was given, or the tail when the block shrank.
inline uint32_t limit_of(const code& source) { return std::min(source.end, cells_in(buffer_of_code(source))); }
inline bool at_end_p(const code& source, uint32_t index) { return index >= limit_of(source); }
inline const cell& cell_at(const code& source, uint32_t index) { return buffer_of_code(source)->cells()[index]; }
// The code's cells and where evaluation stops, read together once.
struct view {
  const cell* cells;
  uint32_t limit;
};
TAV_HOT_INLINE view view_of(const code& source) {
  series_buffer* buffer = buffer_of_code(source);
  return {buffer->cells(), std::min(source.end, cells_in(buffer))};
}
// Whether a word lies at `index`: only then can an operator follow.
inline bool word_at_p(const code& source, uint32_t index) {
  const view code_view = view_of(source);
  return index < code_view.limit && code_view.cells[index].type() == TYPE_WORD;
}

// ---- Argument stack -------------------------------------------------------------------------

// stack::push_copy and stack::set_last_keep, inline on the paths every expression takes; a full
// stack goes through stack::push_cell, which raises.
TAV_HOT_INLINE cell* push(const cell& value) {
  cell* slot = stack::top();
  if (slot + 1 >= stack::end()) [[unlikely]]
    slot = stack::push_cell();
  else
    stack::top() = slot + 1;
  move_cell(*slot, value);
  return slot;
}

inline void set_result(const cell& value) {
  cell* slot = stack::arguments();
  move_cell(*slot, value);
  stack::top() = slot + 1;
}

// Where the stacks stand, and the exits that arrive as exceptions made pending again there
// (stack::catch_exits, with its position taken inline). The stacks' storage never moves, so the
// position is kept as pointers and turned into indexes only when an exit arrives.
template <class Body>
inline void catch_exits(Body&& body) {
  const stack::call_frame* frames = stack::call_top();
  const cell* arguments = stack::arguments();
  const cell* top = stack::top();
  try {
    body();
  } catch (const system_throw_signal&) {
    if (thrown_code() < tav::code::throw_ || thrown_code() > tav::code::break_) throw;
    stack::restore({stack::frame_index(frames), stack::index_of(arguments), stack::index_of(top)});
  }
}

// ---- Words ----------------------------------------------------------------------------------

// The value cell a bound word names: its context's values at the word's index, when the context
// has values and (outside a function frame, whose words are bound to it alone) the index lies
// within them. Null otherwise; nothing is raised. A word's binding is made by the context that
// resolves it, so the index is taken as it is on this path.
[[gnu::always_inline]] inline cell* bound_value(const cell& word) {
  const node_id context = word::context_of(word);
  if (!context) [[unlikely]] return nullptr;
  const cell& record = *context::cell_of(context);
  const uint32_t slot = word::slot_of(word);
  if (!context::values_reference(record)) [[unlikely]] return nullptr;
  if (context::stack_values_p(record)) {
    if (slot == word::unresolved) [[unlikely]] return nullptr;
    return stack::bottom() + (context::values_reference(record) - 1) + slot;
  }
  series_buffer* values = buffer_of(context::values_reference(record));
  if (slot >= cells_in(values)) [[unlikely]] return nullptr;
  return values->cells() + slot;
}

// Whether `count` (1 or 2) block! values are written at `index` and no operator follows the
// last one (it would take that block as its left operand).
[[gnu::always_inline]] inline bool blocks_at_p(const view& code_view, uint32_t index, uint32_t count) {
  const uint32_t after = index + count;
  if (after > code_view.limit) return false;
  const cell* blocks = code_view.cells + index;
  if (blocks[0].type() != TYPE_BLOCK || (count == 2 && blocks[1].type() != TYPE_BLOCK)) return false;
  if (after == code_view.limit || code_view.cells[after].type() != TYPE_WORD) return true;
  const cell* next = bound_value(code_view.cells[after]);
  return next && next->type() != TYPE_OP;
}

// The value cell of a word; what the fast lookup cannot answer goes to the context module,
// which finds the word by its symbol or raises.
inline cell* word_value(const cell& word) {
  if (cell* slot = bound_value(word)) [[likely]] return slot;
  return context::get(word);
}

// The callable that the word at `index` of system code was tied to at the end of start-up;
// null when it was not tied.
cell* tied_value(node_id node, uint32_t index);
// The same for a word read from a series flagged tied.
cell* tied_word_value(const cell& word);

// The value of the word at `index` of the code: its tie in system code, else its binding's.
inline cell* code_word_value(const code& source, uint32_t index, const cell& word) {
  if (source.system) [[unlikely]]
    if (cell* tied = tied_value(series::node_of(source.block), index)) return tied;
  return word_value(word);
}

// ---- Callables ------------------------------------------------------------------------------

// The typeset's bit of the type (mask 0x80 >> (type & 7) of byte type >> 3).
inline bool admits(const cell& typeset, uint8_t type) {
  return typeset::has_type(typeset, type);
}

// Cell i of a callable's internal record: the two cells of a native! or action!, the five of a
// function! or routine! (cell 1 is the cached argument list for both).
inline cell& more_cell(const cell& callable, uint32_t i) { return buffer_of(function::more_of(callable))->cells()[i]; }

// ---- Callables ------------------------------------------------------------------------------

constexpr bool callable_p(uint8_t type) {
  return type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION || type == TYPE_ROUTINE;
}
// An op! as the callable it was made from: its type byte becomes the source's.
inline cell op_source(const cell& op) {
  cell source = op;
  set_type(source, static_cast<uint8_t>(op.header >> 16));
  return source;
}

// ---- Expressions ----------------------------------------------------------------------------

// Types that evaluate to themselves when met in code.
inline constexpr auto self_evaluating = [] {
  struct table {
    bool types[256];
  } result{};
  for (int type = 1; type < 256; ++type) result.types[type] = true;
  for (uint8_t type : {TYPE_WORD, TYPE_SET_WORD, TYPE_GET_WORD, TYPE_LIT_WORD, TYPE_PAREN, TYPE_PATH, TYPE_GET_PATH,
                       TYPE_SET_PATH, TYPE_LIT_PATH, TYPE_OP, TYPE_NATIVE, TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE,
                       TYPE_ISSUE})
    result.types[type] = false;
  return result;
}();
// Types a word's value is pushed as, rather than called or refused.
inline constexpr auto pushed_as_value = [] {
  struct table {
    bool types[256];
  } result{};
  for (int type = 1; type < 256; ++type) result.types[type] = true;
  for (uint8_t type : {TYPE_UNSET, TYPE_OP, TYPE_NATIVE, TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE})
    result.types[type] = false;
  return result;
}();
// Types of values a word may hold, or be given, without telling the decoded forms: a form guards
// the words it calls through and the datatypes it converts to, and reads other values where they
// lie.
inline constexpr auto unguarded_value = [] {
  auto result = pushed_as_value;
  result.types[TYPE_DATATYPE] = false;
  return result;
}();
// Whether a word going from `before` to `after` may change what a decoded form relies on.
[[gnu::always_inline]] inline bool guarded_change_p(const cell& before, const cell& after) {
  return !unguarded_value.types[before.type()] || !unguarded_value.types[after.type()];
}


// Operators that are still the original add, subtract, multiply or comparisons work on two
// integers or two floats, and compare two chars, without a call.
inline constexpr uint32_t fast_none = 0, fast_math = 1, fast_compare = 2;
bool apply_fast_other(uint32_t kind, int32_t code, cell& left, const cell& right);
// Compare codes 0 to 6 (equal, not-equal, strict-equal, lesser, lesser-or-equal, greater,
// greater-or-equal) and math codes 0 to 2 (add, subtract, multiply) and 4 (remainder, of two
// integers only).
[[gnu::always_inline]] inline bool compare_integers(int32_t code, int32_t a, int32_t b) {
  switch (code) {
    case 0:
    case 2: return a == b;
    case 1: return a != b;
    case 3: return a < b;
    case 4: return a <= b;
    case 5: return a > b;
    default: return a >= b;
  }
}
// Add, subtract, multiply, remainder or divide of two integers; false when it overflows, for a
// zero divisor, and for a quotient that is not an integer.
[[gnu::always_inline]] inline bool integer_math(int32_t code, int32_t a, int32_t b, int32_t& result) {
  if (code == math_op::divide) [[unlikely]] {
    if (b == 0 || (b == -1 && a == INT32_MIN) || a % b != 0) return false;
    result = a / b;
    return true;
  }
  if (code == math_op::remainder) {
    if (b == 0 || (b == -1 && a == INT32_MIN)) [[unlikely]]
      return false;
    result = a % b;
    return true;
  }
  return !(code == 0 ? __builtin_add_overflow(a, b, &result)
           : code == 1 ? __builtin_sub_overflow(a, b, &result)
                       : __builtin_mul_overflow(a, b, &result));
}
[[gnu::always_inline]] inline bool apply_fast(uint32_t kind, int32_t code, cell& left, const cell& right) {
  if (left.type() != TYPE_INTEGER || right.type() != TYPE_INTEGER) return apply_fast_other(kind, code, left, right);
  const int32_t a = integer::get(left), b = integer::get(right);
  if (kind == fast_compare) {
    left = cell{TYPE_LOGIC, compare_integers(code, a, b) ? 1u : 0u, 0, 0};
    return true;
  }
  int32_t result;
  if (!integer_math(code, a, b, result)) [[unlikely]] {
    // A zero divisor and the one quotient that overflows raise their errors in the full call.
    if (code == math_op::remainder || (code == math_op::divide && (b == 0 || (b == -1 && a == INT32_MIN))))
      return false;
    return apply_fast_other(kind, code, left, right);
  }
  integer::set(left, result);
  return true;
}

// The tagged index an operator keeps of the action or native it was made from.
constexpr uint32_t action_source(action_slot slot) { return native::action_tag | static_cast<uint32_t>(slot); }
constexpr uint32_t native_source(natives::native_index index) { return native::native_tag | index; }
// That tagged index of an operator, compared with the two above.
inline uint32_t source_of(const cell& op) {
  return op::source_tag(op) & (native::native_tag | native::action_tag | native::index_mask);
}

// What an operator does when it is still the original one: the math actions and the comparison
// natives have fast paths.
[[gnu::always_inline]] inline uint32_t classify(const cell& op, int32_t& code_out) {
  const uint8_t source = op::source_type(op);
  if (source != TYPE_ACTION && source != TYPE_NATIVE) return fast_none;
  switch (source_of(op)) {
    case action_source(action_slot::add): code_out = math_op::add; return fast_math;
    case action_source(action_slot::subtract): code_out = math_op::subtract; return fast_math;
    case action_source(action_slot::multiply): code_out = math_op::multiply; return fast_math;
    case action_source(action_slot::remainder): code_out = math_op::remainder; return fast_math;
    case native_source(natives::index_equal_p): code_out = actions::op::equal; return fast_compare;
    case native_source(natives::index_not_equal_p): code_out = actions::op::not_equal; return fast_compare;
    case native_source(natives::index_strict_equal_p): code_out = actions::op::strict_equal; return fast_compare;
    case native_source(natives::index_lesser_p): code_out = actions::op::lesser; return fast_compare;
    case native_source(natives::index_greater_p): code_out = actions::op::greater; return fast_compare;
    case native_source(natives::index_lesser_or_equal_p): code_out = actions::op::lesser_or_equal; return fast_compare;
    case native_source(natives::index_greater_or_equal_p): code_out = actions::op::greater_or_equal; return fast_compare;
    default: return fast_none;
  }
}

// The value of a word when its context has values and holds it; null otherwise (nothing is
// raised: the infix lookahead asks this of every word that follows an expression).
[[gnu::noinline]] cell* peek_by_symbol(const cell& word);
[[gnu::always_inline]] inline cell* peek_value(const cell& word) {
  if (cell* slot = bound_value(word)) [[likely]] return slot;
  return peek_by_symbol(word);
}
// The same for the word at `index` of the code, through its tie in system code.
[[gnu::always_inline]] inline cell* code_peek_value(const code& source, const view& code_view, uint32_t index) {
  if (source.system) [[unlikely]]
    if (cell* tied = tied_value(series::node_of(source.block), index)) return tied;
  return peek_value(code_view.cells[index]);
}

// One step of the infix lookahead at `index`, a word: no operator there; an original operator
// applied to two numbers without a call (its right operand a number or a word holding one);
// or an operator that needs its call (`found` tells which operator value and which fast
// operator it is, if any, so that the call does not look the word up again). A caller that runs
// untraced and has run nothing since it checked says so with `untraced`.
enum class operator_step { none, applied, call };
struct found_operator {
  uint32_t kind = fast_none;
  int32_t code = 0;
  const cell* op = nullptr;
};
[[gnu::always_inline]] inline bool fast_operand_p(uint32_t kind, uint8_t type) {
  return type == TYPE_INTEGER || type == TYPE_FLOAT || (type == TYPE_CHAR && kind == fast_compare && fast_paths());
}
template <bool untraced = false>
[[gnu::always_inline]] inline operator_step fast_operator(const code& source, const view& code_view, uint32_t index,
                                                         cell& left, found_operator& found) {
  const cell* slot = code_peek_value(source, code_view, index);
  if (!slot || slot->type() != TYPE_OP) return operator_step::none;
  found.op = slot;
  if (!untraced && trace_switch().on) return operator_step::call;
  found.kind = classify(*slot, found.code);
  if (found.kind == fast_none || index + 1 >= code_view.limit) return operator_step::call;
  const cell* right = &code_view.cells[index + 1];
  if (right->type() == TYPE_WORD) right = peek_value(*right);
  // Only two numbers, or two chars compared, apply here: a call on the right (the common other
  // case) needs no more tests.
  if (!right || !fast_operand_p(found.kind, right->type())) return operator_step::call;
  return apply_fast(found.kind, found.code, left, *right) ? operator_step::applied : operator_step::call;
}

// The operators that follow a value pushed at `start` (push) or in the result slot: the first
// one on its fast path here, the rest of the chain in the loop. `infix_call` calls the operator
// the lookahead found at `index` and goes on with the chain.
uint32_t infix_loop(const code& source, uint32_t index, cell* start, bool push);
uint32_t infix_call(const code& source, uint32_t index, cell* start, bool push, const found_operator& found);
[[gnu::always_inline]] inline uint32_t infix(const code& source, const view& code_view, uint32_t index, cell* start,
                                             bool push) {
  found_operator found;
  switch (fast_operator(source, code_view, index, push ? *start : *stack::arguments(), found)) {
    case operator_step::none: return index;
    case operator_step::call: return infix_call(source, index, start, push, found);
    case operator_step::applied: break;
  }
  index += 2;
  if (index >= code_view.limit || code_view.cells[index].type() != TYPE_WORD) return index;
  return infix_loop(source, index, start, push);
}

// Such an operator whose right operand needs evaluating, its left operand at `start` an integer or
// a float (or a char, compared): the right one is evaluated after it, then both are worked on directly or handed to the
// full call.
uint32_t operate(const cell& callable, const code& source, uint32_t index, const cell& name, cell* start, bool push,
                 uint32_t kind, int32_t code);

// An operator called with its left operand at `start` and its right one from the code.
[[gnu::noinline]] uint32_t call_operator(const code& source, uint32_t index, const cell& op, const cell& name,
                                         cell* start, bool push);
// The operator at `index`, whose lookahead answered that it needs its call, called.
[[gnu::always_inline]] inline uint32_t operator_call(const code& source, uint32_t index, cell* start, bool push,
                                                    const found_operator& found) {
  const cell op = *found.op, name = view_of(source).cells[index];
  const uint8_t left_type = (push ? *start : *stack::arguments()).type();
  if (found.kind != fast_none && fast_operand_p(found.kind, left_type))
    return operate(op_source(op), source, index + 1, name, start, push, found.kind, found.code);
  return call_operator(source, index, op, name, start, push);
}

// if, unless or either (`native`) met in code at `index - 1` with a quick condition, in the code's
// view as the caller read it: answers the index after its blocks, or 0, with nothing written,
// when its call must be made.
[[gnu::noinline]] uint32_t quick_conditional(const code& source, const view& code_view, uint32_t index,
                                             const cell& native, const cell& name, bool push);

// do (`native`) met in code at `index - 1` with a block after it: answers the index after the
// block, or 0, with nothing written, when its call must be made.
[[gnu::noinline]] uint32_t quick_do(const code& source, const view& code_view, uint32_t index,
                                    const cell& native, const cell& name, bool push);

// A call of a callable met in code at `index - 1`, its arguments from `index` on.
uint32_t call_from_code(const cell& callable, const code& source, uint32_t index, bool push, const cell& name,
                        bool infix);

// One argument expression, pushed: a value or a word holding one is pushed straight away, with
// the operators after it unless `no_infix`; anything else is a full expression. Not for traced
// evaluation, which fires events at each step. At the end of the code nothing is done and
// `no_argument` is answered.
inline constexpr uint32_t no_argument = ~0u;
uint32_t call_argument(const code& source, uint32_t index, const cell& function, bool no_infix);
// The same with the code's view read by the caller: it stays as it is while only values and
// operators applied without a call were met, and is read again after anything that may run code
// (which may change the block or move its cells).
[[gnu::always_inline]] inline uint32_t evaluate_argument(const code& source, view& code_view, uint32_t index,
                                                         bool no_infix) {
  if (index >= code_view.limit) [[unlikely]]
    return no_argument;
  const cell* value = &code_view.cells[index];
  const uint8_t type = value->type();
  uint32_t next;
  if (!self_evaluating.types[type]) {
    if (type != TYPE_WORD) [[unlikely]] {
      next = do_expression(source, index, flag::push | (no_infix ? flag::no_infix : 0));
      code_view = view_of(source);
      return next;
    }
    value = source.system ? nullptr : bound_value(*value);
    if (!value || !pushed_as_value.types[value->type()]) {
      // A function is called here as do_expression would call it.
      next = value && value->type() == TYPE_FUNCTION
                 ? call_argument(source, index, *value, no_infix)
                 : do_expression(source, index, flag::push | (no_infix ? flag::no_infix : 0));
      code_view = view_of(source);
      return next;
    }
  }
  cell* start = push(*value);
  ++index;
  if (no_infix || index >= code_view.limit || code_view.cells[index].type() != TYPE_WORD) return index;
  found_operator found;
  switch (fast_operator(source, code_view, index, *start, found)) {
    case operator_step::none: return index;
    case operator_step::call: next = infix_call(source, index, start, true, found); break;
    case operator_step::applied:
      index += 2;
      if (index >= code_view.limit || code_view.cells[index].type() != TYPE_WORD) return index;
      next = infix_loop(source, index, start, true);
      break;
  }
  code_view = view_of(source);
  return next;
}
[[gnu::always_inline]] inline uint32_t evaluate_argument(const code& source, uint32_t index, bool no_infix) {
  view code_view = view_of(source);
  return evaluate_argument(source, code_view, index, no_infix);
}

// ---- Trace ----------------------------------------------------------------------------------

inline bool traced_p(const code* source) { return trace_switch().on && !(source && source->system); }
int32_t offset_in(const code* source, uint32_t index);
[[gnu::cold]] void trace(uint32_t event, const code* source, uint32_t index, const cell* value,
                         const cell* reference = nullptr);

// ---- Frame names ----------------------------------------------------------------------------

// A name that is not a word! names the call <anon>.
const cell& call_name(const cell* name);

// ---- Hooks ----------------------------------------------------------------------------------

// Connects the places where other modules call functions and evaluate blocks.
void install_call_hooks();

// ---- Errors ---------------------------------------------------------------------------------

[[gnu::cold, noreturn]] void no_value(const cell& word);

}  // namespace tav::interpreter::detail
