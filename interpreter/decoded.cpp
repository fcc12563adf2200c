// Decoded forms of plain functions: decoding a body into its tree, checking that a tree still
// matches the cells and words it was decoded from, and running it.
#include "interpreter/decoded.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/decoded_natives.hpp"
#include "interpreter/decoded_text.hpp"
#include "interpreter/frame_layout.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_steps.hpp"
#include "interpreter/path_steps.hpp"
#include "runtime/collector.hpp"
#include "runtime/memory.hpp"
#include "runtime/platform.hpp"
#include "runtime/test_switches.hpp"

namespace tav::interpreter::decoded {

namespace {
// The test switches (decoded.hpp), read by read_test_mode.
#ifdef TAV_TEST_MODES
bool enabled_on = true;
bool callbacks = true;
bool makes = true;
bool changes = true;
bool nested_loops = true;
bool leaves = true;
bool loop_passes_on = true;
bool fused_stores = true;
bool direct_calls = true;
bool walked_blocks = true;
bool system_forms = true;
bool statement_sets = true;
#else
constexpr bool callbacks = true, makes = true, changes = true, nested_loops = true, leaves = true;
constexpr bool fused_stores = true, direct_calls = true, walked_blocks = true, system_forms = true;
constexpr bool statement_sets = true;
#endif
}  // namespace

#ifdef TAV_TEST_MODES
bool enabled() { return enabled_on; }
bool loop_passes() { return loop_passes_on; }
#endif

namespace {


// Where a statement may end the run of what holds it: by a return, the function's, or by a
// break, the innermost loop's.
constexpr uint8_t may_return = 1, may_break = 2;

// Forms kept before all are dropped and decoded again as they are met.
constexpr size_t form_limit = 20000;
constexpr uint32_t no_node = ~0u;
// Dropped runs of a form after which its function is only walked.
constexpr uint32_t drop_limit = 8;
// The most expressions of a block reduced by a run: its values wait on the machine stack.
constexpr uint32_t reduce_limit = 32;
// A repeat whose word is set through its base (`fast` of its node), not in the frame.
constexpr uint16_t word_through_base = 1;
// A series change anywhere in a form (`fast` of its node), which a dropped run puts back.
constexpr uint16_t change_put_back = 1;
// A function's body whose last statement reads an argument or local (`fast` of its sequence).
constexpr uint16_t ends_in_argument = 1;
// A set of a word or a store into a block that is a whole statement of a form run statement by
// statement (`fast` of its node): nothing of its statement comes after it, and a run dropped at a
// later one keeps it, so it is not journaled.
constexpr uint16_t ends_statement = 1;

// Two cells hold the same value, whatever their new-line marks.
inline bool same_value_p(const cell& a, const cell& b) {
  return ((a.header ^ b.header) & ~cell_flag::new_line) == 0 && same_payload_p(a, b);
}

}  // namespace

struct node;
struct form;
using runner = bool (*)(const form& f, const node& n, cell* arguments, cell& out);

// The forms start-up makes are saved in the start snapshot byte for byte, and two start-ups must
// leave the same bytes: what a form keeps has no padding, where a copy would leave whatever the
// stack held.
template <class kept>
constexpr bool without_padding = std::has_unique_object_representations_v<kept>;

// A step of a decoded form. What its numbers mean depends on its kind: each is read and written
// through the accessors named for the kinds that have it, which the test build checks.
class node {
 public:
  enum kind_t : uint16_t {
    literal, argument, global, operate, call, choice, sequence, set, store, loop, return_value, quick, path,
    path_store, repeat_loop, foreach_loop, forall_loop, while_loop, until_loop, break_loop, forever_loop,
    case_choice, switch_choice, truth_choice, type_test, to_type, native_call, series_change, reduce_block, copy_block,
    walked_block, rejoin_block, path_pick, path_pick_store, form_value
  } kind;
  uint16_t fast = 0;  // operate: fast_math or fast_compare; repeat: word_through_base;
                      // series_change: change_put_back; set, path_store, path_pick_store: ends_statement

 private:
  uint32_t which_ = 0;
  int32_t code_ = 0;
  uint32_t a_ = 0, b_ = 0, c_ = no_node;

 public:
  cell value{};  // literal: the value; operate: its right operand's, if literal; path and path_store: the
                 // element after the word
  form* callee = nullptr;
  runner run = nullptr;
  // call: what the walk holds on its stacks when the callee's body starts, beyond the caller's
  // frame (see decoder::entered).
  uint32_t walk_cells = 0;
  uint32_t walk_frames = 0;
  cell* const* values = nullptr;  // global, set, path and path_store on a global word: where its base's
                                  // values are this run
  // path on a word element: where it last found an object's field (a run's cache, not its code).
  mutable path_steps::field_memo memo{};

  explicit node(kind_t made) : kind(made) {}

  static node literal_of(const cell& held) {
    node made(literal);
    made.value = held;
    return made;
  }
  static node argument_of(uint32_t slot) { return with(argument, 0, 0, slot); }
  static node global_of(uint32_t base, uint32_t slot) { return with(global, base, 0, slot); }
  static node operate_of(uint16_t fast, uint32_t answers, int32_t code, uint32_t left, uint32_t right) {
    node made = with(operate, answers, code, left, right);
    made.fast = fast;
    return made;
  }
  static node sequence_of(uint32_t first, uint32_t count) { return with(sequence, 0, 0, first, count); }
  static node store_of(uint32_t value, uint32_t slot) { return with(store, 0, 0, value, slot); }
  static node set_of(uint32_t base, uint32_t value, uint32_t slot) { return with(set, base, 0, value, slot); }
  static node quick_of(uint32_t step, uint32_t first, uint32_t count) { return with(quick, step, 0, first, count); }
  static node native_call_of(uint32_t row, uint32_t first, uint32_t count) {
    return with(native_call, row, 0, first, count);
  }
  static node series_change_of(uint16_t fast, uint32_t change, uint32_t first, uint32_t count) {
    node made = with(series_change, change, 0, first, count);
    made.fast = fast;
    return made;
  }
  static node call_of(form* called, uint32_t first, uint32_t count) {
    node made = with(call, 0, 0, first, count);
    made.callee = called;
    return made;
  }
  static node refined_call_of(form* called, uint32_t refinements, uint32_t first, uint32_t count, uint32_t places) {
    node made = with(call, refinements, 0, first, count, places);
    made.callee = called;
    return made;
  }
  static node path_of(const node& word, uint32_t word_node, const cell& element) {
    node made = with(path, word.path_word_base(), 0, word_node, 0, word.word_slot());
    made.value = element;
    return made;
  }
  static node path_store_of(const node& word, uint32_t word_node, uint32_t stored, const cell& element) {
    node made = with(path_store, word.path_word_base(), 0, word_node, stored, word.word_slot());
    made.value = element;
    return made;
  }
  static node break_of(uint32_t value) { return with(break_loop, 0, 0, value); }
  static node return_of(uint32_t value) { return with(return_value, 0, 0, value); }
  static node choice_of(uint32_t native, uint32_t condition, uint32_t when_true, uint32_t when_false) {
    return with(choice, native, 0, condition, when_true, when_false);
  }
  static node case_of(bool all, uint32_t first, uint32_t count) { return with(case_choice, all, 0, first, count); }
  static node truth_of(bool any, uint32_t first, uint32_t count) { return with(truth_choice, any, 0, first, count); }
  static node switch_of(uint32_t first, uint32_t count) { return with(switch_choice, 0, 0, first, count); }
  static node reduce_of(int32_t room, uint32_t first, uint32_t count) {
    return with(reduce_block, 0, room, first, count);
  }
  static node rejoin_of(uint32_t first, uint32_t count) { return with(rejoin_block, 0, 0, first, count); }
  static node path_pick_of(uint32_t series, uint32_t index) { return with(path_pick, 0, 0, series, index); }
  static node path_pick_store_of(uint32_t series, uint32_t index, uint32_t stored) {
    return with(path_pick_store, 0, 0, series, index, stored);
  }
  static node to_type_of(uint8_t type, uint32_t value) { return with(to_type, type, 0, value); }
  static node copy_of(uint32_t value, uint32_t part = no_node) { return with(copy_block, 0, 0, value, part); }
  static node form_of(uint32_t value) { return with(form_value, 0, 0, value); }
  static node walked_block_of() { return with(walked_block, 0, 0, 0); }
  static node type_test_of(uint32_t type, uint32_t value) {
    return with(type_test, 0, static_cast<int32_t>(type), value);
  }

  // argument and global: the word's slot, in the frame or in its base.
  uint32_t word_slot() const { return expect(argument, global), a_; }
  // global and set: the word's base among the form's.
  uint32_t word_base() const { return expect(global, set), which_; }

  // operate: its operands' nodes, its math or compare code and, a comparison, its answers below, at
  // and above (answers_of).
  uint32_t operate_left() const { return expect(operate), a_; }
  uint32_t operate_right() const { return expect(operate), b_; }
  int32_t operate_code() const { return expect(operate), code_; }
  uint32_t compare_answers() const { return expect(operate), which_; }

  // sequence: its statements listed among the items.
  uint32_t sequence_items() const { return expect(sequence), a_; }
  uint32_t sequence_count() const { return expect(sequence), b_; }

  // set and store: the value's node, then the word's slot (in its base, or in the frame).
  uint32_t set_value() const { return expect(set, store), a_; }
  uint32_t set_slot() const { return expect(set, store), b_; }

  // quick, native_call and series_change: what it does (library_steps::quick, a row of
  // decoded_natives, a change of decoded_natives), its arguments listed among the items.
  uint32_t quick_step() const { return expect(quick), which_; }
  uint32_t native_row() const { return expect(native_call), which_; }
  uint32_t change_step() const { return expect(series_change), which_; }
  uint32_t step_arguments() const { return expect(quick, native_call, series_change), a_; }
  uint32_t step_count() const { return expect(quick, native_call, series_change), b_; }

  // call: its arguments listed among the items, their count; through a path, the frame cells of
  // the refinements it gives and the arguments' places (no_node for a call by the word).
  uint32_t call_arguments() const { return expect(call), a_; }
  uint32_t call_count() const { return expect(call), b_; }
  uint32_t call_refinements() const { return expect(call), which_; }
  uint32_t call_places() const { return expect(call), c_; }

  // path and path_store: its word's node, the word's slot and base (when a global one); path_store:
  // the value's node.
  uint32_t path_word() const { return expect(path, path_store), a_; }
  uint32_t path_slot() const { return expect(path, path_store), c_; }
  uint32_t path_base() const { return expect(path, path_store), which_; }
  uint32_t path_store_value() const { return expect(path_store), b_; }
  // path_pick (`b/:i`) and path_pick_store (`b/:i: value`): the nodes of its word's value and of
  // the index; path_pick_store: the value's node.
  uint32_t picked_series() const { return expect(path_pick, path_pick_store), a_; }
  uint32_t picked_index() const { return expect(path_pick, path_pick_store), b_; }
  uint32_t picked_value() const { return expect(path_pick_store), c_; }

  // The loops: loop's and repeat's count, foreach's series, while's condition; the body of each.
  uint32_t loop_count() const { return expect(loop, repeat_loop), a_; }
  uint32_t loop_series() const { return expect(foreach_loop), a_; }
  uint32_t loop_condition() const { return expect(while_loop), a_; }
  uint32_t loop_body() const {
    return expect(loop, repeat_loop, foreach_loop, forall_loop, while_loop, until_loop, forever_loop), b_;
  }
  void set_loop_head(uint32_t head) { expect(loop, repeat_loop, foreach_loop, while_loop), a_ = head; }
  void set_loop_body(uint32_t body) {
    expect(loop, repeat_loop, foreach_loop, forall_loop, while_loop, until_loop, forever_loop), b_ = body;
  }
  // repeat's and forall's word: its frame cell; repeat's word set through its base
  // (word_through_base): the base and the slot.
  uint32_t loop_word() const { return expect(repeat_loop, forall_loop), which_; }
  uint32_t repeat_base() const { return expect(repeat_loop), which_; }
  uint32_t repeat_slot() const { return expect(repeat_loop), static_cast<uint32_t>(code_); }
  void set_loop_word(uint32_t frame) { expect(repeat_loop, forall_loop), which_ = frame; }
  void set_repeat_word(uint32_t base, uint32_t slot) {
    expect(repeat_loop), which_ = base, code_ = static_cast<int32_t>(slot);
  }
  // foreach's words: their frame cells listed among the items, and their count.
  uint32_t foreach_words() const { return expect(foreach_loop), which_; }
  uint32_t foreach_word_count() const { return expect(foreach_loop), static_cast<uint32_t>(code_); }
  void set_foreach_words(uint32_t first, uint32_t count) {
    expect(foreach_loop), which_ = first, code_ = static_cast<int32_t>(count);
  }

  // return_value and break_loop: the value's node, no_node for exit and a plain break.
  uint32_t leaving_value() const { return expect(return_value, break_loop), a_; }

  // choice: the conditional's native index, its condition, the block run on a true answer, then
  // the one on a false answer (no_node when it runs none).
  uint32_t choice_native() const { return expect(choice), which_; }
  uint32_t choice_condition() const { return expect(choice), a_; }
  uint32_t choice_when_true() const { return expect(choice), b_; }
  uint32_t choice_when_false() const { return expect(choice), c_; }

  // case: its conditions and blocks in turn among the items, their count, and whether /all.
  uint32_t case_parts() const { return expect(case_choice), a_; }
  uint32_t case_count() const { return expect(case_choice), b_; }
  bool case_all() const { return expect(case_choice), which_ != 0; }
  // switch_choice: its items, the value's node, the default's (no_node for none), then each case's
  // literal and the block after it (no_node for none).
  uint32_t switch_parts() const { return expect(switch_choice), a_; }
  uint32_t switch_count() const { return expect(switch_choice), b_; }

  // any and all: their expressions among the items, their count, and whether any.
  uint32_t truth_parts() const { return expect(truth_choice), a_; }
  uint32_t truth_count() const { return expect(truth_choice), b_; }
  bool truth_any() const { return expect(truth_choice), which_ != 0; }

  // reduce and rejoin: its expressions among the items, their count; reduce: the room of the block
  // it makes.
  uint32_t reduce_parts() const { return expect(reduce_block, rejoin_block), a_; }
  uint32_t reduce_count() const { return expect(reduce_block, rejoin_block), b_; }
  uint32_t reduce_room() const { return expect(reduce_block), static_cast<uint32_t>(code_); }

  // type_test: the value's node and the type it tests for; to_type: the value's node and the type
  // it is made (target_type).
  uint32_t tested_value() const { return expect(type_test), a_; }
  uint32_t tested_type() const { return expect(type_test), static_cast<uint32_t>(code_); }
  uint32_t converted_value() const { return expect(to_type), a_; }
  uint8_t target_type() const { return static_cast<uint8_t>(expect(to_type), which_); }
  // copy_block and form_value: the value's node; copy_block: its part's, no_node for none.
  uint32_t copied_value() const { return expect(copy_block, form_value), a_; }
  uint32_t copied_part() const { return expect(copy_block), b_; }

 private:
  static node with(kind_t made_kind, uint32_t which, int32_t code, uint32_t a, uint32_t b = 0, uint32_t c = no_node) {
    node made(made_kind);
    made.which_ = which;
    made.code_ = code;
    made.a_ = a;
    made.b_ = b;
    made.c_ = c;
    return made;
  }
  // A path's word: a global one's base, none for an argument's.
  uint32_t path_word_base() const { return kind == global ? which_ : 0; }

  template <class... kinds>
  [[gnu::always_inline]] void expect([[maybe_unused]] kinds... allowed) const {
#ifdef TAV_TEST_MODES
    if (((kind != allowed) && ...)) [[unlikely]]
      wrong_kind();
#endif
  }
  [[gnu::cold, noreturn]] static void wrong_kind() { runtime_error(fatal::assertion_failed); }
};
static_assert(without_padding<node>);

// A word of a global context that held this value when the form was decoded (`held`), or that
// held no operator (so that nothing after a value is taken as one).
struct guard {
  uint32_t base;
  uint32_t slot;
  cell value;
  uint32_t held;  // a whole word, for no padding
};
static_assert(without_padding<guard>);

// A context whose values are on the heap, whose words the form reads or sets: where its values
// are is found again at each run (nothing a run does moves them).
struct values_base {
  node_id context;
  uint32_t needed = 0;  // one past the highest slot read
  cell* cells = nullptr;
  // A running function's context, whose values are its frame on the stack: a loop's body in a
  // function reads and sets its arguments and locals there. A whole word, for no padding.
  uint64_t on_stack = false;
};
static_assert(without_padding<values_base>);

// Where an argument of a call through a path goes in the callee's frame, and what it admits.
struct argument_place {
  uint32_t frame;
  cell typeset;
};
static_assert(without_padding<argument_place>);

// A block the form was decoded from, and where its copy of the block's cells starts.
struct recorded {
  cell block;
  uint32_t head;
  uint32_t from;
  uint32_t count;
};
static_assert(without_padding<recorded>);

enum class state : uint8_t { undecided, ready, walk_only };

struct form {
  node_id owner = 0;         // the function record or the block buffer it was made from
  uint32_t marked_in = 0;    // one past the collection in which it marked what it holds
  cell function{};  // none for a block's form
  cell list{};
  cell body{};
  state status = state::undecided;
  frame_layout layout{};    // where its arguments, refinements and locals lie in its frame
  bool stores_arguments = false;  // whether its body sets a word of its arguments
  // Whether it is a function of the system's own, whose body calls what its words were tied to
  // at start-up (see tie_system_code).
  bool system = false;
  uint32_t root = no_node;
  uint64_t checked = 0;        // the run serial at which its words were last found as decoded
  uint32_t checked_epoch = 0;  // the code epoch at which its cells were
  // Its runs begun (a loop body's passes), those dropped, and the drops counted towards its end
  // (see count_drop).
  uint32_t runs = 0;
  uint32_t dropped_runs = 0;
  uint32_t drops = 0;
  bool returns = false;  // whether its body holds a return or a break
  // Whether a statement of its body ends in setting a global word or storing through a path: a run
  // dropped after one goes on in the walk at the statement it stopped in (see run_statements_of).
  bool effects = false;
  // The most the walk holds on its stacks anywhere in the body, beyond the function's own frame
  // (for a block's form, beyond the loop's), its calls' bodies left out: a bound, never less.
  uint32_t walk_cells = 0;
  uint32_t walk_frames = 0;
  cell typesets[frame_limit]{};
  // Bit k set: argument k admits every value a word's or a written value's read gives (a read
  // refuses the rest), so that such an operand needs no check against its typeset.
  uint32_t open_arguments = 0;
  std::vector<node> nodes;
  std::vector<uint32_t> items;
  std::vector<guard> guards;
  std::vector<recorded> blocks;
  std::vector<cell> cells;
  std::vector<values_base> bases;
  bool stack_bases = false;  // whether one of its bases is a frame, found again at every run
  // The collection after which its bases were last found: a run that made a block may have been
  // through one since, which may have moved the values of the contexts it reads.
  uint32_t bases_cycle = 0;
  std::vector<argument_place> places;
  // A block's form: its statements, and where each starts in the block.
  std::vector<uint32_t> statements;
  std::vector<uint32_t> starts;
};

namespace {

std::vector<std::unique_ptr<form>> forms;
// The form last made for each function record node (a record freed and made again gets another).
std::unordered_map<node_id, form*> by_record;
// The form last made for a block, by its buffer node.
std::unordered_map<node_id, form*> by_block;
// What the forms made since the last collection take, roughly: past a budget, the next form waits
// for a collection, so that the forms of dead functions go before they outweigh them.
size_t made_bytes = 0;
constexpr size_t made_budget_floor = size_t{256} << 10;
// Counts resets: a handle to a block's form from before the last one names a form that is gone.
uint32_t generation = 1;
// The form last found for a function, by its record node.
std::array<form*, 4096> recent{};
uint32_t depth = 0;
// What the walk would hold on its stacks beyond their tops now, were it running the calls that the
// decoded runs under way stand in for.
struct walk_held {
  uint32_t cells = 0;
  uint32_t frames = 0;
};
walk_held held;
// What the walk may hold on its stacks beyond their tops at the start of the run under way, less
// the room kept at their ends (walk_fits).
stack_room room;
// Room kept at the stacks' ends: what a native may push without a frame of its own.
constexpr uint32_t walk_margin = 64;
// Set by a return run until the call it returns from takes its value, or by a break until the loop
// it ends takes it: the blocks and loops it stands in end at once, with the value it gave as theirs.
enum exit_kind : uint8_t { no_exit, breaking, returning };
uint8_t exiting = no_exit;
// Whether the return that is exiting is an exit, which gives no value.
bool exit_without_value = false;
// The code of the routines that test a value's datatype.
routine::code type_test_code = nullptr;
// Runs recurse on the machine stack: only on the runtime's own thread, whose stack is known, and
// they stop well before its end and before the call stack's depth, checked every so many calls.
bool runs_here = false;
constexpr uint32_t stack_check_interval = 64;

inline form*& recent_slot(const cell& function) { return recent[function::more_of(function) & (recent.size() - 1)]; }

// ---- Reading values -------------------------------------------------------------------------

// The value of a word of a context whose values are on the heap; null for any other word.
inline const cell* heap_value(const cell& word) {
  const node_id context = word::context_of(word);
  if (!context) return nullptr;
  const cell& record = *context::cell_of(context);
  const uint32_t reference = context::values_reference(record);
  if (!reference || context::stack_values_p(record)) return nullptr;
  series_buffer* values = buffer_of(reference);
  const uint32_t slot = word::slot_of(word);
  if (slot >= detail::cells_in(values)) return nullptr;
  return values->cells() + slot;
}

// The value of a word of a running function, in its frame on the stack; null for any other word.
inline cell* frame_value(const cell& word) {
  const node_id context = word::context_of(word);
  if (!context || context::kind_of(context) != context::kind_function) return nullptr;
  const cell& record = *context::cell_of(context);
  const uint32_t reference = context::values_reference(record);
  const uint32_t slot = word::slot_of(word);
  if (!reference || !context::stack_values_p(record) || slot == word::unresolved) return nullptr;
  return stack::bottom() + (reference - 1) + slot;
}

// ---- Decoding -------------------------------------------------------------------------------

// Where a comparison's left value stands against its right one, a bit each: what a comparison
// answers true for is the set of them (answers_of).
enum order_bit : uint32_t { left_below = 1u << 0, left_at = 1u << 1, left_above = 1u << 2 };

// The orders a comparison answers true for, by its compare code (those compare_integers takes).
constexpr uint32_t answers_of(int32_t code) {
  switch (code) {
    case actions::op::equal:
    case actions::op::strict_equal: return left_at;
    case actions::op::not_equal: return left_below | left_above;
    case actions::op::lesser: return left_below;
    case actions::op::lesser_or_equal: return left_below | left_at;
    case actions::op::greater: return left_above;
    case actions::op::greater_or_equal: return left_at | left_above;
    default: return 0;
  }
}

// Whether the answers hold for an order (negative below, 0 at, positive above).
[[gnu::always_inline]] constexpr bool answer_for(uint32_t answers, int32_t order) {
  return (answers >> ((order > 0) - (order < 0) + 1)) & 1;
}


form* form_for(const cell& function);

// The compare code of a comparison native, or -1 for any other native.
constexpr int32_t comparison_code(uint32_t index) {
  switch (index) {
    case natives::index_equal_p: return actions::op::equal;
    case natives::index_not_equal_p: return actions::op::not_equal;
    case natives::index_strict_equal_p: return actions::op::strict_equal;
    case natives::index_lesser_p: return actions::op::lesser;
    case natives::index_lesser_or_equal_p: return actions::op::lesser_or_equal;
    case natives::index_greater_p: return actions::op::greater;
    case natives::index_greater_or_equal_p: return actions::op::greater_or_equal;
    default: return -1;
  }
}

struct decoder {
  form& f;
  node_id own_context;
  uint32_t sets_made = 0;
  bool failed = false;
  bool transient = false;  // failed for now only: a callee's argument list is not made yet
  // The decoder and the runner recurse as deep as the code nests: deeper code is walked.
  uint32_t nesting = 0;
  static constexpr uint32_t nesting_limit = 96;
  // What the walk holds at this point of the body, beyond the function's own frame: each value
  // it keeps while it evaluates the next, each frame of a native, block or call on the way.
  uint32_t held_cells = 0;
  uint32_t held_frames = 0;

  // A step deeper into the code, holding that much more while it lasts; false when too deep.
  struct deeper {
    decoder& d;
    uint32_t cells, frames;
    deeper(decoder& on, uint32_t more_cells, uint32_t more_frames)
        : d(on), cells(more_cells), frames(more_frames) {
      ++d.nesting;
      d.held_cells += cells;
      d.held_frames += frames;
      // The value the step makes is one more cell.
      d.f.walk_cells = std::max(d.f.walk_cells, d.held_cells + 1);
      d.f.walk_frames = std::max(d.f.walk_frames, d.held_frames);
    }
    ~deeper() {
      --d.nesting;
      d.held_cells -= cells;
      d.held_frames -= frames;
    }
    bool too_deep() const { return d.nesting > nesting_limit; }
    deeper(const deeper&) = delete;
    deeper& operator=(const deeper&) = delete;
  };
  // A block, paren or conditional's block (a frame of its own when frames are not folded), a
  // native's arguments, an operator's left value: generous bounds of what the walk holds.
  static constexpr uint32_t step_cells = 3, step_frames = 1;
  // Longer blocks, and forms of more cells, are walked: a form costs several times its cells.
  static constexpr uint32_t block_cell_limit = 4096, form_cell_limit = 16384;

  uint32_t fail() {
    failed = true;
    return no_node;
  }
  uint32_t add(const node& made) {
    f.nodes.push_back(made);
    return static_cast<uint32_t>(f.nodes.size() - 1);
  }

  // A block's cells from its head, copied and recorded; an argument list's from its start (its
  // cell keeps other counts where a block keeps its head).
  bool open(const cell& block, std::vector<cell>& out, bool list = false) {
    series_buffer* buffer = series::buffer(block);
    const uint32_t head = list ? 0 : series::position_of(block), total = detail::cells_in(buffer);
    if (((buffer->flags & series_flag::system_code) && !f.system) || head > total || total - head > block_cell_limit ||
        f.cells.size() + (total - head) > form_cell_limit)
      return false;
    out.assign(buffer->cells() + head, buffer->cells() + total);
    buffer->flags |= path_steps::decoded_code;
    f.blocks.push_back({block, head, static_cast<uint32_t>(f.cells.size()), total - head});
    f.cells.insert(f.cells.end(), out.begin(), out.end());
    if (f.system) std::for_each(out.begin(), out.end(), found_slot);
    return true;
  }

  // A word of system code may hold the index of another word: it is read at the slot its symbol
  // names, as the walk reads it.
  static void found_slot(cell& word) {
    const uint8_t type = word.type();
    if ((type != TYPE_WORD && type != TYPE_GET_WORD && type != TYPE_SET_WORD) || !word::context_of(word) ||
        word::slot_of(word) == word::unresolved)
      return;
    const int32_t slot = context::word_slot(word, word::context_of(word));
    if (slot >= 0) word.payload3 = static_cast<uint32_t>(slot);
  }

  bool own_p(const cell& word) const { return word::context_of(word) == own_context; }

  // A word's value where a run reads it: in a global context or an object, or, for a loop's body,
  // in the frame of a running function.
  const cell* value_cell(const cell& word) const {
    if (f.system) return system_value(word);
    if (const cell* value = heap_value(word)) return value;
    return f.function.type() == TYPE_NONE ? frame_value(word) : nullptr;
  }

  // The base of a word whose value heap_value finds, its slot counted as needed.
  uint32_t base_of(const cell& word) {
    const node_id context = word::context_of(word);
    const uint32_t needed = word::slot_of(word) + 1;
    for (uint32_t k = 0; k < f.bases.size(); ++k) {
      if (f.bases[k].context != context) continue;
      f.bases[k].needed = std::max(f.bases[k].needed, needed);
      return k;
    }
    const bool on_stack = !heap_value(word);
    f.stack_bases |= on_stack;
    f.bases.push_back({context, needed, nullptr, on_stack});
    return static_cast<uint32_t>(f.bases.size() - 1);
  }
  // What a word of system code was tied to at start-up (that, not what the word holds now, is what
  // the walk calls there), else its value at the slot its symbol names.
  static const cell* system_value(const cell& word) {
    if (const cell* value = detail::tied_word_value(word)) return value;
    cell read = word;
    found_slot(read);
    return heap_value(read);
  }

  void guard_word(const cell& word, const cell& value, bool held) {
    cell read = word;
    if (f.system) {
      if (detail::tied_word_value(word)) return;  // a tie never changes
      found_slot(read);
    }
    f.guards.push_back({base_of(read), word::slot_of(read), value, held});
  }

  // A word after a value that holds no operator: true, and guarded so that one it holds later is
  // seen. Only a word of a global context, or of none, can be known not to hold one. A word of the
  // function's own is read as the next value, whose read drops the run when it holds one (see
  // return_value for the one place where no value is read after a value).
  bool not_operator(const cell& word) {
    if (own_p(word)) return word::slot_of(word) < f.layout.size();
    const cell* value = value_cell(word);
    if (value ? value->type() == TYPE_OP : word::context_of(word) != 0) return false;
    // A word of no context stays so until its block changes.
    if (value) guard_word(word, none_cell, false);
    return true;
  }

  // A block's expressions. With `tail`, the last may end in setting a word, as nothing is
  // evaluated after it in its statement.
  // With `exits`, each of its statements may be a return (may_return) or a break (may_break), or a
  // choice, do or loop whose blocks hold one.
  // A conditional's block: decoded, or, in a loop's body where it cannot be (and not only for now),
  // a step that drops the pass there for the walk to run the block, the code around it decoded
  // still. A function's form keeps failing whole: a caller's form that ran it in place would be
  // dropped each time the block is reached.
  uint32_t branch(const cell& block, bool tail, uint8_t exits) {
    const uint32_t sets_before = sets_made;
    const uint32_t made = sequence(block, tail, exits);
    if (!failed || transient || !walked_blocks || f.function.type() != TYPE_NONE) return made;
    failed = false;
    sets_made = sets_before;
    return add(node::walked_block_of());
  }

  uint32_t sequence(const cell& block, bool tail = false, uint8_t exits = 0) {
    // A block may hold itself: nesting that deep is left to the walk.
    const deeper step(*this, step_cells, step_frames);
    if (step.too_deep()) return fail();
    return sequence_of(block, tail, exits);
  }

  uint32_t sequence_of(const cell& block, bool tail, uint8_t exits) {
    std::vector<cell> cells;
    if (!open(block, cells)) return fail();
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < cells.size();) {
      const uint32_t sets_before = sets_made;
      const uint32_t item = statement(cells, i, tail, exits);
      if (failed || (i < cells.size() && sets_made != sets_before)) return fail();
      splice(item, [&](uint32_t part) { items.push_back(part); });
    }
    if (items.empty()) return add(node::literal_of(unset_cell));
    if (items.size() == 1) return items[0];
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), items.begin(), items.end());
    return add(node::sequence_of(first, static_cast<uint32_t>(items.size())));
  }

  // An expression, or with `tail` a store through a path and its expression.
  uint32_t statement(const std::vector<cell>& cells, uint32_t& i, bool tail, uint8_t exits = 0) {
    if (cells[i].type() == TYPE_SET_PATH) return path_store(cells, i, tail);
    return expression(cells, i, true, tail, exits);
  }

  // A function's body: its statements, each of which may end in setting a word, and where each
  // starts, so that a run dropped at one after another set a word goes on in the walk from there.
  uint32_t body(const cell& block) {
    const deeper step(*this, step_cells, step_frames);
    std::vector<cell> cells;
    if (!open(block, cells)) return fail();
    const uint32_t head = series::position_of(block);
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < cells.size();) {
      const uint32_t start = head + i;
      const uint32_t made = statement(cells, i, true, may_return);
      if (failed) return no_node;
      splice(made, [&](uint32_t part) {
        items.push_back(part);
        f.statements.push_back(part);
        f.starts.push_back(start);
      });
    }
    f.effects = sets_made > 0;
    // A call of its own, decoded before its effects were known, would run it as a call from a form.
    if (f.effects && calls_itself) return fail();
    if (f.effects) mark_statement_sets();
    if (items.empty()) return add(node::literal_of(unset_cell));
    if (items.size() == 1) return items[0];
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), items.begin(), items.end());
    return add(node::sequence_of(first, static_cast<uint32_t>(items.size())));
  }
  bool calls_itself = false;

  // The sets and stores into blocks that are whole statements, in a form run statement by statement.
  void mark_statement_sets() {
    if (!statement_sets) return;
    for (const uint32_t statement : f.statements) {
      node& n = f.nodes[statement];
      if (n.kind == node::set || n.kind == node::path_store || n.kind == node::path_pick_store) n.fast = ends_statement;
    }
  }

  // A paren or a done block that is a whole expression gives the value of its last: its
  // expressions run in its place as well.
  template <class Add>
  void splice(uint32_t item, Add&& add_part) {
    const node& made = f.nodes[item];
    if (made.kind != node::sequence) return add_part(item);
    const uint32_t first = made.sequence_items(), count = made.sequence_count();
    for (uint32_t k = 0; k < count; ++k) add_part(f.items[first + k]);
  }

  // One value and, with `infix`, the operators after it; the right operand of an operator is one
  // value without operators of its own, as the walk takes it. With `tail`, a choice or do that is
  // the whole expression may set a word last in its blocks.
  uint32_t expression(const std::vector<cell>& cells, uint32_t& i, bool infix, bool tail = false,
                      uint8_t exits = 0) {
    uint32_t left = operand(cells, i, tail, exits, true);
    if (failed || !infix || f.nodes[left].kind == node::store || f.nodes[left].kind == node::set) return left;
    uint32_t operators = 0;
    while (i < cells.size() && cells[i].type() == TYPE_WORD) {
      const cell word = cells[i];
      if (not_operator(word)) break;
      const cell* value = value_cell(word);
      if (!value) return fail();
      int32_t code = 0;
      const uint32_t kind = decoded_natives::classify_operator(*value, code);
      // `//`, an operator made from a library function that is a quick call.
      const uint32_t quick_call =
          kind == detail::fast_none ? library_steps::quick_operator_of(*value) : library_steps::quick::none;
      if ((kind == detail::fast_none && quick_call == library_steps::quick::none) || ++i >= cells.size())
        return fail();
      guard_word(word, *value, true);
      // Each operator is a step deeper for the runner, which reads its left value first.
      if (++operators + nesting > nesting_limit) return fail();
      const deeper step(*this, step_cells, step_frames);
      const uint32_t right = operand(cells, i);
      if (failed) return no_node;
      if (quick_call != library_steps::quick::none) {
        const auto first = static_cast<uint32_t>(f.items.size());
        f.items.insert(f.items.end(), {left, right});
        left = add(node::quick_of(quick_call, first, 2));
        continue;
      }
      left = add(node::operate_of(static_cast<uint8_t>(kind), kind == detail::fast_compare ? answers_of(code) : 0,
                                  code, left, right));
    }
    return left;
  }

  uint32_t operand(const std::vector<cell>& cells, uint32_t& i, bool tail = false, uint8_t exits = 0,
                   bool stores = false) {
    const cell value = cells[i++];
    const uint8_t type = value.type();
    if (detail::self_evaluating.types[type]) return add(node::literal_of(value));
    if (type == TYPE_SET_WORD && stores) return store(value, cells, i);
    if (type == TYPE_PAREN) return sequence(value);
    if (type == TYPE_LIT_WORD) {
      // Its word, with no flag of the cell written, as the walk makes it.
      cell word = value;
      word.header = TYPE_WORD;
      return add(node::literal_of(word));
    }
    if (type == TYPE_PATH && (exits & may_break) && break_path_p(value)) return break_with_value(value, cells, i);
    if (type == TYPE_PATH && case_all_path_p(value)) return case_all(value, cells, i, exits);
    if (type == TYPE_PATH && switch_default_path_p(value)) return switch_default(value, cells, i, tail, exits);
    if (type == TYPE_PATH && (tail || changes) && part_change_p(value)) return part_change(value, cells, i, tail);
    if (type == TYPE_PATH && changes && only_append_p(value)) return only_append(value, cells, i, tail);
    if (type == TYPE_PATH && makes && changes && copy_part_p(value)) return copy_part(value, cells, i);
    if (type == TYPE_PATH && type_word_path_p(value)) return type_word(value, cells, i);
    if (type == TYPE_PATH) return path_value(value, cells, i);
    // A get-word of the function's own reads as its word: a run drops at a value the two read apart
    // (a function, unset).
    if (type != TYPE_WORD && !(type == TYPE_GET_WORD && own_p(value))) return fail();
    if (own_p(value)) {
      const uint32_t slot = word::slot_of(value);
      if (slot >= f.layout.size()) return fail();
      return add(node::argument_of(slot));
    }
    const cell* held = value_cell(value);
    if (!held) return fail();
    const cell callable = *held;
    if (const uint32_t which = library_steps::quick_of(callable)) return quick(value, callable, which, cells, i);
    if (makes && library_steps::rejoin_p(callable) && block_written_p(cells, i))
      return rejoin_call(value, callable, cells, i);
    if (const uint32_t which = decoded_natives::change_of(callable, false))
      return series_change(value, callable, which, cells, i, tail);
    if (const uint32_t row = decoded_natives::row_of(callable)) return native_call(value, callable, row, cells, i);
    if (callable.type() == TYPE_FUNCTION) return call(value, callable, cells, i);
    if (callable.type() == TYPE_NATIVE) {
      const uint32_t index = native::index_of(callable);
      if (index - 1 < natives::last_conditional) return choice(value, callable, cells, i, tail, exits);
      if (index == natives::index_do) return do_block(value, callable, cells, i, tail, exits);
      if ((f.function.type() != TYPE_NONE || nested_loops) && loop_native_p(index))
        return loop(value, callable, cells, i, exits);
      if ((index == natives::index_return || index == natives::index_exit) && (exits & may_return))
        return return_value(value, callable, cells, i);
      if (index == natives::index_break && (exits & may_break)) return break_loop(value, callable, cells, i, false);
      if (index == natives::index_case) return case_choice(value, callable, cells, i, tail, exits, false);
      if (index == natives::index_switch) return switch_choice(value, callable, cells, i, tail, exits, false);
      if (index == natives::index_any || index == natives::index_all)
        return truth_choice(value, callable, cells, i, exits);
      if (index == natives::index_reduce && makes) return reduce_call(value, callable, cells, i);
      if (const int32_t code = comparison_code(index); code >= 0)
        return comparison_call(value, callable, code, cells, i);
    }
    if (makes && changes && decoded_natives::copy_is_action(callable)) return copy_call(value, callable, cells, i);
    if (makes && decoded_natives::form_is_action(callable)) return copy_call(value, callable, cells, i, true);
    if (type_test_p(callable)) return type_test(value, callable, cells, i);
    if (callable.type() == TYPE_ACTION && native::index_of(callable) == static_cast<uint32_t>(action_slot::to))
      return to_type(value, callable, cells, i);
    if (!detail::pushed_as_value.types[callable.type()]) return fail();
    return add(node::global_of(base_of(value), word::slot_of(value)));
  }

  // A set-word of the function's own (an argument or a local) and its expression: a store into
  // the run's frame, which a dropped run leaves as it found it (see run).
  uint32_t store(const cell& word, const std::vector<cell>& cells, uint32_t& i) {
    if (!own_p(word)) return global_set(word, cells, i);
    const uint32_t slot = word::slot_of(word);
    if (slot >= f.layout.size() || i >= cells.size()) return fail();
    const deeper step(*this, step_cells, 0);
    if (step.too_deep()) return fail();
    const uint32_t value = expression(cells, i, true);
    if (failed) return no_node;
    if (slot < f.layout.locals_at()) f.stores_arguments = true;
    return add(node::store_of(value, slot));
  }

  // A set-word of a global context or of none that is no object's field, and its expression: set
  // as the walk sets it, straight into its value cell, and put back when the run is dropped.
  uint32_t global_set(const cell& word, const std::vector<cell>& cells, uint32_t& i) {
    if (!value_cell(word) || context::kind_of(word::context_of(word)) == context::kind_object || i >= cells.size())
      return fail();
    const deeper step(*this, step_cells, step_frames);
    if (step.too_deep()) return fail();
    const uint32_t value = expression(cells, i, true);
    if (failed) return no_node;
    return add(node::set_of(base_of(word), value, word::slot_of(word)));
  }

  // A call made in place (library_steps::quick), its arguments read as a call's.
  uint32_t quick(const cell& word, const cell& callable, uint32_t which, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, callable, true);
    const uint32_t arity = library_steps::quick_arity(which);
    const uint32_t first = arguments(cells, i, arity);
    if (first == no_node) return no_node;
    return add(node::quick_of(which, first, arity));
  }

  // A comparison native called by its name (`equal? a b`): the operator's node, its two
  // arguments read as a call's.
  uint32_t comparison_call(const cell& word, const cell& native, int32_t code, const std::vector<cell>& cells,
                           uint32_t& i) {
    guard_word(word, native, true);
    const uint32_t first = arguments(cells, i, 2);
    if (first == no_node) return no_node;
    return add(node::operate_of(detail::fast_compare, answers_of(code), code, f.items[first], f.items[first + 1]));
  }

  // A native called in place (decoded_natives), its arguments read as a call's.
  uint32_t native_call(const cell& word, const cell& native, uint32_t row, const std::vector<cell>& cells,
                       uint32_t& i) {
    guard_word(word, native, true);
    const uint32_t arity = decoded_natives::arity_of(row);
    const uint32_t first = arguments(cells, i, arity);
    if (first == no_node) return no_node;
    return add(node::native_call_of(row, first, arity));
  }

  // An action that changes the block it is given, called in place (decoded_natives::change_of):
  // as a whole statement that may end in a set (`tail`), where a run dropped at it has made no
  // change and one that made it goes on after it; or, one a run can put back, anywhere, kept
  // with the cells it acts on.
  uint32_t series_change(const cell& word, const cell& action, uint32_t which, const std::vector<cell>& cells,
                         uint32_t& i, bool tail) {
    // take, insert and append/only are only ever put back.
    const bool kept_only = which == decoded_natives::change::take || which == decoded_natives::change::insert ||
                           which == decoded_natives::change::append_only;
    const bool put_back = changes && decoded_natives::undoable_p(which) && (!tail || kept_only);
    if (!put_back && (!tail || kept_only)) return fail();
    guard_word(word, action, true);
    const uint32_t arity = decoded_natives::change_arity(which);
    const uint32_t first = arguments(cells, i, arity);
    if (first == no_node) return no_node;
    if (!put_back) ++sets_made;
    return add(node::series_change_of(put_back ? change_put_back : uint16_t{0}, which, first, arity));
  }

  // What the first word of a path of two words holds, read in place (as break/return is), when the
  // second is the refinement named; else null.
  const cell* refined_word(const cell& path, const char* refinement) const {
    series_buffer* buffer = series::buffer(path);
    const uint32_t head = series::position_of(path);
    if (head + 2 != detail::cells_in(buffer)) return nullptr;
    const cell& first = buffer->cells()[head];
    const cell& second = buffer->cells()[head + 1];
    if (first.type() != TYPE_WORD || own_p(first) || second.type() != TYPE_WORD ||
        strcasecmp(symbol::name(word::symbol_of(second)), refinement) != 0)
      return nullptr;
    return value_cell(first);
  }

  // reverse/part, its first word holding the action reverse.
  bool part_change_p(const cell& path) const {
    const cell* held = refined_word(path, "part");
    return held && decoded_natives::change_of(*held, true) != decoded_natives::change::none;
  }
  uint32_t part_change(const cell& path, const std::vector<cell>& cells, uint32_t& i, bool tail) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    const cell action = *value_cell(elements[0]);
    return series_change(elements[0], action, decoded_natives::change_of(action, true), cells, i, tail);
  }

  // append/only, its first word holding the action append.
  bool only_append_p(const cell& path) const {
    const cell* held = refined_word(path, "only");
    return held && decoded_natives::change_of(*held, false) == decoded_natives::change::append;
  }
  uint32_t only_append(const cell& path, const std::vector<cell>& cells, uint32_t& i, bool tail) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    return series_change(elements[0], *value_cell(elements[0]), decoded_natives::change::append_only, cells, i, tail);
  }

  // The nodes of `arity` arguments, listed together among the items: the first one's place
  // there, or no_node when one cannot be decoded.
  uint32_t arguments(const std::vector<cell>& cells, uint32_t& i, uint32_t arity) {
    std::vector<uint32_t> nodes;
    for (uint32_t k = 0; k < arity; ++k) {
      if (i >= cells.size()) return fail();
      const deeper step(*this, step_cells + k, step_frames);
      if (step.too_deep()) return fail();
      nodes.push_back(expression(cells, i, true));
      if (failed) return no_node;
    }
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), nodes.begin(), nodes.end());
    return first;
  }

  uint32_t call(const cell& word, const cell& function, const std::vector<cell>& cells, uint32_t& i) {
    form* callee = form_for(function);
    if (!callee || callee->status != state::ready) {
      transient = !callee || callee->status == state::undecided;
      return fail();
    }
    if (callee->effects) return fail();
    calls_itself |= callee == &f;
    guard_word(word, function, true);
    const uint32_t first = arguments(cells, i, callee->layout.mandatory);
    if (first == no_node) return no_node;
    return entered(add(node::call_of(callee, first, callee->layout.mandatory)));
  }

  // A call's node, with what the walk holds when the callee's body starts: the caller's values
  // on the way, then the callee's frame (its name, result and frame cells; a call frame and the
  // body's).
  uint32_t entered(uint32_t made) {
    node& call = f.nodes[made];
    call.walk_cells = held_cells + step_cells + call.callee->layout.size() + 2;
    call.walk_frames = held_frames + step_frames + 2;
    f.walk_cells = std::max(f.walk_cells, call.walk_cells);
    f.walk_frames = std::max(f.walk_frames, call.walk_frames);
    return made;
  }

  // A path: a call through it when its word holds a function, else a read of a word and one element.
  uint32_t path_value(const cell& path, const std::vector<cell>& cells, uint32_t& i) {
    series_buffer* buffer = series::buffer(path);
    const uint32_t head = series::position_of(path);
    if (head < detail::cells_in(buffer)) {
      const cell& first = buffer->cells()[head];
      const cell* held = first.type() == TYPE_WORD && !own_p(first) ? value_cell(first) : nullptr;
      if (held && held->type() == TYPE_FUNCTION) return refined_call(path, cells, i);
    }
    std::vector<cell> elements;
    if (picked_path_p(path, elements)) {
      uint32_t series, index;
      if (!picked_operands(elements, series, index)) return no_node;
      return add(node::path_pick_of(series, index));
    }
    if (!path_of_two(path, elements)) return fail();
    const uint32_t word = path_word(elements[0]);
    if (failed) return no_node;
    return add(node::path_of(f.nodes[word], word, elements[1]));
  }

  // `b/:i`: a path of a word and a get-word, its elements in `elements`.
  bool picked_path_p(const cell& path, std::vector<cell>& elements) {
    return open(path, elements) && elements.size() == 2 && elements[0].type() == TYPE_WORD &&
           elements[1].type() == TYPE_GET_WORD;
  }

  // The series and the index of `b/:i`, read as words are; the element is picked at a run when the
  // index is an integer (anything else leaves the path to the walk).
  bool picked_operands(const std::vector<cell>& elements, uint32_t& series, uint32_t& index) {
    series = path_word(elements[0]);
    if (failed) return false;
    cell index_word = elements[1];
    index_word.header = (index_word.header & ~cell_flag::type_mask) | TYPE_WORD;
    index = path_word(index_word);
    return !failed;
  }

  // `b/:i: value`: the value, then the series and the index read as `b/:i` reads them; the store
  // kept to be put back, as `b/4: value`'s is.
  uint32_t path_pick_store(const std::vector<cell>& elements, const std::vector<cell>& cells, uint32_t& i) {
    const uint32_t value = expression(cells, i, true, false);
    if (failed) return no_node;
    uint32_t series, index;
    if (!picked_operands(elements, series, index)) return no_node;
    return add(node::path_pick_store_of(series, index, value));
  }

  // A path of a word and an integer or word after it, recorded.
  bool path_of_two(const cell& path, std::vector<cell>& elements) {
    return open(path, elements) && elements.size() == 2 && elements[0].type() == TYPE_WORD &&
           (elements[1].type() == TYPE_INTEGER || elements[1].type() == TYPE_WORD);
  }

  // The word a path starts with, read as an operand: an argument or local, or a word whose value a
  // run finds.
  uint32_t path_word(const cell& word) {
    if (own_p(word)) {
      const uint32_t slot = word::slot_of(word);
      if (slot >= f.layout.size()) return fail();
      return add(node::argument_of(slot));
    }
    if (!value_cell(word)) return fail();
    return add(node::global_of(base_of(word), word::slot_of(word)));
  }

  // `b/4: value`, a statement: the value, then the store. A store into a block's cell is
  // journaled, put back when the run is dropped, so it may stand anywhere; a store into an
  // object's field only ends a statement that may end in a set, as its last step.
  uint32_t path_store(const std::vector<cell>& cells, uint32_t& i, bool tail) {
    const cell path = cells[i++];
    std::vector<cell> elements;
    if (i >= cells.size() || cells[i].type() == TYPE_SET_WORD || cells[i].type() == TYPE_SET_PATH) return fail();
    if (picked_path_p(path, elements) && decoded_natives::enabled()) return path_pick_store(elements, cells, i);
    if (!path_of_two(path, elements) || (elements[1].type() == TYPE_INTEGER && integer::get(elements[1]) <= 0))
      return fail();
    const bool journaled = elements[1].type() == TYPE_INTEGER && decoded_natives::enabled();
    if (!tail && !journaled) return fail();
    const uint32_t word = path_word(elements[0]);
    if (failed) return no_node;
    const uint32_t value = expression(cells, i, true, false);
    if (failed) return no_node;
    if (!journaled) ++sets_made;
    return add(node::path_store_of(f.nodes[word], word, value, elements[1]));
  }

  // A function called through a path of refinements, `f/plus 1 2`: its mandatory arguments, then
  // each refinement named and its arguments, in the path's order, go to the places in its frame
  // the walk gives them; the refinements not named are off.
  uint32_t refined_call(const cell& path, const std::vector<cell>& cells, uint32_t& i) {
    std::vector<cell> elements;
    if (!open(path, elements) || elements.size() < 2 || elements[0].type() != TYPE_WORD || own_p(elements[0]))
      return fail();
    const cell* held = value_cell(elements[0]);
    if (!held || held->type() != TYPE_FUNCTION) return fail();
    const cell function = *held;
    form* callee = form_for(function);
    if (!callee || callee->status != state::ready) {
      transient = !callee || callee->status == state::undecided;
      return fail();
    }
    if (callee->effects) return fail();
    calls_itself |= callee == &f;
    guard_word(elements[0], function, true);
    std::vector<cell> list;
    if (!open(callee->list, list, true)) return fail();
    const auto length = static_cast<uint32_t>(list.size());
    std::vector<uint32_t> arguments;
    std::vector<argument_place> places;
    const auto argument = [&](uint32_t frame, const cell& typeset) {
      if (i >= cells.size()) return false;
      const deeper step(*this, step_cells + static_cast<uint32_t>(arguments.size()), step_frames);
      if (step.too_deep()) return false;
      arguments.push_back(expression(cells, i, true));
      places.push_back({frame, typeset});
      return !failed;
    };
    for (uint32_t k = 0; k < callee->layout.mandatory; ++k)
      if (!argument(k, callee->typesets[k])) return fail();
    uint32_t given = 0;
    for (size_t e = 1; e < elements.size(); ++e) {
      if (elements[e].type() != TYPE_WORD) return fail();
      const int32_t found = detail::find_refinement(callee->list, elements[e]);
      if (found < 0) return fail();
      const cell& refinement = list[found];
      const uint32_t flag = refinement_cell(refinement);
      if (flag >= callee->layout.locals_at() || (given >> flag & 1)) return fail();
      given |= 1u << flag;
      for (auto k = static_cast<uint32_t>(found) + 1; k < length; ++k) {
        const cell& entry = list[k];
        if (!refinement_argument_p(entry)) break;
        const uint32_t frame = refinement_argument_cell(refinement, k - static_cast<uint32_t>(found));
        if (detail::mode_of(entry) != mode::evaluated || frame >= callee->layout.locals_at() || !argument(frame, entry))
          return fail();
      }
    }
    const auto first = static_cast<uint32_t>(f.items.size());
    const auto placed = static_cast<uint32_t>(f.places.size());
    f.items.insert(f.items.end(), arguments.begin(), arguments.end());
    f.places.insert(f.places.end(), places.begin(), places.end());
    return entered(
        add(node::refined_call_of(callee, given, first, static_cast<uint32_t>(arguments.size()), placed)));
  }

  // do with a block written after it, and no operator after that.
  uint32_t do_block(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i, bool tail,
                    uint8_t exits) {
    guard_word(word, native, true);
    if (!block_written_p(cells, i)) return fail();
    const deeper step(*this, step_cells, step_frames);
    return sequence(cells[i++], tail, exits);
  }

  // A block at `i`, and no operator after it.
  bool block_written_p(const std::vector<cell>& cells, uint32_t i) {
    if (i >= cells.size() || cells[i].type() != TYPE_BLOCK) return false;
    return i + 1 >= cells.size() || cells[i + 1].type() != TYPE_WORD || not_operator(cells[i + 1]);
  }

  // A loop of a function's (a loop's body at the top of a program is itself a form's): loop with
  // its count, repeat with its word and count, foreach with its word or block of words and its
  // series, forall with its word, while with its condition, until; then its body. Each block is
  // written in the code, and no operator follows the body. Its words are the function's own, so
  // that setting them is a store into the frame: a loop word of any other context is walked.
  static bool loop_native_p(uint32_t index) {
    return index == natives::index_loop || index == natives::index_repeat || index == natives::index_foreach ||
           index == natives::index_forall || index == natives::index_while || index == natives::index_until ||
           index == natives::index_forever;
  }

  uint32_t loop(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i, uint8_t exits) {
    guard_word(word, native, true);
    const uint32_t index = native::index_of(native);
    // The native's frame and arguments, and the series and words foreach and forall keep.
    const deeper step(*this, step_cells + 3, step_frames);
    if (step.too_deep()) return fail();
    node made(loop_kind(index));
    if (index == natives::index_repeat && i < cells.size() && !frame_word_p(cells[i])) {
      if (!settable_word_p(cells[i])) return fail();
      // Set as a set-word of it is: through its base, journaled.
      made.fast = word_through_base;
      made.set_repeat_word(base_of(cells[i]), word::slot_of(cells[i]));
      ++i;
    } else if (index == natives::index_repeat || index == natives::index_forall) {
      if (i >= cells.size() || !frame_word_p(cells[i])) return fail();
      made.set_loop_word(store_slot(cells[i++]));
    } else if (index == natives::index_foreach) {
      if (i >= cells.size() || !loop_words(cells[i++], made)) return fail();
    }
    if (index == natives::index_loop || index == natives::index_repeat || index == natives::index_foreach) {
      if (i >= cells.size()) return fail();
      made.set_loop_head(expression(cells, i, true));
      if (failed) return no_node;
    } else if (index == natives::index_while) {
      // A break in the condition is an error the walk raises.
      if (i >= cells.size() || cells[i].type() != TYPE_BLOCK) return fail();
      made.set_loop_head(sequence(cells[i++], false, exits & may_return));
      if (failed) return no_node;
    }
    if (!block_written_p(cells, i)) return fail();
    // The loop's frame, and the body's.
    const deeper pass(*this, step_cells, 2 * step_frames);
    made.set_loop_body(sequence(cells[i++], false, (exits & may_return) | may_break));
    if (failed) return no_node;
    return add(made);
  }

  static node::kind_t loop_kind(uint32_t index) {
    switch (index) {
      case natives::index_repeat: return node::repeat_loop;
      case natives::index_foreach: return node::foreach_loop;
      case natives::index_forall: return node::forall_loop;
      case natives::index_while: return node::while_loop;
      case natives::index_until: return node::until_loop;
      case natives::index_forever: return node::forever_loop;
      default: return node::loop;
    }
  }

  // repeat's word when it is not the function's own, in a loop's body or over a global word: one
  // whose value a run finds, of no object (whose fields the walk sets through the object).
  bool settable_word_p(const cell& word) const {
    return nested_loops && word.type() == TYPE_WORD && !own_p(word) && value_cell(word) &&
           context::kind_of(word::context_of(word)) != context::kind_object;
  }

  // A word of the function's own, an argument or a local: a loop sets it in the frame.
  bool frame_word_p(const cell& word) const {
    return word.type() == TYPE_WORD && own_p(word) && word::slot_of(word) < f.layout.size();
  }
  uint32_t store_slot(const cell& word) {
    const uint32_t slot = word::slot_of(word);
    if (slot < f.layout.locals_at()) f.stores_arguments = true;
    return slot;
  }

  // foreach's word, or its block of words (recorded, as the loop reads it at each pass): their
  // frame cells listed among the items.
  bool loop_words(const cell& words, node& made) {
    std::vector<uint32_t> slots;
    if (frame_word_p(words)) {
      slots.push_back(store_slot(words));
    } else {
      std::vector<cell> listed;
      if (words.type() != TYPE_BLOCK || !open(words, listed) || listed.empty()) return false;
      for (const cell& word : listed) {
        if (!frame_word_p(word)) return false;
        slots.push_back(store_slot(word));
      }
    }
    made.set_foreach_words(static_cast<uint32_t>(f.items.size()), static_cast<uint32_t>(slots.size()));
    f.items.insert(f.items.end(), slots.begin(), slots.end());
    return true;
  }

  // break/return, its first word holding the native break (read in place: whether it is one is
  // found before anything is recorded).
  bool break_path_p(const cell& path) const {
    series_buffer* buffer = series::buffer(path);
    const uint32_t head = series::position_of(path);
    if (head + 2 != detail::cells_in(buffer)) return false;
    const cell& first = buffer->cells()[head];
    const cell& second = buffer->cells()[head + 1];
    if (first.type() != TYPE_WORD || own_p(first) || second.type() != TYPE_WORD ||
        !symbol::same_p(word::symbol_of(second), symbols::return_))
      return false;
    const cell* held = value_cell(first);
    return held && held->type() == TYPE_NATIVE && native::index_of(*held) == natives::index_break;
  }
  uint32_t break_with_value(const cell& path, const std::vector<cell>& cells, uint32_t& i) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    return break_loop(elements[0], *value_cell(elements[0]), cells, i, true);
  }

  // break, or break/return and its value, a statement of a loop's body: it ends the loop, whose
  // value is the break's.
  uint32_t break_loop(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i,
                      bool valued) {
    guard_word(word, native, true);
    const uint32_t value = valued ? exit_value(cells, i) : no_node;
    if (failed || !nothing_after(cells, i)) return fail();
    f.returns = true;
    return add(node::break_of(value));
  }

  // exit is a return of no value.
  uint32_t return_value(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, native, true);
    const bool valued = native::index_of(native) == natives::index_return;
    const uint32_t value = valued ? exit_value(cells, i) : no_node;
    if (failed || !nothing_after(cells, i)) return fail();
    f.returns = true;
    return add(node::return_of(value));
  }

  // The value a return or break gives.
  uint32_t exit_value(const std::vector<cell>& cells, uint32_t& i) {
    if (i >= cells.size()) return fail();
    const deeper step(*this, step_cells, step_frames);
    if (step.too_deep()) return fail();
    return expression(cells, i, true);
  }

  // The walk looks at the word after a return or break for an operator before it leaves: one that
  // holds none, as it always will.
  bool nothing_after(const std::vector<cell>& cells, uint32_t i) {
    return i >= cells.size() || cells[i].type() != TYPE_WORD || (!own_p(cells[i]) && not_operator(cells[i]));
  }

  // if, unless or either with its blocks written after its condition, and no operator after them.
  uint32_t choice(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i, bool tail,
                  uint8_t exits) {
    const uint32_t which = native::index_of(native);
    guard_word(word, native, true);
    if (i >= cells.size()) return fail();
    const deeper step(*this, step_cells, step_frames);
    if (step.too_deep()) return fail();
    const uint32_t condition = expression(cells, i, true);
    if (failed) return no_node;
    const uint32_t count = which == natives::index_either ? 2 : 1;
    if (i + count > cells.size()) return fail();
    for (uint32_t k = 0; k < count; ++k)
      if (cells[i + k].type() != TYPE_BLOCK) return fail();
    const uint32_t after = i + count;
    if (after < cells.size() && cells[after].type() == TYPE_WORD && !not_operator(cells[after])) return fail();
    const uint32_t first = branch(cells[i], tail, exits);
    if (failed) return no_node;
    const uint32_t second = count == 2 ? branch(cells[i + 1], tail, exits) : no_node;
    if (failed) return no_node;
    i = after;
    // The block run on a true answer, then the one on a false answer (none when it runs none).
    const bool on_true = which != natives::index_unless;
    return add(node::choice_of(which, condition, on_true ? first : second, on_true ? second : first));
  }

  // ---- Control natives: case, any and all, type tests ----

  // The nodes listed together among the items: the first one's place there.
  uint32_t listed(const std::vector<uint32_t>& parts) {
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), parts.begin(), parts.end());
    return first;
  }

  // case with its block written after it: each condition an expression, each followed by a block
  // written in the code. With /all several blocks may run, so none of them ends in setting a word.
  uint32_t case_choice(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i, bool tail,
                       uint8_t exits, bool all) {
    guard_word(word, native, true);
    if (!block_written_p(cells, i)) return fail();
    // The native's frame and its block, and the frame it runs its conditions in.
    const deeper step(*this, step_cells + 2, 2 * step_frames);
    if (step.too_deep()) return fail();
    std::vector<cell> inner;
    if (!open(cells[i++], inner)) return fail();
    std::vector<uint32_t> parts;
    for (uint32_t j = 0; j < inner.size();) {
      parts.push_back(expression(inner, j, true, false, exits));
      if (failed) return no_node;
      if (j >= inner.size() || inner[j].type() != TYPE_BLOCK) return fail();
      parts.push_back(branch(inner[j++], tail && !all, exits));
      if (failed) return no_node;
    }
    return add(node::case_of(all, listed(parts), static_cast<uint32_t>(parts.size())));
  }

  // case/all, its first word holding the native case.
  bool case_all_path_p(const cell& path) const {
    const cell* held = refined_word(path, "all");
    return held && held->type() == TYPE_NATIVE && native::index_of(*held) == natives::index_case;
  }
  uint32_t case_all(const cell& path, const std::vector<cell>& cells, uint32_t& i, uint8_t exits) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    return case_choice(elements[0], *value_cell(elements[0]), cells, i, false, exits, true);
  }

  // switch with its cases written after it (and with /default its default): the value an
  // expression, each case a value compared with it as written, and the blocks after them.
  uint32_t switch_choice(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i, bool tail,
                         uint8_t exits, bool with_default) {
    guard_word(word, native, true);
    // The native's frame, its value, its blocks, and the block it runs.
    const deeper step(*this, step_cells + 4, 2 * step_frames);
    if (step.too_deep() || i >= cells.size()) return fail();
    std::vector<uint32_t> parts{expression(cells, i, true), no_node};
    if (failed) return no_node;
    if (!block_written_p(cells, i)) return fail();
    std::vector<cell> inner;
    if (!open(cells[i++], inner)) return fail();
    if (with_default) {
      if (!block_written_p(cells, i)) return fail();
      parts[1] = branch(cells[i++], tail, exits);
      if (failed) return no_node;
    }
    std::vector<uint32_t> blocks(inner.size(), no_node);
    for (uint32_t j = 0; j < inner.size(); ++j) {
      if (inner[j].type() == TYPE_BLOCK) continue;
      uint32_t after = j + 1;
      while (after < inner.size() && inner[after].type() != TYPE_BLOCK) ++after;
      if (after < inner.size() && blocks[after] == no_node) blocks[after] = branch(inner[after], tail, exits);
      if (failed) return no_node;
      parts.push_back(add(node::literal_of(inner[j])));
      parts.push_back(after < inner.size() ? blocks[after] : no_node);
    }
    return add(node::switch_of(listed(parts), static_cast<uint32_t>(parts.size())));
  }

  // switch/default, its first word holding the native switch.
  bool switch_default_path_p(const cell& path) const {
    const cell* held = refined_word(path, "default");
    return held && held->type() == TYPE_NATIVE && native::index_of(*held) == natives::index_switch;
  }
  uint32_t switch_default(const cell& path, const std::vector<cell>& cells, uint32_t& i, bool tail, uint8_t exits) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    return switch_choice(elements[0], *value_cell(elements[0]), cells, i, tail, exits, true);
  }

  // any or all with its block written after it: its expressions in turn.
  uint32_t truth_choice(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i,
                        uint8_t exits) {
    guard_word(word, native, true);
    if (!block_written_p(cells, i)) return fail();
    const deeper step(*this, step_cells + 1, 2 * step_frames);
    if (step.too_deep()) return fail();
    std::vector<cell> inner;
    if (!open(cells[i++], inner)) return fail();
    std::vector<uint32_t> parts;
    for (uint32_t j = 0; j < inner.size();) {
      parts.push_back(expression(inner, j, true, false, exits));
      if (failed) return no_node;
    }
    return add(node::truth_of(native::index_of(native) == natives::index_any, listed(parts),
                              static_cast<uint32_t>(parts.size())));
  }

  // reduce with a block written after it, and no operator after that: each expression of the
  // block in turn, their values in a new block with the room the native gives it.
  uint32_t reduce_call(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, native, true);
    if (!block_written_p(cells, i)) return fail();
    // The native's frame, its block and the block it makes, and the frame it evaluates in.
    const deeper step(*this, step_cells + 3, 2 * step_frames);
    if (step.too_deep()) return fail();
    std::vector<cell> inner;
    std::vector<uint32_t> parts;
    if (!reduced_expressions(cells[i++], inner, parts)) return no_node;
    return add(node::reduce_of(static_cast<int32_t>(std::max<size_t>(inner.size(), 1)), listed(parts),
                               static_cast<uint32_t>(parts.size())));
  }

  // The expressions of a block written for reduce or rejoin, at most reduce_limit of them.
  bool reduced_expressions(const cell& block, std::vector<cell>& inner, std::vector<uint32_t>& parts) {
    if (!open(block, inner)) fail();
    for (uint32_t j = 0; !failed && j < inner.size();) {
      if (parts.size() == reduce_limit) fail();
      else parts.push_back(expression(inner, j, true));
    }
    return !failed;
  }

  // rejoin, the library's, with a block written after it: the block's expressions in turn, then
  // their values joined. The walk holds the function's frame, then its body's reduce (generous
  // bounds, with the conditional and call around that reduce).
  uint32_t rejoin_call(const cell& word, const cell& function, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, function, true);
    const deeper step(*this, 4 * step_cells + 16, 8 * step_frames);
    if (step.too_deep()) return fail();
    std::vector<cell> inner;
    std::vector<uint32_t> parts;
    if (!reduced_expressions(cells[i++], inner, parts)) return no_node;
    if (parts.empty()) return fail();
    return add(node::rejoin_of(listed(parts), static_cast<uint32_t>(parts.size())));
  }

  // copy/part, its first word holding the action copy: as copy, the part an integer or a position.
  bool copy_part_p(const cell& path) const {
    const cell* held = refined_word(path, "part");
    return held && decoded_natives::copy_is_action(*held);
  }
  uint32_t copy_part(const cell& path, const std::vector<cell>& cells, uint32_t& i) {
    // The action's frame (its refinements' cells too), its values and the copy.
    const deeper step(*this, step_cells + 8, step_frames);
    if (step.too_deep()) return fail();
    cell action;
    const uint32_t first = refined_arguments(path, cells, i, 2, action);
    if (first == no_node) return no_node;
    return add(node::copy_of(f.items[first], f.items[first + 1]));
  }

  // The arguments of a call through a path of a word and a refinement, the word guarded on what it
  // holds (in `held`): the first one's place among the items, or no_node.
  uint32_t refined_arguments(const cell& path, const std::vector<cell>& cells, uint32_t& i, uint32_t arity,
                             cell& held) {
    std::vector<cell> elements;
    if (!open(path, elements)) return fail();
    held = *value_cell(elements[0]);
    guard_word(elements[0], held, true);
    return arguments(cells, i, arity);
  }

  // type?/word, its first word holding the native type?: the name of its value's datatype.
  bool type_word_path_p(const cell& path) const {
    const cell* held = refined_word(path, "word");
    return held && decoded_natives::type_word_row_of(*held);
  }
  uint32_t type_word(const cell& path, const std::vector<cell>& cells, uint32_t& i) {
    cell native;
    const uint32_t first = refined_arguments(path, cells, i, 1, native);
    if (first == no_node) return no_node;
    return add(node::native_call_of(decoded_natives::type_word_row_of(native), first, 1));
  }

  // copy of a value without refinements: a block's or a string's copy made in place, any other
  // left to the walk; or `formed`, form of a value: an integer's or a string's made in place.
  uint32_t copy_call(const cell& word, const cell& action, const std::vector<cell>& cells, uint32_t& i,
                     bool formed = false) {
    guard_word(word, action, true);
    // The action's frame, its value and the copy.
    const deeper step(*this, step_cells + 2, step_frames);
    if (step.too_deep()) return fail();
    const uint32_t first = arguments(cells, i, 1);
    if (first == no_node) return no_node;
    return add(formed ? node::form_of(f.items[first]) : node::copy_of(f.items[first]));
  }

  // to integer!, to float!, to char! or to string! of a value: those the runners make, any other
  // left to the walk.
  uint32_t to_type(const cell& word, const cell& action, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, action, true);
    if (i + 1 >= cells.size() || cells[i].type() != TYPE_WORD || own_p(cells[i])) return fail();
    const cell* type = value_cell(cells[i]);
    if (!type || type->type() != TYPE_DATATYPE) return fail();
    const uint8_t target = static_cast<uint8_t>(datatype::id_of(*type));
    if (target != TYPE_INTEGER && !(decoded_natives::enabled() && (target == TYPE_FLOAT || target == TYPE_CHAR)) &&
        !(makes && target == TYPE_STRING))
      return fail();
    guard_word(cells[i++], *type, true);
    const deeper step(*this, step_cells + 1, step_frames);
    if (step.too_deep()) return fail();
    const uint32_t value = expression(cells, i, true);
    if (failed) return no_node;
    return add(node::to_type_of(target, value));
  }

  // A routine that answers whether its one value is of a datatype (none?, integer? and the like).
  static bool type_test_p(const cell& callable) {
    if (callable.type() != TYPE_ROUTINE || !type_test_code || (callable.header & cell_flag::routine) ||
        (callable.header & routine::arity_mask) >> routine::arity_shift != 1)
      return false;
    const cell& code = *function::more_cell(callable, function::more_code);
    const cell& answers = *function::more_cell(callable, function::more_extra);
    return code.type() == TYPE_INTEGER && routine::code_at(static_cast<uint32_t>(integer::get(code))) == type_test_code &&
           answers.type() == TYPE_INTEGER && integer::get(answers) == TYPE_LOGIC &&
           function::more_cell(callable, routine::more_datum)->type() == TYPE_DATATYPE;
  }
  uint32_t type_test(const cell& word, const cell& routine_value, const std::vector<cell>& cells, uint32_t& i) {
    guard_word(word, routine_value, true);
    if (i >= cells.size()) return fail();
    const deeper step(*this, step_cells, step_frames);
    if (step.too_deep()) return fail();
    const uint32_t value = expression(cells, i, true);
    if (failed) return no_node;
    const cell& tested = *function::more_cell(routine_value, routine::more_datum);
    return add(node::type_test_of(datatype::id_of(tested), value));
  }
};

// Only a plain function whose frame, its locals with it, fits frame_limit, with no return types,
// its argument list made, is decoded.
bool decodable_p(const cell& function, const cell& list) {
  if (list.type() != TYPE_BLOCK) return false;
  if (function.header & (function::flag_trace | function::flag_no_trace | function::flag_passes_exits)) return false;
  const frame_layout layout = layout_of(list);
  if (!(function::list_summary(list) & summary::plain) || !layout.summarized() || layout.size() > frame_limit)
    return false;
  // The list ends in the count of the locals when there are any.
  const uint32_t length = detail::cells_in(series::buffer(list));
  if (!layout.refinements) return length == layout.mandatory + (layout.locals ? 1 : 0);
  const cell* entries = series::cells_of(list);
  for (uint32_t i = layout.mandatory; i < length; ++i)
    if (entries[i].type() == TYPE_TYPESET && detail::mode_of(entries[i]) == mode::returns) return false;
  return true;
}

// Gives each node of a form decoded the runner for it.
void link(form& f);

// A function found not to decode is walked from then on, without looking for its form.
void walk_only(form& f) {
  f.status = state::walk_only;
  const bool block_form = f.function.type() == TYPE_NONE;
  buffer_of(block_form ? series::node_of(f.body) : function::more_of(f.function))->flags |= series_flag::walked;
}

// A run dropped. A form whose runs drop often is walked from then on, as each drop wastes the work
// of its run; one that drops now and then (at a value of a rare kind, a block a loop rarely takes)
// keeps the rest of its code decoded: a drop counts only while more than a quarter of the runs drop.
void count_drop(form& f) {
  if (++f.dropped_runs * 4 > f.runs && ++f.drops >= drop_limit) walk_only(f);
}

constexpr node_id no_context = ~node_id{0};

// A block's form: each statement may end in setting a word, and where each starts is kept, so
// that a run dropped at one goes on in the walk from there.
void decode_block(form& f) {
  f.status = state::ready;
  decoder d{f, no_context};
  try {
    std::vector<cell> cells;
    if (!d.open(f.body, cells)) {
      d.failed = true;
    } else {
      const uint32_t head = series::position_of(f.body);
      // A statement that is a paren or a done block runs as its expressions, each dropped
      // as a whole: nothing before its last sets a word.
      for (uint32_t i = 0; i < cells.size() && !d.failed;) {
        const uint32_t start = head + i;
        const uint32_t made = d.statement(cells, i, true, leaves ? may_return | may_break : 0);
        if (d.failed) break;
        d.splice(made, [&](uint32_t part) {
          f.starts.push_back(start);
          f.statements.push_back(part);
        });
      }
      if (!d.failed) d.mark_statement_sets();
    }
  } catch (const std::bad_alloc&) {
    d.failed = true;
  }
  if (!d.failed && !f.statements.empty())
    link(f);
  else if (d.transient)
    f.status = state::undecided;
  else
    walk_only(f);
}

size_t bytes_of(const form& f) {
  return sizeof(form) + f.nodes.capacity() * sizeof(node) + f.items.capacity() * sizeof(uint32_t) +
         f.guards.capacity() * sizeof(guard) + f.blocks.capacity() * sizeof(recorded) +
         f.cells.capacity() * sizeof(cell) + f.bases.capacity() * sizeof(values_base) +
         f.places.capacity() * sizeof(argument_place) +
         (f.statements.capacity() + f.starts.capacity()) * sizeof(uint32_t);
}

void decode_counted(form& f);

void decode(form& f) {
  decode_counted(f);
  made_bytes += bytes_of(f);
}

bool admits_every_read(const cell& typeset) {
  for (uint32_t type = 1; type <= datatype::max_type_id(); ++type)
    if (detail::pushed_as_value.types[type] && !detail::admits(typeset, static_cast<uint8_t>(type))) return false;
  return true;
}

void decode_counted(form& f) {
  f.status = state::undecided;
  f.nodes.clear();
  f.items.clear();
  f.guards.clear();
  f.blocks.clear();
  f.cells.clear();
  f.statements.clear();
  f.starts.clear();
  f.bases.clear();
  f.places.clear();
  f.stack_bases = false;
  f.root = no_node;
  f.returns = false;
  f.effects = false;
  f.walk_cells = f.walk_frames = 0;
  if (f.function.type() == TYPE_NONE) return decode_block(f);
  f.list = detail::more_cell(f.function, 1);
  f.body = function::running_body(f.function);
  if (f.list.type() != TYPE_BLOCK) return;  // made at the first call; decoded after it
  if (!decodable_p(f.function, f.list) || f.body.type() != TYPE_BLOCK) {
    walk_only(f);
    return;
  }
  f.layout = layout_of(f.list);
  f.stores_arguments = false;
  f.system = system_forms && system_code_p(f.body) && (series::buffer(f.body)->flags & series_flag::tied);
  f.open_arguments = 0;
  for (uint32_t k = 0; k < f.layout.mandatory; ++k) {
    f.typesets[k] = series::cells_of(f.list)[k];
    if (admits_every_read(f.typesets[k])) f.open_arguments |= 1u << k;
  }
  f.status = state::ready;  // a call of itself in the body finds it so
  decoder d{f, function::context_of(f.function)};
  try {
    std::vector<cell> list_cells;
    d.open(f.list, list_cells, true);
    f.root = d.body(f.body);
  } catch (const std::bad_alloc&) {
    d.failed = true;
  }
  if (!d.failed) return link(f);
  if (d.transient)
    f.status = state::undecided;
  else
    walk_only(f);
}

// The form kept for a function; null when it has none.
[[gnu::noinline]] form* find_kept_form(const cell& function) {
  form*& slot = recent_slot(function);
  if (auto kept = by_record.find(function::more_of(function));
      kept != by_record.end() && same_value_p(kept->second->function, function))
    return slot = kept->second;
  return nullptr;
}
[[gnu::always_inline]] inline form* find_form(const cell& function) {
  form* recent_form = recent_slot(function);
  if (recent_form && same_value_p(recent_form->function, function)) [[likely]]
    return recent_form;
  return find_kept_form(function);
}

// A form for the function, not decoded yet.
form* make_form(const cell& function) {
  auto made = std::make_unique<form>();
  made->owner = function::more_of(function);
  made->function = function;
  form* f = made.get();
  forms.push_back(std::move(made));
  recent_slot(function) = by_record[function::more_of(function)] = f;
  return f;
}

// The form of a function, decoded; null when it cannot be decoded yet.
form* form_for(const cell& function) {
  form* f = find_form(function);
  if (!f) f = make_form(function);
  if (f->status == state::undecided) decode(*f);
  return f->status == state::undecided ? nullptr : f;
}

// ---- Checking -------------------------------------------------------------------------------

bool blocks_match(const form& f) {
  for (const recorded& r : f.blocks) {
    series_buffer* buffer = series::buffer(r.block);
    if (detail::cells_in(buffer) != r.head + r.count) return false;
    if (r.count && std::memcmp(buffer->cells() + r.head, f.cells.data() + r.from, r.count * sizeof(cell)) != 0)
      return false;
  }
  return true;
}

// Where the values of each context the form reads are for this run; false when one no longer
// has them on the heap, or has fewer than it reads.
[[gnu::always_inline]] inline bool bases_found(form& f) {
  for (values_base& base : f.bases) {
    const cell& record = *context::cell_of(base.context);
    const uint32_t reference = context::values_reference(record);
    if (!reference || context::stack_values_p(record) != static_cast<bool>(base.on_stack)) [[unlikely]]
      return false;
    if (base.on_stack) {
      base.cells = stack::bottom() + (reference - 1);
      continue;
    }
    series_buffer* values = buffer_of(reference);
    if (detail::cells_in(values) < base.needed) [[unlikely]]
      return false;
    base.cells = values->cells();
  }
  f.bases_cycle = collector::stats().series_cycles;
  return true;
}

// The bases of a form that may have been through a collection since they were found (a run that
// makes a block may allocate), found again.
[[gnu::always_inline]] inline bool bases_current(const form& f) {
  if (f.bases_cycle == collector::stats().series_cycles) [[likely]]
    return true;
  return bases_found(const_cast<form&>(f));
}

[[gnu::always_inline]] inline bool guards_match(const form& f) {
  for (const guard& g : f.guards) {
    const cell& value = f.bases[g.base].cells[g.slot];
    if (g.held ? !same_value_p(value, g.value) : value.type() == TYPE_OP) return false;
  }
  return true;
}

bool cells_match_p(const form& f) {
  if (f.function.type() == TYPE_NONE) return blocks_match(f);
  return same_value_p(detail::more_cell(f.function, 1), f.list) &&
         same_value_p(function::running_body(f.function), f.body) && blocks_match(f);
}

// Whether the form may run now: its words checked once per run, its cells again only when code
// may have changed since; else it is decoded again from what its function now holds.
[[gnu::noinline]] bool checked_current_p(form& f) {
  if (f.status == state::walk_only) return false;
  // The words first: a recorded block is read only while the words that lead to it hold what
  // they held.
  if (f.status != state::ready || !bases_found(f) || !guards_match(f) ||
      (f.checked_epoch != shared().epoch && !cells_match_p(f))) {
    decode(f);
    if (f.status != state::ready || !bases_found(f)) return false;
  }
  f.checked_epoch = shared().epoch;
  f.checked = shared().serial;
  return true;
}
[[gnu::always_inline]] inline bool current_p(form& f) {
  if (f.checked == shared().serial) return f.status == state::ready;
  // The common case: nothing changed since the last run.
  if (f.checked_epoch == shared().epoch && f.status == state::ready && bases_found(f) && guards_match(f))
      [[likely]] {
    f.checked = shared().serial;
    return true;
  }
  return checked_current_p(f);
}

// ---- Running --------------------------------------------------------------------------------

// Each node runs through the runner linked to it when it was decoded. Operators, choices on a
// comparison and sets have one runner for each kind of operand they read, so that a literal, an
// argument or a global value is read in place, without a call.
enum class operand : uint8_t { literal, argument, global, tree };

inline operand operand_of(const node& n) {
  switch (n.kind) {
    case node::literal: return operand::literal;
    case node::argument: return operand::argument;
    case node::global: return operand::global;
    default: return operand::tree;
  }
}

// The value of a path's word, read in place: an argument or local, or a global word's.
template <operand word>
[[gnu::always_inline]] inline const cell& path_word(const node& n, cell* arguments) {
  if constexpr (word == operand::argument)
    return arguments[n.path_slot()];
  else
    return (*n.values)[n.path_slot()];
}

// A block's cell at the integer `index` read in place, anything else through path_steps.
[[gnu::always_inline]] inline bool indexed_value(const cell& held, const cell& index, path_steps::field_memo& memo,
                                                 cell& out) {
  if (const cell* picked = path_steps::indexed_cell(held, static_cast<uint32_t>(integer::get(index)))) [[likely]] {
    if (!detail::pushed_as_value.types[picked->type()]) [[unlikely]]
      return false;
    out = *picked;
    return true;
  }
  return path_steps::read(held, index, memo, out);
}

// `b/4`.
template <operand word>
[[gnu::always_inline]] inline bool path_index_value(const node& n, cell* arguments, cell& out) {
  return indexed_value(path_word<word>(n, arguments), n.value, n.memo, out);
}

template <operand word>
bool run_path_index(const form&, const node& n, cell* arguments, cell& out) {
  return path_index_value<word>(n, arguments, out);
}

template <operand kind>
[[gnu::always_inline]] inline bool read(const form& f, const node& n, cell* arguments, cell& out) {
  if constexpr (kind == operand::literal) {
    out = n.value;
    return true;
  } else if constexpr (kind == operand::argument) {
    out = arguments[n.word_slot()];
    return detail::pushed_as_value.types[out.type()];
  } else if constexpr (kind == operand::global) {
    const cell& value = (*n.values)[n.word_slot()];
    if (!detail::pushed_as_value.types[value.type()]) [[unlikely]]
      return false;
    out = value;
    return true;
  } else {
    return n.run(f, n, arguments, out);
  }
}

template <operand kind>
[[gnu::always_inline]] inline bool read(const form& f, uint32_t index, cell* arguments, cell& out) {
  return read<kind>(f, f.nodes[index], arguments, out);
}

// An operand of a comparison: `a/2` of an argument, what comparators compare most, read without
// the call (with the walk's paths, TAV_FAST_PATHS).
template <operand kind>
[[gnu::always_inline]] inline bool read_compared(const form& f, uint32_t index, cell* arguments, cell& out) {
  if constexpr (kind == operand::tree) {
    const node& n = f.nodes[index];
    if (n.run == &run_path_index<operand::argument> && fast_paths())
      return path_index_value<operand::argument>(n, arguments, out);
  }
  return read<kind>(f, index, arguments, out);
}

// An operand read in place, where no check is needed yet: an operator's operands are tested to
// be integers before anything is made of them.
template <operand kind>
[[gnu::always_inline]] inline const cell& peek(const form& f, uint32_t index, cell* arguments) {
  const node& n = f.nodes[index];
  if constexpr (kind == operand::literal)
    return n.value;
  else if constexpr (kind == operand::argument)
    return arguments[n.word_slot()];
  else
    return (*n.values)[n.word_slot()];
}

// A node of any kind, its operand read in place when it is one.
[[gnu::always_inline]] inline bool value_of(const form& f, const node& n, cell* arguments, cell& out) {
  switch (n.kind) {
    case node::literal: return read<operand::literal>(f, n, arguments, out);
    case node::argument: return read<operand::argument>(f, n, arguments, out);
    case node::global: return read<operand::global>(f, n, arguments, out);
    default: return n.run(f, n, arguments, out);
  }
}
[[gnu::always_inline]] inline bool value_of(const form& f, uint32_t index, cell* arguments, cell& out) {
  return value_of(f, f.nodes[index], arguments, out);
}

template <operand kind>
bool run_operand(const form& f, const node& n, cell* arguments, cell& out) {
  return read<kind>(f, n, arguments, out);
}

// Values whose compare action answers at once and raises nothing when asked whether they are equal.
constexpr bool plain_compared_p(uint8_t type) {
  return type == TYPE_NONE || type == TYPE_LOGIC || type == TYPE_CHAR || type == TYPE_INTEGER || type == TYPE_DATATYPE;
}

// Text against another value, as string!'s compare handler orders them (decoded_text).
[[gnu::noinline]] bool text_compared(int32_t code, const cell& left, const cell& right, cell& out) {
  int32_t order;
  if (!decoded_text::narrow_ordered(code, left, right, order) && !decoded_text::ordered(code, left, right, order))
    return false;
  out = logic::value_of(answer_for(answers_of(code), order));
  return true;
}

// Two chars compared, two values of those kinds tested for equality, or text compared, as the
// compare action answers.
[[gnu::always_inline]] inline bool chars_compared(uint32_t kind, int32_t code, const cell& left, const cell& right,
                                                  cell& out) {
  if (kind != detail::fast_compare) return false;
  const uint8_t first = left.type(), second = right.type();
  const bool chars = first == TYPE_CHAR && second == TYPE_CHAR;
  const bool equality = code >= actions::op::equal && code <= actions::op::strict_equal && plain_compared_p(first) &&
                        plain_compared_p(second);
  if (!chars && !equality) return text_compared(code, left, right, out);
  cell a = left, b = right;
  out = logic::value_of(actions::compare(&a, &b, code));
  return true;
}

// An operator on anything but two integers, or overflowing: the walk's own fast path, a call the
// common path does not make.
[[gnu::noinline]] bool apply_other(uint32_t kind, int32_t code, cell left, cell right, cell& out) {
  if (chars_compared(kind, code, left, right, out)) return true;
  if (!detail::apply_fast(kind, code, left, right)) return false;
  out = left;
  return true;
}

// Two floats, or a float and an integer, as doubles: false for any other pair, and while the
// natives called in place are off.
[[gnu::always_inline]] inline bool float_pair(const cell& left, const cell& right, double& x, double& y) {
  if (!decoded_natives::enabled()) return false;
  const uint8_t first = left.type(), second = right.type();
  if (first == TYPE_FLOAT)
    x = scalar::float_value(left);
  else if (first == TYPE_INTEGER && second == TYPE_FLOAT)
    x = integer::get(left);
  else
    return false;
  if (second == TYPE_FLOAT)
    y = scalar::float_value(right);
  else if (second == TYPE_INTEGER)
    y = integer::get(right);
  else
    return false;
  return true;
}

// Two numbers of float_pair compared as their compare handlers answer: = and <> near-equal, == exact
// and never between an integer and a float, the orders false with a NaN.
[[gnu::always_inline]] inline bool floats_compared(int32_t code, const cell& left, const cell& right, bool& answer) {
  double x, y;
  if (!float_pair(left, right, x, y)) return false;
  switch (code) {
    case actions::op::equal: answer = float_::almost_equal_p(x, y); break;
    case actions::op::not_equal: answer = !float_::almost_equal_p(x, y); break;
    case actions::op::strict_equal: answer = left.type() == right.type() && x == y; break;
    case actions::op::lesser: answer = x < y; break;
    case actions::op::lesser_or_equal: answer = x <= y; break;
    case actions::op::greater: answer = x > y; break;
    case actions::op::greater_or_equal: answer = x >= y; break;
    default: return false;
  }
  return true;
}

// Two numbers of float_pair added, subtracted, multiplied or divided, as the walk's fast path makes
// them: the left cell made a float with the new double in it. Compared, the logic! answer. False,
// with nothing written, for anything else.
template <bool compare>
[[gnu::always_inline]] inline bool floats_applied(int32_t code, const cell& left, const cell& right, cell& out) {
  if constexpr (compare) {
    bool answer;
    if (!floats_compared(code, left, right, answer)) return false;
    out = cell{TYPE_LOGIC, answer ? 1u : 0u, 0, 0};
    return true;
  } else {
    double x, y;
    if (!float_pair(left, right, x, y)) return false;
    double result;
    switch (code) {
      case math_op::add: result = x + y; break;
      case math_op::subtract: result = x - y; break;
      case math_op::multiply: result = x * y; break;
      case math_op::divide: result = x / y; break;
      default: return false;
    }
    uint64_t image;
    std::memcpy(&image, &result, sizeof image);
    out = left;
    out.header = (left.header & ~cell_flag::type_mask) | TYPE_FLOAT;
    out.payload2 = static_cast<uint32_t>(image);
    out.payload3 = static_cast<uint32_t>(image >> 32);
    return true;
  }
}
[[gnu::always_inline]] inline bool floats_applied(uint32_t kind, int32_t code, const cell& left, const cell& right,
                                                  cell& out) {
  return kind == detail::fast_compare ? floats_applied<true>(code, left, right, out)
                                      : floats_applied<false>(code, left, right, out);
}

// An operator whose operands are read in place, on anything but two integers or overflowing:
// read again and applied by the walk's own fast path (reading them again is cheaper than keeping
// them across the call on the common path).
[[gnu::noinline]] bool apply_read_again(const form& f, const node& n, cell* arguments, cell& out) {
  cell first, second;
  if (!value_of(f, n.operate_left(), arguments, first) || !value_of(f, n.operate_right(), arguments, second))
    return false;
  if (floats_applied(n.fast, n.operate_code(), first, second, out)) return true;
  if (chars_compared(n.fast, n.operate_code(), first, second, out)) return true;
  if (!detail::apply_fast(n.fast, n.operate_code(), first, second)) return false;
  out = first;
  return true;
}

// Two integers, or two chars (by their code points, as char!'s compare handler orders them),
// compared by their answers: false, with nothing written, for any other pair.
[[gnu::always_inline]] inline bool integers_compared(uint32_t answers, const cell& left, const cell& right,
                                                    bool& answer) {
  const uint8_t type = left.type();
  if (type != right.type() || (type != TYPE_INTEGER && type != TYPE_CHAR)) [[unlikely]]
    return false;
  const int32_t a = integer::get(left), b = integer::get(right);
  answer = answer_for(answers, (a > b) - (a < b));
  return true;
}

// Two integers, applied as the operator node says: false with nothing written when they are not,
// or overflow.
template <bool compare>
[[gnu::always_inline]] inline bool apply_integers(const node& op, const cell& left, const cell& right, cell& out) {
  const int32_t code = op.operate_code();
  if constexpr (compare) {
    bool answer;
    if (!integers_compared(op.compare_answers(), left, right, answer)) return false;
    out = cell{TYPE_LOGIC, answer ? 1u : 0u, 0, 0};
  } else {
    if (left.type() != TYPE_INTEGER || right.type() != TYPE_INTEGER) [[unlikely]]
      return false;
    const int32_t a = integer::get(left), b = integer::get(right);
    int32_t result;
    if (!detail::integer_math(code, a, b, result)) [[unlikely]]
      return false;
    out = scalar::integer(result);
  }
  return true;
}

// Two values read, applied as the walk applies them.
template <bool compare>
[[gnu::always_inline]] inline bool apply(const node& op, const cell& left, const cell& right, cell& out) {
  if (apply_integers<compare>(op, left, right, out)) [[likely]]
    return true;
  if constexpr (compare)
    if (left.type() == TYPE_STRING && text_compared(op.operate_code(), left, right, out)) return true;
  if (floats_applied<compare>(op.operate_code(), left, right, out)) return true;
  return apply_other(compare ? detail::fast_compare : detail::fast_math, op.operate_code(), left, right, out);
}

template <operand left, operand right, bool compare>
bool run_operate(const form& f, const node& n, cell* arguments, cell& out) {
  if constexpr (left == operand::tree || right == operand::tree) {
    cell first, second;
    if constexpr (compare)
      return read_compared<left>(f, n.operate_left(), arguments, first) &&
             read_compared<right>(f, n.operate_right(), arguments, second) && apply<true>(n, first, second, out);
    else
      return read<left>(f, n.operate_left(), arguments, first) &&
             read<right>(f, n.operate_right(), arguments, second) && apply<false>(n, first, second, out);
  } else {
    const cell &first = peek<left>(f, n.operate_left(), arguments),
               &second = peek<right>(f, n.operate_right(), arguments);
    if (apply_integers<compare>(n, first, second, out)) [[likely]]
      return true;
    if (floats_applied<compare>(n.operate_code(), first, second, out)) return true;
    return apply_read_again(f, n, arguments, out);
  }
}

// The statements of a sequence in turn, each by its own runner (a bare operand's reads it too): the
// node and item tables are read once, as no run changes them. False when one drops the run; with
// `leaving`, stops after one that leaves (`exiting`).
// With `last_read`, the last statement reads an argument or local, here.
template <bool leaving, bool last_read = false>
[[gnu::always_inline]] inline bool run_items(const form& f, const node& n, cell* arguments, cell& out) {
  const node* const nodes = f.nodes.data();
  const uint32_t* at = f.items.data() + n.sequence_items();
  const uint32_t* const end = at + n.sequence_count() - (last_read ? 1 : 0);
  for (; at != end; ++at) {
    const node& statement = nodes[*at];
    if (!statement.run(f, statement, arguments, out)) [[unlikely]]
      return false;
    if constexpr (leaving)
      if (exiting) [[unlikely]]
        return true;
  }
  if constexpr (last_read) return read<operand::argument>(f, nodes[*end], arguments, out);
  return true;
}

bool run_sequence(const form& f, const node& n, cell* arguments, cell& out) {
  return run_items<false>(f, n, arguments, out);
}

// The blocks of a body that holds a return or a break stop after the statement that left.
bool run_sequence_returning(const form& f, const node& n, cell* arguments, cell& out) {
  return run_items<true>(f, n, arguments, out);
}

// A return, or a break: its value, unset when it gives none.
template <exit_kind kind>
bool run_exit(const form& f, const node& n, cell* arguments, cell& out) {
  if (n.leaving_value() == no_node)
    out = unset_cell;
  else if (!value_of(f, n.leaving_value(), arguments, out))
    return false;
  if constexpr (kind == returning) exit_without_value = n.leaving_value() == no_node;
  exiting = kind;
  return true;
}

// ---- Loops ------------------------------------------------------------------------------------

// Each loop ends as the walk's does: with its body's last value (none for a loop or repeat of no
// passes, unset for a foreach or forall of none, always unset for while), or with the value of the
// break that ended it. A count that is not an integer, a series of a kind not read in place, a
// value the walk refuses and Ctrl-C are left to the walk.
enum class pass : uint8_t { next, left, failed };

// A pass of a loop's body into `out`: next when the loop goes on; left when a break ended it (its
// value in `out`) or a return leaves it (still exiting); failed when the run is dropped.
[[gnu::always_inline]] inline pass run_pass(const form& f, uint32_t body, cell* arguments, cell& out) {
  const node& n = f.nodes[body];
  if (n.kind == node::sequence) {
    // The body's statements run here, a call less a pass.
    if (!run_items<true>(f, n, arguments, out)) [[unlikely]]
      return pass::failed;
  } else if (!value_of(f, n, arguments, out)) [[unlikely]] {
    return pass::failed;
  }
  if (exiting) [[unlikely]] {
    if (exiting == breaking) exiting = no_exit;
    return pass::left;
  }
  if (platform::interrupt_requested()) [[unlikely]]
    return pass::failed;
  return pass::next;
}

// The passes of loop and repeat: false when the count is not an integer; none for one below one.
[[gnu::always_inline]] inline bool passes_of(const form& f, const node& n, cell* arguments, cell& out,
                                             uint32_t& passes) {
  cell count;
  if (!value_of(f, n.loop_count(), arguments, count) || count.type() != TYPE_INTEGER) return false;
  const int32_t given = integer::get(count);
  passes = given > 0 ? static_cast<uint32_t>(given) : 0;
  out = none_cell;
  return true;
}

bool run_loop(const form& f, const node& n, cell* arguments, cell& out) {
  uint32_t passes;
  if (!passes_of(f, n, arguments, out, passes)) return false;
  for (; passes > 0; --passes)
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
  return true;
}

// repeat: its word, a frame cell, is set to the pass's number before each pass.
bool run_repeat(const form& f, const node& n, cell* arguments, cell& out) {
  uint32_t passes;
  if (!passes_of(f, n, arguments, out, passes)) return false;
  for (uint32_t k = 1; k <= passes; ++k) {
    arguments[n.loop_word()] = scalar::integer(static_cast<int32_t>(k));
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
  }
  return true;
}

// Whether a series' position lies before its tail, as the walk's loops ask.
[[gnu::always_inline]] inline bool before_tail_p(const cell& series) {
  series_buffer* buffer = series::buffer(series);
  return uint64_t{buffer->offset} + uint64_t{series::position_of(series)} * buffer->unit() < buffer->tail;
}

// foreach over a block: its words, frame cells, are set to the next values at each pass (none
// past the tail), read from the block as it is then.
template <uint32_t single>
bool run_foreach(const form& f, const node& n, cell* arguments, cell& out) {
  cell series;
  if (!value_of(f, n.loop_series(), arguments, series) || !series::any_block_p(series.type())) return false;
  const uint32_t* words = f.items.data() + n.foreach_words();
  const uint32_t count = single ? 1 : n.foreach_word_count();
  out = unset_cell;
  // The block's buffer stays where it is while the loop runs: this pointer, on the machine stack,
  // pins it through a collection that a block made in the body may set off.
  series_buffer* const buffer = series::buffer(series);
  for (uint32_t at = series::position_of(series);; at += count) {
    if (uint64_t{buffer->offset} + uint64_t{at} * sizeof(cell) >= buffer->tail) return true;
    if constexpr (single) {
      arguments[words[0]] = buffer->cells()[at];
    } else {
      const uint32_t used = buffer->count();
      for (uint32_t k = 0; k < count; ++k) arguments[words[k]] = at + k < used ? buffer->cells()[at + k] : none_cell;
    }
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
  }
}

// forall: its word, a frame cell, moves on one value a pass, from wherever the body left it in
// the same series, and comes back to where it started unless a break ended the loop.
bool run_forall(const form& f, const node& n, cell* arguments, cell& out) {
  const cell started = arguments[n.loop_word()];
  if (!series::any_series_p(started.type()) || started.type() == TYPE_IMAGE) return false;
  out = unset_cell;
  if (before_tail_p(started)) {
    for (;;) {
      if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next)
        return ended == pass::left;
      cell& value = arguments[n.loop_word()];
      if (value.type() != started.type() || series::node_of(value) != series::node_of(started)) return false;
      series::set_position(value, series::position_of(value) + 1);
      if (!before_tail_p(value)) break;
    }
  }
  arguments[n.loop_word()] = started;
  return true;
}

// A loop's condition, or until's body, as a truth: false when it gave unset (an error the walk raises).
[[gnu::always_inline]] inline bool truth_of(const cell& value, bool& truth) {
  if (value.type() == TYPE_UNSET) [[unlikely]]
    return false;
  truth = !logic::false_p(value);
  return true;
}

bool run_while(const form& f, const node& n, cell* arguments, cell& out) {
  for (;;) {
    cell condition;
    bool truth;
    if (!value_of(f, n.loop_condition(), arguments, condition)) return false;
    if (exiting) [[unlikely]] {  // a return in the condition
      out = condition;
      return true;
    }
    if (!truth_of(condition, truth)) return false;
    if (!truth) break;
    const pass ended = run_pass(f, n.loop_body(), arguments, out);
    if (ended == pass::failed) return false;
    if (ended == pass::left) {
      if (exiting) return true;
      break;
    }
  }
  out = unset_cell;
  return true;
}

bool run_until(const form& f, const node& n, cell* arguments, cell& out) {
  for (;;) {
    bool truth;
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
    if (!truth_of(out, truth)) return false;
    if (truth) return true;
  }
}

bool run_forever(const form& f, const node& n, cell* arguments, cell& out) {
  for (;;)
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
}

// ---- Control natives ----------------------------------------------------------------------------

// case: the block after the first condition that is neither none nor false, or none. With /all
// each such block runs, and the value is the last one's when its condition was the last tested,
// else none. A condition that gives unset is an error the walk raises.
bool run_case(const form& f, const node& n, cell* arguments, cell& out) {
  bool matched = false;
  for (uint32_t k = 0; k < n.case_count(); k += 2) {
    cell condition;
    if (!value_of(f, f.items[n.case_parts() + k], arguments, condition)) return false;
    if (exiting) [[unlikely]] {
      out = condition;
      return true;
    }
    if (condition.type() == TYPE_UNSET) [[unlikely]]
      return false;
    matched = !logic::false_p(condition);
    if (!matched) continue;
    if (!value_of(f, f.items[n.case_parts() + k + 1], arguments, out)) return false;
    if (exiting || !n.case_all()) return true;
  }
  if (!matched) out = none_cell;
  return true;
}

// switch: the block after the first case of the value's own type equal to it, else the default,
// else none. Values whose comparison may allocate or run other code are left to the walk.
bool run_switch(const form& f, const node& n, cell* arguments, cell& out) {
  const uint32_t* const parts = f.items.data() + n.switch_parts();
  cell value;
  if (!value_of(f, parts[0], arguments, value)) return false;
  const uint8_t type = value.type();
  // A block is never a case: the blocks among the cases are what they run.
  if (type != TYPE_BLOCK && type != TYPE_INTEGER && type != TYPE_CHAR && type != TYPE_WORD && type != TYPE_STRING &&
      type != TYPE_LOGIC && type != TYPE_NONE)
    return false;
  uint32_t taken = parts[1];
  for (uint32_t k = 2; type != TYPE_BLOCK && k < n.switch_count(); k += 2) {
    cell candidate = f.nodes[parts[k]].value;
    if (candidate.type() != type || !actions::compare(&value, &candidate, actions::op::equal)) continue;
    if (parts[k + 1] != no_node) taken = parts[k + 1];
    break;
  }
  if (taken == no_node) {
    out = none_cell;
    return true;
  }
  return value_of(f, taken, arguments, out);
}

// any: the first value that is neither none nor false, else none; all: none at the first that is
// one, else the last value. Both give none for an empty block.
bool run_truth_choice(const form& f, const node& n, cell* arguments, cell& out) {
  const bool any = n.truth_any();
  const node* const nodes = f.nodes.data();
  const uint32_t* const items = f.items.data() + n.truth_parts();
  for (uint32_t k = 0; k < n.truth_count(); ++k) {
    const node& item = nodes[items[k]];
    if (!item.run(f, item, arguments, out)) return false;
    if (exiting) [[unlikely]]
      return true;
    if (logic::false_p(out) != any) {
      if (!any) out = none_cell;
      return true;
    }
  }
  if (any || n.truth_count() == 0) out = none_cell;
  return true;
}

[[gnu::always_inline]] inline bool to_integer(cell& out) {
  if (out.type() == TYPE_CHAR) {
    out = scalar::integer(static_cast<int32_t>(out.payload2));
    return true;
  }
  // A float within the integers' range, truncated as the action does (beyond it, or NaN, raises).
  if (out.type() == TYPE_FLOAT && decoded_natives::enabled()) {
    const double x = scalar::float_value(out);
    if (!(x <= 2147483647.0 && x >= -2147483648.0)) return false;
    out = scalar::integer(static_cast<int32_t>(x));
    return true;
  }
  // Text holding an integer literal, read as the action reads it (any other text raises).
  if (series::any_string_p(out.type()) && decoded_natives::enabled()) {
    int32_t number;
    if (!integer::read_text(out, number)) return false;
    out = scalar::integer(number);
    return true;
  }
  return out.type() == TYPE_INTEGER;
}

// none? and the other datatype tests; a value of unset is left to the walk.
bool run_type_test(const form& f, const node& n, cell* arguments, cell& out) {
  cell value;
  if (!value_of(f, n.tested_value(), arguments, value) || value.type() == TYPE_UNSET) [[unlikely]]
    return false;
  out = cell{TYPE_LOGIC, value.type() == n.tested_type() ? 1u : 0u, 0, 0};
  return true;
}

// The block a choice runs on its answer (none for an if or unless that runs none).
[[gnu::always_inline]] inline bool choose(const form& f, const node& n, bool answer, cell* arguments,
                                          cell& out) {
  const uint32_t chosen = answer ? n.choice_when_true() : n.choice_when_false();
  if (chosen == no_node) {
    out = none_cell;
    return true;
  }
  return value_of(f, chosen, arguments, out);
}

bool run_choice(const form& f, const node& n, cell* arguments, cell& out);

// A choice on a comparison: applied and tested without making a logic! value (an operand that is
// not an integer takes run_choice's general path).
template <operand left, operand right>
bool run_compare_choice(const form& f, const node& n, cell* arguments, cell& out) {
  const node& test = f.nodes[n.choice_condition()];
  if constexpr (left == operand::tree || right == operand::tree) {
    cell first, second, answer;
    if (!read_compared<left>(f, test.operate_left(), arguments, first) ||
        !read_compared<right>(f, test.operate_right(), arguments, second) ||
        !apply<true>(test, first, second, answer)) [[unlikely]]
      return false;
    return choose(f, n, answer.payload1 != 0, arguments, out);
  } else {
    bool answer;
    const cell &first = peek<left>(f, test.operate_left(), arguments),
               &second = peek<right>(f, test.operate_right(), arguments);
    if (!integers_compared(test.compare_answers(), first, second, answer) &&
        !floats_compared(test.operate_code(), first, second, answer))
      [[unlikely]]
      return run_choice(f, n, arguments, out);
    return choose(f, n, answer, arguments, out);
  }
}

bool run_choice(const form& f, const node& n, cell* arguments, cell& out) {
  cell condition;
  if (!value_of(f, n.choice_condition(), arguments, condition) || condition.type() == TYPE_UNSET) [[unlikely]]
    return false;
  return choose(f, n, !logic::false_p(condition), arguments, out);
}

// The words a run has set, each with the value it held before the run first set it: a run dropped
// puts them back, so that the walk finds every word as it was (a statement of a body or a loop's
// body that ran to its end keeps what it set: the walk goes on after it).
struct set_record {
  cell* slot;
  cell before;
};
constexpr uint32_t journal_limit = 64;
set_record journal[journal_limit];
uint32_t journaled = 0;
// Where in the journal a slot was last put, at a few bits of its address: a word set pass after
// pass in a loop finds its slot there rather than in a scan of the journal.
constexpr uintptr_t journal_mark_count = 16;
uint8_t journal_marks[journal_mark_count];
// The cells of blocks a run stored into through a path or changed in place, each with what it
// held before, in the order stored: a run dropped puts them back from the last. A cell taken out
// of a block, or one put in, is kept with the block's buffer (which nothing moves in a run) and
// what put it back does.
enum class undo : uint32_t { store, take, insert, reverse, text_tail };
struct store_record {
  cell* slot;
  cell before;
  series_buffer* buffer;
  undo kind;
  uint32_t count;  // reverse: the cells reversed, which reversing again puts back
};
constexpr uint32_t store_limit = 1024;
store_record stores[store_limit];
uint32_t stored = 0;

// A cell taken out of a block put back where it was, one put in taken out again, cells reversed
// reversed again, or a string cut back to where text was appended.
void put_back(const store_record& kept) {
  series_buffer* buffer = kept.buffer;
  if (kept.kind == undo::text_tail) {
    buffer->tail = kept.before.payload1;
    return;
  }
  cell* const slot = kept.slot;
  const auto after = static_cast<size_t>(buffer->end() - reinterpret_cast<uint8_t*>(slot));
  if (kept.kind == undo::reverse) {
    std::reverse(slot, slot + kept.count);
  } else if (kept.kind == undo::take) {
    std::memmove(slot + 1, slot, after);
    buffer->tail += sizeof(cell);
    *slot = kept.before;
  } else {
    std::memmove(slot, slot + 1, after - sizeof(cell));
    buffer->tail -= sizeof(cell);
  }
}

[[gnu::always_inline]] inline bool journal_set(cell& slot) {
  uint8_t& mark = journal_marks[(reinterpret_cast<uintptr_t>(&slot) / sizeof(cell)) % journal_mark_count];
  if (mark < journaled && journal[mark].slot == &slot) [[likely]]
    return true;
  for (uint32_t k = 0; k < journaled; ++k)
    if (journal[k].slot == &slot) {
      mark = static_cast<uint8_t>(k);
      return true;
    }
  if (journaled == journal_limit) [[unlikely]]
    return false;
  mark = static_cast<uint8_t>(journaled);
  journal[journaled++] = {&slot, slot};
  return true;
}
[[gnu::always_inline]] inline void keep_sets() {
  journaled = 0;
  stored = 0;
}
[[gnu::noinline]] void undo_sets() {
  while (journaled > 0) {
    --journaled;
    *journal[journaled].slot = journal[journaled].before;
  }
  while (stored > 0) {
    --stored;
    if (stores[stored].kind == undo::store)
      *stores[stored].slot = stores[stored].before;
    else
      put_back(stores[stored]);
  }
}

// `held/index: value` stored as the walk stores it, and journaled unless `kept` (it ends its
// statement: ends_statement). False, with nothing written, where the walk must be taken.
template <bool kept>
[[gnu::always_inline]] inline bool store_journaled(const cell& held, uint32_t index, const cell& value) {
  cell* target = path_steps::quietly_stored_cell(held, index);
  if (!target || (!kept && stored == store_limit)) [[unlikely]]
    return false;
  if constexpr (!kept) stores[stored++] = {target, *target, nullptr, undo::store, 0};
  *target = value;
  return true;
}

// A set of a word to its expression's value; `kept` where it ends its statement (ends_statement).
template <bool kept = false>
[[gnu::always_inline]] inline bool set_word(const node& n, const cell& value) {
  cell& slot = (*n.values)[n.set_slot()];
  // A word that held a callable or a datatype may be one a form relies on, and a set to unset is
  // an error that keeps the word's value: the walk sets it.
  if (!detail::unguarded_value.types[slot.type()] || value.type() == TYPE_UNSET || (!kept && !journal_set(slot)))
      [[unlikely]]
    return false;
  slot = value;
  return true;
}
// A store into the frame: the walk raises the error of a set to unset.
bool run_store(const form& f, const node& n, cell* arguments, cell& out) {
  if (!value_of(f, n.set_value(), arguments, out) || out.type() == TYPE_UNSET) [[unlikely]]
    return false;
  arguments[n.set_slot()] = out;
  return true;
}

bool run_quick(const form& f, const node& n, cell* arguments, cell& out) {
  cell values[2];
  for (uint32_t k = 0; k < n.step_count(); ++k)
    if (!value_of(f, f.items[n.step_arguments() + k], arguments, values[k])) [[unlikely]]
      return false;
  return library_steps::quick_value(n.quick_step(), values, out);
}

// Whether a collection may come in the run now: the cells it would put back lie where none moves
// them, the argument stack (a loop's body in a function sets the function's words there).
bool may_collect() {
  if (stored) return false;
  for (uint32_t k = 0; k < journaled; ++k)
    if (journal[k].slot < stack::bottom() || journal[k].slot >= stack::end()) return false;
  return true;
}

template <bool allocates>
bool run_native_call(const form& f, const node& n, cell* arguments, cell& out) {
  cell values[2];
  for (uint32_t k = 0; k < n.step_count(); ++k)
    if (!value_of(f, f.items[n.step_arguments() + k], arguments, values[k])) [[unlikely]]
      return false;
  if constexpr (allocates) {
    return may_collect() && decoded_natives::call(n.native_row(), values, out) && bases_current(f);
  } else {
    return decoded_natives::call(n.native_row(), values, out);
  }
}

// Text appended to a string with room for it, kept as where the string ended before.
bool text_append_kept(const cell* values, cell& out) {
  if (stored == store_limit) [[unlikely]]
    return false;
  series_buffer* const buffer = series::buffer(values[0]);
  const cell before{TYPE_INTEGER, buffer->tail, 0, 0};
  if (!decoded_natives::change_in_place(decoded_natives::change::append, values, out)) return false;
  stores[stored++] = {nullptr, before, buffer, undo::text_tail, 0};
  return true;
}

// A change a run puts back when it is dropped: the cells it acts on are kept before it is made.
[[gnu::always_inline]] inline bool change_kept(const node& n, const cell* values, cell& out) {
  if (n.change_step() == decoded_natives::change::append && values[0].type() == TYPE_STRING)
    return text_append_kept(values, out);
  decoded_natives::site site;
  if (!decoded_natives::site_of(n.change_step(), values, site) || stored == store_limit) [[unlikely]]
    return false;
  const uint32_t before = stored;
  cell* const cells = site.buffer->cells() + site.at;
  if (n.change_step() == decoded_natives::change::take)
    stores[stored++] = {cells, *cells, site.buffer, undo::take, 0};
  else if (n.change_step() == decoded_natives::change::insert ||
           n.change_step() == decoded_natives::change::append ||
           n.change_step() == decoded_natives::change::append_only)
    stores[stored++] = {cells, {}, site.buffer, undo::insert, 0};
  else if (n.change_step() == decoded_natives::change::reverse_part)
    stores[stored++] = {cells, {}, site.buffer, undo::reverse, site.count};
  else
    stores[stored++] = {cells, *cells, nullptr, undo::store, 0};
  if (decoded_natives::change_at(n.change_step(), values, site, out)) [[likely]]
    return true;
  stored = before;
  return false;
}

// An append refused for want of room, made as the action makes it once a collection may come:
// text by the string module's append; a block given room, then changed as before. The values of
// the contexts the form reads are found again after it.
[[gnu::noinline]] bool change_with_room(const form& f, const node& n, const cell* values, cell& out) {
  if (!may_collect()) return false;
  const uint32_t which = n.change_step();
  if (n.fast != change_put_back && which == decoded_natives::change::append && values[0].type() == TYPE_STRING)
    return decoded_natives::append_text(values, out) && bases_current(f);
  if (!decoded_natives::make_append_room(which, values) || !bases_current(f)) return false;
  return n.fast == change_put_back ? change_kept(n, values, out) : decoded_natives::change_in_place(which, values, out);
}

bool run_series_change(const form& f, const node& n, cell* arguments, cell& out) {
  cell values[3];
  for (uint32_t k = 0; k < n.step_count(); ++k)
    if (!value_of(f, f.items[n.step_arguments() + k], arguments, values[k])) [[unlikely]]
      return false;
  if (n.fast == change_put_back) return change_kept(n, values, out) || change_with_room(f, n, values, out);
  if (n.change_step() != decoded_natives::change::put)
    return decoded_natives::change_in_place(n.change_step(), values, out) || change_with_room(f, n, values, out);
  // A put that adds a key allocates, last in its statement: the values of the contexts the form
  // reads are found again after it (nothing a collection does leaves them unfound).
  if (!decoded_natives::put_in_place(values, out, may_collect())) return false;
  return bases_current(f);
}

// repeat over a word set through its base, as a set-word of it is: journaled, and left to the walk
// when it holds a callable or a datatype (which a form may rely on).
bool run_repeat_word(const form& f, const node& n, cell* arguments, cell& out) {
  uint32_t passes;
  if (!passes_of(f, n, arguments, out, passes)) return false;
  for (uint32_t k = 1; k <= passes; ++k) {
    // Read again at each pass: a block made in the body may have moved the values.
    cell& slot = (*n.values)[n.repeat_slot()];
    if (!detail::unguarded_value.types[slot.type()] || !journal_set(slot)) [[unlikely]]
      return false;
    slot = scalar::integer(static_cast<int32_t>(k));
    if (const pass ended = run_pass(f, n.loop_body(), arguments, out); ended != pass::next) return ended == pass::left;
  }
  return true;
}

// reduce of a block written in the code: its values, each without its new-line mark, in a new
// block. The only allocation of a run, made once its values are found: a collection it sets off
// sees them on the machine stack, and may move the values of the contexts the form reads (found
// again here, and by the callers of a call as it returns) and the cells a set or store wrote,
// so a run with one to put back is dropped before it allocates.
[[gnu::always_inline]] inline bool reduced_values(const form& f, const node& n, cell* arguments, cell* values) {
  for (uint32_t k = 0; k < n.reduce_count(); ++k) {
    if (!value_of(f, f.items[n.reduce_parts() + k], arguments, values[k])) [[unlikely]]
      return false;
    clear_new_line(values[k]);
  }
  return !journaled && !stored;
}

[[gnu::noinline]] bool run_reduce(const form& f, const node& n, cell* arguments, cell& out) {
  cell values[reduce_limit];
  if (!reduced_values(f, n, arguments, values)) return false;
  cell made;
  try {
    block::make_at(made, n.reduce_room());
  } catch (...) {
    return false;
  }
  std::copy_n(values, n.reduce_count(), series::buffer(made)->cells());
  block::set_tail_at(made, n.reduce_count());
  out = made;
  return bases_current(f);
}

// rejoin of a block written in the code, its values ASCII pieces: the string joined, made as
// reduce's block is made. Other values are left to the walk, which runs the statement again.
[[gnu::noinline]] bool run_rejoin(const form& f, const node& n, cell* arguments, cell& out) {
  cell values[reduce_limit];
  if (!reduced_values(f, n, arguments, values)) return false;
  try {
    if (!library_steps::join_ascii(values, n.reduce_count(), out)) return false;
  } catch (...) {
    return false;
  }
  return bases_current(f);
}

// `b/:i` with an integer in i: as `b/4` reads.
bool run_path_pick(const form& f, const node& n, cell* arguments, cell& out) {
  cell held, index;
  if (!value_of(f, n.picked_series(), arguments, held) || !value_of(f, n.picked_index(), arguments, index) ||
      index.type() != TYPE_INTEGER) [[unlikely]]
    return false;
  path_steps::field_memo unused{};
  return indexed_value(held, index, unused, out);
}

// `b/:i: value` with an integer above 0 in i: the value first, then the store, as `b/4: value`.
template <bool kept>
bool run_path_pick_store(const form& f, const node& n, cell* arguments, cell& out) {
  cell held, index;
  if (!value_of(f, n.picked_value(), arguments, out) || out.type() == TYPE_UNSET ||
      !value_of(f, n.picked_series(), arguments, held) || !value_of(f, n.picked_index(), arguments, index) ||
      index.type() != TYPE_INTEGER || integer::get(index) <= 0) [[unlikely]]
    return false;
  return store_journaled<kept>(held, static_cast<uint32_t>(integer::get(index)), out);
}

// A conditional's block that does not decode: the run drops here and the walk runs it.
bool run_walked_block(const form&, const node&, cell*, cell&) { return false; }

// copy, or copy/part by an integer or up to a position, of a block or a string: the new series is
// the run's allocation, made (as reduce's is) only when nothing the run would put back may move in
// a collection.
[[gnu::noinline]] bool run_copy(const form& f, const node& n, cell* arguments, cell& out) {
  cell value, part;
  if (!value_of(f, n.copied_value(), arguments, value)) [[unlikely]]
    return false;
  const bool parted = n.copied_part() != no_node;
  if (parted && (!value_of(f, n.copied_part(), arguments, part) ||
                 (part.type() != TYPE_INTEGER && !series::any_series_p(part.type()))))
    return false;
  return may_collect() && decoded_natives::copy_in_place(value, parted ? &part : nullptr, out) && bases_current(f);
}

// form of an integer or a string, made as copy's block is.
bool formed(const form& f, const cell& value, cell& out) {
  if (!may_collect()) [[unlikely]]
    return false;
  try {
    if (!decoded_natives::form_in_place(value, out)) return false;
  } catch (...) {
    return false;
  }
  return bases_current(f);
}

[[gnu::noinline]] bool run_form(const form& f, const node& n, cell* arguments, cell& out) {
  cell value;
  return value_of(f, n.copied_value(), arguments, value) && formed(f, value, out);
}

// to of a value: to integer! as to_integer makes it; to float! of a number; to char! of a code
// point; to string! of an integer or a string, made as form makes it.
bool run_to_integer(const form& f, const node& n, cell* arguments, cell& out) {
  return value_of(f, n.converted_value(), arguments, out) && to_integer(out);
}

bool run_to_float(const form& f, const node& n, cell* arguments, cell& out) {
  if (!value_of(f, n.converted_value(), arguments, out)) return false;
  if (out.type() == TYPE_INTEGER) out = scalar::float_cell(integer::get(out));
  return out.type() == TYPE_FLOAT;
}

// to char! of a code point or a char.
bool run_to_char(const form& f, const node& n, cell* arguments, cell& out) {
  if (!value_of(f, n.converted_value(), arguments, out)) return false;
  if (out.type() == TYPE_INTEGER && out.payload2 <= char_::max_code_point) out = char_::value_of(out.payload2);
  return out.type() == TYPE_CHAR;
}

bool run_to_string(const form& f, const node& n, cell* arguments, cell& out) {
  cell value;
  return value_of(f, n.converted_value(), arguments, value) &&
         (value.type() == TYPE_INTEGER || value.type() == TYPE_STRING) && formed(f, value, out);
}

template <operand kind, bool kept = false>
bool run_set(const form& f, const node& n, cell* arguments, cell& out) {
  return read<kind>(f, n.set_value(), arguments, out) && set_word<kept>(n, out);
}
// The common `word: word + 1`: the set and the math operator in one step.
template <operand left, operand right, bool kept = false>
bool run_set_operate(const form& f, const node& n, cell* arguments, cell& out) {
  const node& operation = f.nodes[n.set_value()];
  if constexpr (left == operand::tree || right == operand::tree) {
    cell first, second;
    if (!read<left>(f, operation.operate_left(), arguments, first) ||
        !read<right>(f, operation.operate_right(), arguments, second) ||
        !apply<false>(operation, first, second, out))
      return false;
  } else {
    const cell &first = peek<left>(f, operation.operate_left(), arguments),
               &second = peek<right>(f, operation.operate_right(), arguments);
    if (!apply_integers<false>(operation, first, second, out) &&
        !floats_applied<false>(operation.operate_code(), first, second, out)) [[unlikely]]
      return run_set<operand::tree, kept>(f, n, arguments, out);
  }
  return set_word<kept>(n, out);
}

// ---- Paths of a word and one element ------------------------------------------------------------

// `b/0`, `b/-1`: through path_steps.
template <operand word>
bool run_path_read(const form&, const node& n, cell* arguments, cell& out) {
  return path_steps::read(path_word<word>(n, arguments), n.value, n.memo, out);
}

// `o/x`: the field found last time, or anything else through path_steps.
template <operand word>
bool run_path_field(const form&, const node& n, cell* arguments, cell& out) {
  const cell& held = path_word<word>(n, arguments);
  if (const cell* found = path_steps::memo_field(held, n.memo)) [[likely]] {
    out = *found;
    return true;
  }
  return path_steps::read(held, n.value, n.memo, out);
}

// `b/4: value`: the value, then the store; the walk raises the error of a store of unset (which
// an argument or global value read is not).
template <operand word, operand value, bool kept>
bool run_path_store(const form& f, const node& n, cell* arguments, cell& out) {
  if (!read<value>(f, n.path_store_value(), arguments, out)) [[unlikely]]
    return false;
  if constexpr (value == operand::literal || value == operand::tree)
    if (out.type() == TYPE_UNSET) [[unlikely]]
      return false;
  return store_journaled<kept>(path_word<word>(n, arguments), static_cast<uint32_t>(integer::get(n.value)), out);
}

// `o/x: value`: the value, then the store into the object's field.
template <operand word>
bool run_path_store_field(const form& f, const node& n, cell* arguments, cell& out) {
  if (!value_of(f, n.path_store_value(), arguments, out)) [[unlikely]]
    return false;
  return path_steps::store_field(path_word<word>(n, arguments), n.value, n.memo, out);
}

// ---- Operators on an integer written in the code ----------------------------------------------

// `n + 1`, `n < 2`: an operator whose right operand is an integer written in the code, and whose
// left is an argument or a global value, has that integer in its own node (put there by link)
// and its code known to its runner; any_code leaves the code to the node.
constexpr int32_t any_code = -1;

template <int32_t code>
[[gnu::always_inline]] inline bool constant_math(const node& op, int32_t a, int32_t& result) {
  return detail::integer_math(code == any_code ? op.operate_code() : code, a, integer::get(op.value), result);
}

template <operand left, int32_t code>
bool run_math_constant(const form& f, const node& n, cell* arguments, cell& out) {
  const cell& value = peek<left>(f, n.operate_left(), arguments);
  int32_t result;
  if (value.type() == TYPE_INTEGER && constant_math<code>(n, integer::get(value), result)) [[likely]] {
    out = scalar::integer(result);
    return true;
  }
  if (floats_applied<false>(code == any_code ? n.operate_code() : code, value, n.value, out)) return true;
  return apply_read_again(f, n, arguments, out);
}

template <operand left, int32_t code>
bool run_compare_constant(const form& f, const node& n, cell* arguments, cell& out) {
  const cell& value = peek<left>(f, n.operate_left(), arguments);
  if (value.type() != TYPE_INTEGER) [[unlikely]] {
    if (floats_applied<true>(code, value, n.value, out)) return true;
    return apply_read_again(f, n, arguments, out);
  }
  out = cell{TYPE_LOGIC, detail::compare_integers(code, integer::get(value), integer::get(n.value)) ? 1u : 0u, 0,
             0};
  return true;
}

template <operand left, int32_t code>
bool run_compare_constant_choice(const form& f, const node& n, cell* arguments, cell& out) {
  const node& test = f.nodes[n.choice_condition()];
  const cell& value = peek<left>(f, test.operate_left(), arguments);
  if (value.type() != TYPE_INTEGER) [[unlikely]] {
    bool answer;
    if (floats_compared(code, value, test.value, answer)) return choose(f, n, answer, arguments, out);
    return run_choice(f, n, arguments, out);
  }
  return choose(f, n, detail::compare_integers(code, integer::get(value), integer::get(test.value)), arguments, out);
}

// A store into the frame of a math operator's value, `t: a + 1` or `n: n + b`, in one step: what
// the operator does not take in place goes through the operator's own runner, as a store does.
template <operand left, int32_t code>
bool run_store_math_constant(const form& f, const node& n, cell* arguments, cell& out) {
  const node& operation = f.nodes[n.set_value()];
  const cell& value = peek<left>(f, operation.operate_left(), arguments);
  int32_t result;
  if (value.type() != TYPE_INTEGER || !constant_math<code>(operation, integer::get(value), result)) [[unlikely]]
    return run_store(f, n, arguments, out);
  out = scalar::integer(result);
  arguments[n.set_slot()] = out;
  return true;
}
template <operand left, operand right>
bool run_store_operate(const form& f, const node& n, cell* arguments, cell& out) {
  const node& operation = f.nodes[n.set_value()];
  if constexpr (left == operand::tree || right == operand::tree) {
    cell first, second;
    if (!read<left>(f, operation.operate_left(), arguments, first) || !read<right>(f, operation.operate_right(), arguments, second) ||
        !apply<false>(operation, first, second, out))
      return false;
  } else {
    const cell &first = peek<left>(f, operation.operate_left(), arguments), &second = peek<right>(f, operation.operate_right(), arguments);
    if (!apply_integers<false>(operation, first, second, out)) [[unlikely]]
      return run_store(f, n, arguments, out);
  }
  arguments[n.set_slot()] = out;
  return true;
}

template <operand left, int32_t code, bool kept = false>
bool run_set_math_constant(const form& f, const node& n, cell* arguments, cell& out) {
  const node& operation = f.nodes[n.set_value()];
  const cell& value = peek<left>(f, operation.operate_left(), arguments);
  int32_t result;
  if (value.type() == TYPE_INTEGER && constant_math<code>(operation, integer::get(value), result)) [[likely]]
    out = scalar::integer(result);
  else if (!floats_applied<false>(code == any_code ? operation.operate_code() : code, value, operation.value, out))
      [[unlikely]]
    return run_set<operand::tree, kept>(f, n, arguments, out);
  return set_word<kept>(n, out);
}

// The sanitized walk also stops where the machine stack is 48 MB deep (sanitized_stack_check): a
// run goes no deeper than the walk would then, at a generous measure of its frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t sanitized_stack_limit = size_t{48} << 20;
constexpr size_t walk_bytes_per_frame = size_t{16} << 10;
[[gnu::noinline]] bool machine_fits(uint32_t frames) {
  const char here = 0;
  const auto depth_now = reinterpret_cast<uintptr_t>(platform::runtime_stack().high) - reinterpret_cast<uintptr_t>(&here);
  return depth_now + frames * walk_bytes_per_frame < sanitized_stack_limit;
}
#else
constexpr bool machine_fits(uint32_t) { return true; }
#endif

// Whether the machine stack has room for another call: asked only of deep runs.
[[gnu::noinline]] bool stack_room_p() {
  const char here = 0;
  const auto floor = reinterpret_cast<uintptr_t>(platform::runtime_stack().low) + (size_t{8} << 20);
  return reinterpret_cast<uintptr_t>(&here) >= floor;
}

// Whether the walk, holding that much more on its stacks than they hold now, stays clear of their
// ends: a run goes only where the walk would go without overflowing, so that a program overflows
// where and as the walk does, its code decoded or not.
// The room is found where a run starts and holds through it (a run pushes nothing); the passes of
// one loop run at the same depth of the stacks, and keep it in their handle.
[[gnu::always_inline]] inline stack_room room_now() {
  return {(stack::end() - stack::top()) - int64_t{walk_margin},
          int64_t{stack::call_capacity} - walk_margin - stack::frame_count()};
}
[[gnu::always_inline]] inline bool fits_room(uint32_t cells, uint32_t frames) {
  return cells < room.cells && frames < room.frames && machine_fits(frames);
}
[[gnu::always_inline]] inline bool walk_fits(uint32_t cells, uint32_t frames) {
  room = room_now();
  return fits_room(cells, frames);
}

// A function's body: the statements of a sequence run here, a call less.
[[gnu::always_inline]] inline bool run_root(const form& f, cell* values, cell& out) {
  if (!direct_calls) return value_of(f, f.root, values, out);
  const node& body = f.nodes[f.root];
  if (body.kind != node::sequence) [[unlikely]]
    return body.run(f, body, values, out);
  if (f.returns) return run_items<true>(f, body, values, out);
  if (body.fast == ends_in_argument) return run_items<false, true>(f, body, values, out);
  return run_items<false>(f, body, values, out);
}

// A callee's body run with its frame's values, as a call from a form: `site` is its call.
[[gnu::always_inline]] inline bool enter(form& callee, const node& site, cell* values, cell& out) {
  // A body that sets words runs only from the walk's call, which can go on where it stopped.
  if (!current_p(callee) || callee.effects) [[unlikely]]
    return false;
  const uint32_t cells = held.cells + site.walk_cells, frames = held.frames + site.walk_frames;
  if (!fits_room(cells + callee.walk_cells, frames + callee.walk_frames)) [[unlikely]]
    return false;
  if (++depth % stack_check_interval == 0 && !stack_room_p()) [[unlikely]] {
    --depth;
    return false;
  }
  if (!bases_current(callee)) [[unlikely]] {
    --depth;
    return false;
  }
  const walk_held saved = held;
  held = {cells, frames};
  const bool done = run_root(callee, values, out);
  held = saved;
  exiting = no_exit;
  --depth;
  return done;
}

// The locals of a frame as a call starts them.
[[gnu::always_inline]] inline void initial_locals(const form& callee, cell* values) {
  start_locals(callee.layout, values + callee.layout.locals_at());
}

bool run_call(const form& f, const node& n, cell* arguments, cell& out) {
  form& callee = *n.callee;
  cell values[frame_limit];
  for (uint32_t k = 0; k < n.call_count(); ++k)
    if (!value_of(f, f.items[n.call_arguments() + k], arguments, values[k]) ||
        !detail::admits(callee.typesets[k], values[k].type()))
      [[unlikely]]
      return false;
  start_optional(callee.layout, values);
  initial_locals(callee, values);
  return enter(callee, n, values, out) && bases_current(f);
}

// A call of a function of one argument, read in place as its kind is.
template <operand kind>
bool run_call_of_one(const form& f, const node& n, cell* arguments, cell& out) {
  form& callee = *n.callee;
  cell values[frame_limit];
  if (!read<kind>(f, f.items[n.call_arguments()], arguments, values[0])) [[unlikely]]
    return false;
  // A read gives no unset, no callable; an expression may give anything.
  if (kind == operand::tree || !(callee.open_arguments & 1))
    if (!detail::admits(callee.typesets[0], values[0].type())) [[unlikely]]
      return false;
  start_optional(callee.layout, values);
  initial_locals(callee, values);
  return enter(callee, n, values, out) && bases_current(f);
}

// A call through a path of refinements: those it gives are true, the others off.
bool run_refined_call(const form& f, const node& n, cell* arguments, cell& out) {
  form& callee = *n.callee;
  cell values[frame_limit];
  start_optional(callee.layout, values, n.call_refinements());
  initial_locals(callee, values);
  for (uint32_t k = 0; k < n.call_count(); ++k) {
    const argument_place& place = f.places[n.call_places() + k];
    if (!value_of(f, f.items[n.call_arguments() + k], arguments, values[place.frame]) ||
        !detail::admits(place.typeset, values[place.frame].type())) [[unlikely]]
      return false;
  }
  return enter(callee, n, values, out) && bases_current(f);
}

// A table of runners by the kinds of their two operands, `pick.operator()<left, right>()` each.
template <class Pick>
constexpr std::array<std::array<runner, 4>, 4> pairs(Pick pick) {
  const auto row = [&]<operand left>() {
    return std::array<runner, 4>{
        pick.template operator()<left, operand::literal>(), pick.template operator()<left, operand::argument>(),
        pick.template operator()<left, operand::global>(), pick.template operator()<left, operand::tree>()};
  };
  return {row.template operator()<operand::literal>(), row.template operator()<operand::argument>(),
          row.template operator()<operand::global>(), row.template operator()<operand::tree>()};
}
constexpr auto math_runners = pairs([]<operand l, operand r>() -> runner { return run_operate<l, r, false>; });
constexpr auto compare_runners = pairs([]<operand l, operand r>() -> runner { return run_operate<l, r, true>; });
constexpr auto compare_choice_runners =
    pairs([]<operand l, operand r>() -> runner { return run_compare_choice<l, r>; });
constexpr runner call_of_one_runners[] = {run_call_of_one<operand::literal>, run_call_of_one<operand::argument>,
                                          run_call_of_one<operand::global>, run_call_of_one<operand::tree>};
// The runners of sets, by whether they end their statement (ends_statement), then as above.
template <bool kept>
constexpr auto set_operate_runners =
    pairs([]<operand l, operand r>() -> runner { return run_set_operate<l, r, kept>; });
constexpr auto store_operate_runners =
    pairs([]<operand l, operand r>() -> runner { return run_store_operate<l, r>; });
// By the word's kind (an argument, a global), then the value's.
template <bool kept>
constexpr std::array<std::array<runner, 4>, 2> path_store_runners = {
    std::array<runner, 4>{run_path_store<operand::argument, operand::literal, kept>,
                          run_path_store<operand::argument, operand::argument, kept>,
                          run_path_store<operand::argument, operand::global, kept>,
                          run_path_store<operand::argument, operand::tree, kept>},
    std::array<runner, 4>{run_path_store<operand::global, operand::literal, kept>,
                          run_path_store<operand::global, operand::argument, kept>,
                          run_path_store<operand::global, operand::global, kept>,
                          run_path_store<operand::global, operand::tree, kept>}};
constexpr runner operand_runners[] = {run_operand<operand::literal>, run_operand<operand::argument>,
                                      run_operand<operand::global>, run_operand<operand::tree>};
template <bool kept>
constexpr runner set_runners[] = {run_set<operand::literal, kept>, run_set<operand::argument, kept>,
                                  run_set<operand::global, kept>, run_set<operand::tree, kept>};

// The runners of operators on an integer written in the code, by their left operand (an argument,
// then a global value) and their code: math add, subtract and any other; the seven comparisons.
template <int32_t... codes, class Pick>
constexpr std::array<std::array<runner, sizeof...(codes)>, 2> by_code(Pick pick) {
  return {std::array<runner, sizeof...(codes)>{pick.template operator()<operand::argument, codes>()...},
          std::array<runner, sizeof...(codes)>{pick.template operator()<operand::global, codes>()...}};
}
constexpr auto math_constant_runners = by_code<math_op::add, math_op::subtract, any_code>(
    []<operand l, int32_t code>() -> runner { return run_math_constant<l, code>; });
template <bool kept>
constexpr auto set_math_constant_runners = by_code<math_op::add, math_op::subtract, any_code>(
    []<operand l, int32_t code>() -> runner { return run_set_math_constant<l, code, kept>; });
constexpr auto store_math_constant_runners = by_code<math_op::add, math_op::subtract, any_code>(
    []<operand l, int32_t code>() -> runner { return run_store_math_constant<l, code>; });
constexpr auto compare_constant_runners =
    by_code<0, 1, 2, 3, 4, 5, 6>([]<operand l, int32_t code>() -> runner { return run_compare_constant<l, code>; });
constexpr auto compare_constant_choice_runners = by_code<0, 1, 2, 3, 4, 5, 6>(
    []<operand l, int32_t code>() -> runner { return run_compare_constant_choice<l, code>; });

// Whether an operator's right operand is an integer written in the code and its left one is read
// in place: its runner is then one of those above.
bool on_constant_p(const form& f, const node& op) {
  const node& left = f.nodes[op.operate_left()];
  const node& right = f.nodes[op.operate_right()];
  return (left.kind == node::argument || left.kind == node::global) && right.kind == node::literal &&
         right.value.type() == TYPE_INTEGER && op.operate_code() >= 0 && op.operate_code() <= 6;
}
size_t left_index(const form& f, const node& op) { return f.nodes[op.operate_left()].kind == node::argument ? 0 : 1; }
size_t math_index(const node& op) {
  return op.operate_code() == math_op::add ? 0 : op.operate_code() == math_op::subtract ? 1 : 2;
}

// The operand kind of a node, as the runner tables index it.
size_t operand_index(const form& f, uint32_t index) { return static_cast<size_t>(operand_of(f.nodes[index])); }

template <bool kept>
runner set_runner(const form& f, const node& n) {
  const auto kind_of = [&](uint32_t index) { return operand_index(f, index); };
  const node& value = f.nodes[n.set_value()];
  if (value.kind == node::operate && value.fast == detail::fast_math) {
    if (on_constant_p(f, value)) return set_math_constant_runners<kept>[left_index(f, value)][math_index(value)];
    return set_operate_runners<kept>[kind_of(value.operate_left())][kind_of(value.operate_right())];
  }
  return set_runners<kept>[kind_of(n.set_value())];
}

runner runner_for(const form& f, const node& n) {
  const auto kind_of = [&](uint32_t index) { return operand_index(f, index); };
  switch (n.kind) {
    case node::operate:
      if (on_constant_p(f, n))
        return n.fast == detail::fast_compare ? compare_constant_runners[left_index(f, n)][n.operate_code()]
                                              : math_constant_runners[left_index(f, n)][math_index(n)];
      return (n.fast == detail::fast_compare ? compare_runners
                                             : math_runners)[kind_of(n.operate_left())][kind_of(n.operate_right())];
    case node::sequence: return f.returns ? run_sequence_returning : run_sequence;
    case node::loop: return run_loop;
    case node::return_value: return run_exit<returning>;
    case node::break_loop: return run_exit<breaking>;
    case node::repeat_loop: return n.fast == word_through_base ? run_repeat_word : run_repeat;
    case node::foreach_loop: return n.foreach_word_count() == 1 ? run_foreach<1> : run_foreach<0>;
    case node::forall_loop: return run_forall;
    case node::while_loop: return run_while;
    case node::until_loop: return run_until;
    case node::forever_loop: return run_forever;
    case node::case_choice: return run_case;
    case node::truth_choice: return run_truth_choice;
    case node::type_test: return run_type_test;
    case node::switch_choice: return run_switch;
    case node::to_type:
      switch (n.target_type()) {
        case TYPE_INTEGER: return run_to_integer;
        case TYPE_FLOAT: return run_to_float;
        case TYPE_CHAR: return run_to_char;
        default: return run_to_string;
      }
    case node::store: {
      const node& value = f.nodes[n.set_value()];
      if (!fused_stores || value.kind != node::operate || value.fast != detail::fast_math) return run_store;
      if (on_constant_p(f, value)) return store_math_constant_runners[left_index(f, value)][math_index(value)];
      return store_operate_runners[kind_of(value.operate_left())][kind_of(value.operate_right())];
    }
    case node::quick: return run_quick;
    case node::native_call:
      return decoded_natives::allocates_p(n.native_row()) ? run_native_call<true> : run_native_call<false>;
    case node::series_change: return run_series_change;
    case node::reduce_block: return run_reduce;
    case node::rejoin_block: return run_rejoin;
    case node::path_pick: return run_path_pick;
    case node::path_pick_store:
      return n.fast == ends_statement ? run_path_pick_store<true> : run_path_pick_store<false>;
    case node::form_value: return run_form;
    case node::copy_block: return run_copy;
    case node::walked_block: return run_walked_block;
    case node::call:
      if (n.call_places() != no_node) return run_refined_call;
      if (!direct_calls || n.call_count() != 1) return run_call;
      if (const node& given = f.nodes[f.items[n.call_arguments()]];
          given.kind == node::literal && !detail::pushed_as_value.types[given.value.type()])
        return run_call;
      return call_of_one_runners[kind_of(f.items[n.call_arguments()])];
    case node::path: {
      const bool argument = f.nodes[n.path_word()].kind == node::argument;
      if (n.value.type() == TYPE_INTEGER && integer::get(n.value) > 0)
        return argument ? run_path_index<operand::argument> : run_path_index<operand::global>;
      if (n.value.type() == TYPE_WORD)
        return argument ? run_path_field<operand::argument> : run_path_field<operand::global>;
      return argument ? run_path_read<operand::argument> : run_path_read<operand::global>;
    }
    case node::path_store:
      if (n.value.type() == TYPE_WORD)
        return f.nodes[n.path_word()].kind == node::argument ? run_path_store_field<operand::argument>
                                                   : run_path_store_field<operand::global>;
      return (n.fast == ends_statement ? path_store_runners<true>
                                       : path_store_runners<false>)[f.nodes[n.path_word()].kind == node::argument ? 0 : 1]
                                                                   [kind_of(n.path_store_value())];
    case node::set: return n.fast == ends_statement ? set_runner<true>(f, n) : set_runner<false>(f, n);
    case node::choice: {
      const node& test = f.nodes[n.choice_condition()];
      if (test.kind == node::operate && test.fast == detail::fast_compare) {
        if (on_constant_p(f, test)) return compare_constant_choice_runners[left_index(f, test)][test.operate_code()];
        return compare_choice_runners[kind_of(test.operate_left())][kind_of(test.operate_right())];
      }
      return run_choice;
    }
    default: return operand_runners[static_cast<size_t>(operand_of(n))];
  }
}

void link(form& f) {
  for (node& n : f.nodes) {
    if (n.kind == node::operate && on_constant_p(f, n)) n.value = f.nodes[n.operate_right()].value;
    n.run = runner_for(f, n);
    if (n.kind == node::sequence && n.sequence_count() > 0 &&
        f.nodes[f.items[n.sequence_items() + n.sequence_count() - 1]].kind == node::argument)
      n.fast = ends_in_argument;
    if (n.kind == node::global || n.kind == node::set) n.values = &f.bases[n.word_base()].cells;
    if (n.kind == node::repeat_loop && n.fast == word_through_base) n.values = &f.bases[n.repeat_base()].cells;
    if ((n.kind == node::path || n.kind == node::path_store) && f.nodes[n.path_word()].kind == node::global)
      n.values = &f.bases[n.path_base()].cells;
  }
}

// ---- Lifetime ---------------------------------------------------------------------------------

// Everything on the heap a form names: while what it was made from lives, so does all of it, so
// that a check reads only live nodes and a callee's form stays with its function.
void mark_held(const form& f) {
  collector::mark_cell(f.function);
  collector::mark_cell(f.list);
  collector::mark_cell(f.body);
  for (const recorded& r : f.blocks) collector::mark_cell(r.block);
  collector::mark_values(f.cells.data(), f.cells.data() + f.cells.size());
  for (const node& n : f.nodes) collector::mark_cell(n.value);
  for (const guard& g : f.guards) collector::mark_cell(g.value);
  for (const argument_place& place : f.places) collector::mark_cell(place.typeset);
  for (const values_base& base : f.bases) collector::mark_context(base.context);
}

// Marks what the forms whose owners are marked hold, each once a collection: true when one did.
bool mark_live_forms() {
  const uint32_t stamp = collector::stats().series_cycles + 1;
  bool marked = false;
  for (const auto& kept : forms) {
    form& f = *kept;
    if (f.marked_in == stamp || !collector::marked_p(f.owner)) continue;
    f.marked_in = stamp;
    mark_held(f);
    marked = true;
  }
  return marked;
}

// The forms whose owners were not marked go with them.
void drop_dead_forms() {
  made_bytes = 0;
  for (const auto& kept : forms)
    for (const node& n : kept->nodes) path_steps::forget_field(n.memo);
  const auto dead = [](const std::unique_ptr<form>& f) { return !collector::marked_p(f->owner); };
  if (std::none_of(forms.begin(), forms.end(), dead)) return;
  std::erase_if(by_record, [](const auto& entry) { return !collector::marked_p(entry.first); });
  std::erase_if(by_block, [](const auto& entry) { return !collector::marked_p(entry.first); });
  std::erase_if(forms, dead);
  recent.fill(nullptr);
  // A loop's handle may name a form that is gone: each looks for its form again.
  ++generation;
}

}  // namespace

namespace {

// A body that sets words, run statement by statement: a run dropped in one puts back the frame as
// it was when that statement started, and the walk goes on from there (at `resume`), so that
// nothing done before runs twice and nothing of that statement is left done.
[[gnu::noinline]] outcome run_statements_of(form& f, cell* arguments, cell& result, uint32_t& resume) {
  ++f.runs;
  const uint32_t cells = f.layout.size();
  cell checkpoint[frame_limit];
  const node* const nodes = f.nodes.data();
  const size_t count = f.statements.size();
  for (size_t k = 0; k < count; ++k) {
    std::copy_n(arguments, cells, checkpoint);
    keep_sets();
    const node& statement = nodes[f.statements[k]];
    if (!statement.run(f, statement, arguments, result)) [[unlikely]] {
      exiting = no_exit;
      undo_sets();
      std::copy_n(checkpoint, cells, arguments);
      resume = f.starts[k];
      count_drop(f);
      return outcome::dropped;
    }
    if (exiting) break;
  }
  exiting = no_exit;
  keep_sets();
  return outcome::done;
}

}  // namespace

namespace {

// The function's form, current, for a run from the walk's call of it; null when it has none yet.
form* current_form(const cell& function) {
  if (forms.size() > form_limit) reset();
  ++shared().serial;
  form* f = find_form(function);
  if (!f) {
    if (made_bytes > std::max(made_budget_floor, memory::state().live_after_collection / 16)) [[unlikely]]
      memory::run_collector();
    // Decoded at its second call: many functions are made to be called once.
    make_form(function);
    return nullptr;
  }
  return current_p(*f) ? f : nullptr;
}

// A body that sets no words, run with its frame at `arguments`.
[[gnu::always_inline]] inline outcome run_body(form& f, cell* arguments, cell& result) {
  ++f.runs;
  held = {};
  keep_sets();
  // A run dropped leaves the frame and the words it set as it found them, for the walk to run the
  // body from its start.
  cell saved[frame_limit];
  if (f.stores_arguments) std::copy_n(arguments, f.layout.locals_at(), saved);
  const bool done = value_of(f, f.root, arguments, result);
  exiting = no_exit;
  if (done) {
    keep_sets();
    return outcome::done;
  }
  undo_sets();
  if (f.stores_arguments) std::copy_n(saved, f.layout.locals_at(), arguments);
  initial_locals(f, arguments);
  count_drop(f);
  return outcome::dropped;
}

}  // namespace

outcome run(const cell& function, cell* arguments, cell& result, uint32_t& resume) {
  resume = from_start;
  if (!runs_here) return outcome::no_form;
  form* f = current_form(function);
  if (!f || !walk_fits(f->walk_cells, f->walk_frames)) return outcome::no_form;
  if (f->effects) {
    held = {};
    return run_statements_of(*f, arguments, result, resume);
  }
  return run_body(*f, arguments, result);
}

namespace {
// Where things stood after the last run of a function called back from C++ that was done: while
// nothing has moved since, the next call back of it needs no checks.
struct called_back_state {
  const form* f = nullptr;
  uint64_t serial = 0;
  uint32_t epoch = 0, generation = 0, cycles = 0;
};
called_back_state last_called_back;

[[gnu::always_inline]] inline bool called_back_again_p(const cell& function) {
  const called_back_state& last = last_called_back;
  return last.f && last.serial == shared().serial && last.epoch == shared().epoch && last.generation == generation &&
         last.cycles == collector::stats().series_cycles && same_value_p(last.f->function, function);
}

// Whether argument k of a form's function takes a value given it from C++.
[[gnu::always_inline]] inline bool admitted_p(const form& f, uint32_t k, const cell& value) {
  return ((f.open_arguments >> k) & 1 && detail::pushed_as_value.types[value.type()]) ||
         detail::admits(f.typesets[k], value.type());
}

// The body of a function called back with its frame ready, once its checks passed.
[[gnu::always_inline]] inline outcome run_called_back_body(form& f, cell* frame, bool again, cell& result) {
  start_optional(f.layout, frame);
  initial_locals(f, frame);
  // The walk's call holds the function and its frame's cells before its body runs.
  const uint32_t cells = f.layout.size() + 1;
  if (!walk_fits(f.walk_cells + cells, f.walk_frames + 1)) return outcome::no_form;
  const outcome done = run_body(f, frame, result);
  if (done != outcome::done)
    last_called_back.f = nullptr;
  else if (!again)  // a run that moved nothing leaves them as they were
    last_called_back = {&f, shared().serial, shared().epoch, generation, collector::stats().series_cycles};
  return done;
}
}  // namespace

outcome run_called_back_again(const cell& function, const cell& first, const cell& second, cell& result) {
  if (!runs_here || !callbacks || !usable() || !called_back_again_p(function)) return outcome::no_form;
  form& f = *const_cast<form*>(last_called_back.f);
  if (f.layout.mandatory != 2 || !admitted_p(f, 0, first) || !admitted_p(f, 1, second)) return outcome::no_form;
  cell frame[frame_limit];
  frame[0] = first;
  frame[1] = second;
  return run_called_back_body(f, frame, true, result);
}

outcome run_called_back(const cell& function, const cell* values, uint32_t count, cell* frame, cell& result) {
  if (!runs_here || !callbacks) return outcome::no_form;
  const bool again = called_back_again_p(function);
  form* f = again ? const_cast<form*>(last_called_back.f) : current_form(function);
  if (!f || f->effects) return outcome::no_form;
  const uint32_t mandatory = f->layout.mandatory, given = std::min(count, mandatory);
  for (uint32_t k = 0; k < given; ++k) {
    frame[k] = values[k];
    if (!admitted_p(*f, k, frame[k])) [[unlikely]]
      return outcome::no_form;
  }
  for (uint32_t k = given; k < mandatory; ++k) {
    frame[k] = none_cell;
    if (!detail::admits(f->typesets[k], TYPE_NONE)) return outcome::no_form;
  }
  return run_called_back_body(*f, frame, again, result);
}

block_form find_block_form(const cell& block) {
  if (!runs_here || (series::buffer(block)->flags & series_flag::walked)) return {};
  if (forms.size() > form_limit) reset();
  form*& kept = by_block[series::node_of(block)];
  if (!kept || !same_value_p(kept->body, block)) {
    auto made = std::make_unique<form>();
    made->owner = series::node_of(block);
    made->function = none_cell;
    made->body = block;
    kept = made.get();
    forms.push_back(std::move(made));
  }
  if (kept->status == state::undecided) decode(*kept);
  if (kept->status != state::ready) return {};
  return {kept, generation};
}

namespace {

// A pass dropped at its statement k: the walk goes on from there.
[[gnu::noinline]] outcome dropped_at(block_form& handle, form& f, size_t k, uint32_t& resume) {
  undo_sets();
  resume = f.starts[k];
  handle.serial = 0;
  count_drop(f);
  return outcome::dropped;
}

// A pass whose statement k ended in a break or a return at the body's own level: the exit pending
// as the walk's break or return leaves it, aimed at the loop or the function, for the loop to
// take. A loop's condition, or an exit with nowhere to go (an error), is left to the walk.
[[gnu::noinline]] outcome exited_at(block_form& handle, form& f, size_t k, const cell& value, uint32_t& resume) {
  const exit_kind kind = static_cast<exit_kind>(exiting);
  exiting = no_exit;
  const stack::call_frame* target = nullptr;
  if (handle.loop_body)
    target = kind == breaking ? stack::break_target() : stack::return_target(stack::call_top());
  if (!target) return dropped_at(handle, f, k, resume);
  keep_sets();
  stack::aim_exit(kind == breaking ? tav::code::break_ : exit_without_value ? tav::code::exit : tav::code::return_, target, value);
  return outcome::done;
}

// The statements of a pass, run in turn.
[[gnu::always_inline]] inline outcome run_statements(block_form& handle, form& f, cell& result, uint32_t& resume) {
  held = {};
  ++f.runs;
  const node* const nodes = f.nodes.data();
  const uint32_t* const first = f.statements.data();
  const uint32_t* const end = first + f.statements.size();
  for (const uint32_t* at = first; at != end; ++at) {
    keep_sets();
    const node& statement = nodes[*at];
    if (!statement.run(f, statement, nullptr, result)) [[unlikely]]
      return dropped_at(handle, f, static_cast<size_t>(at - f.statements.data()), resume);
    if (exiting) [[unlikely]]
      return exited_at(handle, f, static_cast<size_t>(at - f.statements.data()), result, resume);
  }
  keep_sets();
  return outcome::done;
}

// A pass after something may have changed since the last that ran to its end: code, or values
// moved, since the forms were checked at this serial, so they are checked again at a new one (a
// new serial alone was counted after what made it). A pass that runs to its end tells the handle
// where things stood: a run changes none of it, so the next pass, while nothing else has, goes
// without the checks.
[[gnu::noinline]] outcome run_checked(block_form& handle, cell& result, uint32_t& resume) {
  form& f = *handle.found;
  const uint32_t cycles = collector::stats().series_cycles;
  if (handle.epoch != shared().epoch || handle.cycles != cycles) ++shared().serial;
  if (!current_p(f)) return outcome::no_form;
  // A frame read is found again for each loop, and after anything was walked: the same body
  // may run in another call's frame. The passes of one loop run in the same frame, at the same
  // depth of the stacks.
  if (f.stack_bases && !(bases_found(f) && guards_match(f))) [[unlikely]]
    return outcome::no_form;
  if (!walk_fits(f.walk_cells, f.walk_frames)) [[unlikely]]
    return outcome::no_form;
  const stack_room found = room;
  const outcome done = run_statements(handle, f, result, resume);
  if (done == outcome::done) {
    handle.room = found;
    handle.serial = shared().serial;
    handle.epoch = shared().epoch;
    handle.cycles = cycles;
  }
  return done;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline outcome run_block_here(block_form& handle, cell& result, uint32_t& resume) {
  if (handle.generation != generation) [[unlikely]]
    return outcome::no_form;
  if (handle.serial != shared().serial || handle.epoch != shared().epoch ||
      handle.cycles != collector::stats().series_cycles) [[unlikely]]
    return run_checked(handle, result, resume);
  room = handle.room;
  return run_statements(handle, *handle.found, result, resume);
}

}  // namespace

outcome run_block(block_form& handle, cell& result, uint32_t& resume) { return run_block_here(handle, result, resume); }

outcome run_passes(block_form& handle, cell& result, uint32_t& resume, pass_step& step, bool& over) {
  over = false;
  for (;;) {
    const outcome done = run_block_here(handle, result, resume);
    if (done != outcome::done || stack::pending().code || platform::interrupt_requested()) [[unlikely]]
      return done;
    const pass_step::next readied = step.ready_in_run();
    if (readied != pass_step::next::readied) [[unlikely]] {
      over = readied == pass_step::next::over;
      return done;
    }
  }
}

void reset() {
  static bool registered = false;
  if (!registered) {
    collector::register_ephemerons(mark_live_forms);
    collector::register_sweep(drop_dead_forms);
    registered = true;
  }
  ++generation;
  // The table names only kept forms; an idle process never writes its pages.
  if (!forms.empty()) recent.fill(nullptr);
  forms.clear();
  by_record.clear();
  by_block.clear();
  shared().serial = 0;
  depth = 0;
  held = {};
  exiting = no_exit;
  journaled = 0;
  stored = 0;
  shared().walking = false;
  runs_here = platform::on_runtime_thread() && platform::runtime_stack().low;
}

void provide_type_test(routine::code code) { type_test_code = code; }

void read_test_mode() {
#ifdef TAV_TEST_MODES
  enabled_on = test_switch_on("TAV_DECODED");
  callbacks = test_switch_on("TAV_FAST_CALLBACKS");
  makes = test_switch_on("TAV_DECODED_MAKES");
  changes = test_switch_on("TAV_DECODED_CHANGES");
  nested_loops = test_switch_on("TAV_DECODED_NESTED_LOOPS");
  leaves = test_switch_on("TAV_DECODED_LEAVES");
  loop_passes_on = test_switch_on("TAV_LOOP_PASSES");
  fused_stores = test_switch_on("TAV_DECODED_FUSED_STORES");
  direct_calls = test_switch_on("TAV_DECODED_DIRECT_CALLS");
  walked_blocks = test_switch_on("TAV_DECODED_WALKED_BLOCKS");
  system_forms = test_switch_on("TAV_DECODED_SYSTEM");
  statement_sets = test_switch_on("TAV_DECODED_STATEMENT_SETS");
#endif
}

}  // namespace tav::interpreter::decoded
