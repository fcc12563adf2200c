// Decoded forms of plain functions: decoding a body into its tree, checking that a tree still
// matches the cells and words it was decoded from, and running it.
#include "interpreter/decoded.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/platform.hpp"

namespace tav::interpreter::decoded {

#ifdef TAV_TEST_MODES
bool enabled = true;
#endif
bool walking = false;
uint32_t epoch = 1;

namespace {

constexpr cell none_cell{TYPE_NONE, 0, 0, 0};
constexpr cell unset_cell{unset_header, 0, 0, 0};

// The most cells the frame of a decoded function holds (its arguments, then its refinements and
// their arguments); its callers keep them in a fixed array.
constexpr uint32_t frame_limit = 12;
// Forms kept before all are dropped and decoded again as they are met.
constexpr size_t form_limit = 20000;
constexpr uint32_t no_node = ~0u;
// Dropped runs of a form after which its function is only walked.
constexpr uint32_t drop_limit = 8;

// Two cells hold the same value, whatever their new-line marks.
inline bool same_value_p(const cell& a, const cell& b) {
  return ((a.header ^ b.header) & ~cell_flag::new_line) == 0 && same_payload_p(a, b);
}

struct form;

struct node {
  enum kind_t : uint8_t { literal, argument, global, operate, call, choice, sequence } kind;
  uint8_t fast = 0;      // operate: fast_math or fast_compare
  uint32_t which = 0;    // choice: the conditional's native index
  int32_t code = 0;      // operate: its math or compare code
  uint32_t a = 0, b = 0, c = no_node;
  cell value{};          // literal: the value; global: the word
  form* callee = nullptr;
};

// A word of a global context that held this value when the form was decoded (`held`), or that
// held no operator (so that nothing after a value is taken as one).
struct guard {
  cell word;
  cell value;
  bool held;
};

// A block the form was decoded from, and where its copy of the block's cells starts.
struct recorded {
  cell block;
  uint32_t from;
  uint32_t count;
};

enum class state : uint8_t { undecided, ready, walk_only };

struct form {
  cell function{};
  cell list{};
  cell body{};
  state status = state::undecided;
  uint32_t arity = 0;       // its mandatory arguments
  uint32_t frame_size = 0;  // and its refinements, off when called without, with theirs
  uint32_t off_bits = 0;    // which of those are refinements (false), not arguments (none)
  uint32_t root = no_node;
  uint32_t checked = 0;        // the run serial at which its words were last found as decoded
  uint32_t checked_epoch = 0;  // the code epoch at which its cells were
  uint32_t drops = 0;
  cell typesets[frame_limit]{};
  std::vector<node> nodes;
  std::vector<uint32_t> items;
  std::vector<guard> guards;
  std::vector<recorded> blocks;
  std::vector<cell> cells;
};

std::vector<std::unique_ptr<form>> forms;
// The form last made for each function record node (a record freed and made again gets another).
std::unordered_map<node_id, form*> by_record;
// The form last found for a function, by its record node.
std::array<form*, 4096> recent{};
uint32_t serial = 0;
uint32_t depth = 0;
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

// ---- Decoding -------------------------------------------------------------------------------

form* form_for(const cell& function);

struct decoder {
  form& f;
  node_id own_context;
  bool failed = false;
  bool transient = false;  // failed for now only: a callee's argument list is not made yet
  uint32_t nesting = 0;
  static constexpr uint32_t nesting_limit = 64;

  uint32_t fail() {
    failed = true;
    return no_node;
  }
  uint32_t add(const node& made) {
    f.nodes.push_back(made);
    return static_cast<uint32_t>(f.nodes.size() - 1);
  }

  // A block's cells from its head, copied and recorded.
  bool open(const cell& block, std::vector<cell>& out) {
    series_buffer* buffer = series::buffer(block);
    const uint32_t head = series::position_of(block), total = detail::cells_in(buffer);
    if ((buffer->flags & series_flag::system_code) || head > total) return false;
    out.assign(buffer->cells() + head, buffer->cells() + total);
    f.blocks.push_back({block, static_cast<uint32_t>(f.cells.size()), total - head});
    f.cells.insert(f.cells.end(), out.begin(), out.end());
    return true;
  }

  bool own_p(const cell& word) const { return word::context_of(word) == own_context; }

  // A word after a value that holds no operator: true, and guarded so that one it holds later is
  // seen. Only a word of a global context, or of none, can be known not to hold one.
  bool not_operator(const cell& word) {
    if (own_p(word)) return false;
    const cell* value = heap_value(word);
    if (value ? value->type() == TYPE_OP : word::context_of(word) != 0) return false;
    f.guards.push_back({word, none_cell, false});
    return true;
  }

  uint32_t sequence(const cell& block) {
    // A block may hold itself: nesting that deep is left to the walk.
    if (++nesting > nesting_limit) return fail();
    const uint32_t made = sequence_of(block);
    --nesting;
    return made;
  }

  uint32_t sequence_of(const cell& block) {
    std::vector<cell> cells;
    if (!open(block, cells)) return fail();
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < cells.size();) {
      items.push_back(expression(cells, i, true));
      if (failed) return no_node;
    }
    if (items.empty()) return add({.kind = node::literal, .value = unset_cell});
    if (items.size() == 1) return items[0];
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), items.begin(), items.end());
    return add({.kind = node::sequence, .a = first, .b = static_cast<uint32_t>(items.size())});
  }

  // One value and, with `infix`, the operators after it; the right operand of an operator is one
  // value without operators of its own, as the walk takes it.
  uint32_t expression(const std::vector<cell>& cells, uint32_t& i, bool infix) {
    uint32_t left = operand(cells, i);
    if (failed || !infix) return left;
    while (i < cells.size() && cells[i].type() == TYPE_WORD) {
      const cell word = cells[i];
      if (not_operator(word)) break;
      const cell* value = heap_value(word);
      if (!value) return fail();
      int32_t code = 0;
      const uint32_t kind = detail::classify(*value, code);
      if (kind == detail::fast_none || ++i >= cells.size()) return fail();
      f.guards.push_back({word, *value, true});
      const uint32_t right = operand(cells, i);
      if (failed) return no_node;
      left = add({.kind = node::operate, .fast = static_cast<uint8_t>(kind), .code = code, .a = left, .b = right});
    }
    return left;
  }

  uint32_t operand(const std::vector<cell>& cells, uint32_t& i) {
    const cell value = cells[i++];
    const uint8_t type = value.type();
    if (detail::self_evaluating.types[type]) return add({.kind = node::literal, .value = value});
    if (type == TYPE_PAREN) return sequence(value);
    if (type != TYPE_WORD) return fail();
    if (own_p(value)) {
      const uint32_t slot = word::slot_of(value);
      if (slot >= f.frame_size) return fail();
      return add({.kind = node::argument, .a = slot});
    }
    const cell* held = heap_value(value);
    if (!held) return fail();
    const cell callable = *held;
    if (callable.type() == TYPE_FUNCTION) return call(value, callable, cells, i);
    if (callable.type() == TYPE_NATIVE && native::index_of(callable) - 1 < natives::last_conditional)
      return choice(value, callable, cells, i);
    if (callable.type() == TYPE_NATIVE && native::index_of(callable) == natives::native_do)
      return do_block(value, callable, cells, i);
    if (!detail::pushed_as_value.types[callable.type()]) return fail();
    return add({.kind = node::global, .value = value});
  }

  uint32_t call(const cell& word, const cell& function, const std::vector<cell>& cells, uint32_t& i) {
    form* callee = form_for(function);
    if (!callee || callee->status != state::ready) {
      transient = !callee || callee->status == state::undecided;
      return fail();
    }
    f.guards.push_back({word, function, true});
    std::vector<uint32_t> arguments;
    for (uint32_t k = 0; k < callee->arity; ++k) {
      if (i >= cells.size()) return fail();
      arguments.push_back(expression(cells, i, true));
      if (failed) return no_node;
    }
    const auto first = static_cast<uint32_t>(f.items.size());
    f.items.insert(f.items.end(), arguments.begin(), arguments.end());
    return add({.kind = node::call, .a = first, .b = callee->arity, .callee = callee});
  }

  // do with a block written after it, and no operator after that.
  uint32_t do_block(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i) {
    f.guards.push_back({word, native, true});
    if (i >= cells.size() || cells[i].type() != TYPE_BLOCK) return fail();
    if (i + 1 < cells.size() && cells[i + 1].type() == TYPE_WORD && !not_operator(cells[i + 1])) return fail();
    return sequence(cells[i++]);
  }

  // if, unless or either with its blocks written after its condition, and no operator after them.
  uint32_t choice(const cell& word, const cell& native, const std::vector<cell>& cells, uint32_t& i) {
    const uint32_t which = native::index_of(native);
    f.guards.push_back({word, native, true});
    if (i >= cells.size()) return fail();
    const uint32_t condition = expression(cells, i, true);
    if (failed) return no_node;
    const uint32_t count = which == natives::conditional_either ? 2 : 1;
    if (i + count > cells.size()) return fail();
    for (uint32_t k = 0; k < count; ++k)
      if (cells[i + k].type() != TYPE_BLOCK) return fail();
    const uint32_t after = i + count;
    if (after < cells.size() && cells[after].type() == TYPE_WORD && !not_operator(cells[after])) return fail();
    const uint32_t first = sequence(cells[i]);
    if (failed) return no_node;
    const uint32_t second = count == 2 ? sequence(cells[i + 1]) : no_node;
    if (failed) return no_node;
    i = after;
    return add({.kind = node::choice, .which = which, .a = condition, .b = first, .c = second});
  }
};

// Only a plain function whose frame fits frame_limit, with no locals and no return types, its
// argument list made, is decoded.
bool decodable_p(const cell& function, const cell& list) {
  if (list.type() != TYPE_BLOCK) return false;
  if (function.header & (function::flag_trace | function::flag_no_trace | function::flag_passes_exits)) return false;
  const uint32_t summary_bits = function::list_summary(list);
  const uint32_t mandatory = summary_bits & summary::mandatory_mask;
  if (!(summary_bits & summary::plain) || (summary_bits >> summary::count_shift) != 0 || mandatory > frame_limit)
    return false;
  const uint32_t length = detail::cells_in(series::buffer(list));
  if (!(summary_bits & summary::refinements)) return length == mandatory;
  const uint32_t off = (summary_bits >> summary::off_shift) & summary::off_mask;
  if (off == 0 || mandatory + off > frame_limit) return false;
  const cell* entries = series::cells_of(list);
  for (uint32_t i = mandatory; i < length; ++i)
    if (entries[i].type() == TYPE_TYPESET && detail::mode_of(entries[i]) == mode::returns) return false;
  return true;
}

// A function found not to decode is walked from then on, without looking for its form.
void walk_only(form& f) {
  f.status = state::walk_only;
  buffer_of(function::more_of(f.function))->flags |= series_flag::walked;
}

void decode(form& f) {
  f.status = state::undecided;
  f.nodes.clear();
  f.items.clear();
  f.guards.clear();
  f.blocks.clear();
  f.cells.clear();
  f.root = no_node;
  f.list = detail::more_cell(f.function, 1);
  f.body = function::running_body(f.function);
  if (f.list.type() != TYPE_BLOCK) return;  // made at the first call; decoded after it
  if (!decodable_p(f.function, f.list) || f.body.type() != TYPE_BLOCK) {
    walk_only(f);
    return;
  }
  const uint32_t summary_bits = function::list_summary(f.list);
  f.arity = summary_bits & summary::mandatory_mask;
  const uint32_t off = (summary_bits >> summary::off_shift) & summary::off_mask;
  f.frame_size = f.arity + ((summary_bits & summary::refinements) ? off : 0);
  f.off_bits = function::list_extra(f.list);
  for (uint32_t k = 0; k < f.arity; ++k) f.typesets[k] = series::cells_of(f.list)[k];
  f.status = state::ready;  // a call of itself in the body finds it so
  decoder d{f, function::context_of(f.function)};
  try {
    std::vector<cell> list_cells;
    d.open(f.list, list_cells);
    f.root = d.sequence(f.body);
  } catch (const std::bad_alloc&) {
    d.failed = true;
  }
  if (!d.failed) return;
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
    const uint32_t head = series::position_of(r.block);
    if (detail::cells_in(buffer) != head + r.count) return false;
    if (r.count && std::memcmp(buffer->cells() + head, f.cells.data() + r.from, r.count * sizeof(cell)) != 0)
      return false;
  }
  return true;
}

bool guards_match(const form& f) {
  for (const guard& g : f.guards) {
    const cell* value = heap_value(g.word);
    if (g.held ? !value || !same_value_p(*value, g.value) : value && value->type() == TYPE_OP) return false;
  }
  return true;
}

bool cells_match_p(const form& f) {
  return same_value_p(detail::more_cell(f.function, 1), f.list) &&
         same_value_p(function::running_body(f.function), f.body) && blocks_match(f);
}

// Whether the form may run now: its words checked once per run, its cells again only when code
// may have changed since; else it is decoded again from what its function now holds.
[[gnu::noinline]] bool checked_current_p(form& f) {
  if (f.status == state::walk_only) return false;
  if (f.status != state::ready || (f.checked_epoch != epoch && !cells_match_p(f)) || !guards_match(f)) {
    decode(f);
    if (f.status != state::ready) return false;
  }
  f.checked_epoch = epoch;
  f.checked = serial;
  return true;
}
[[gnu::always_inline]] inline bool current_p(form& f) {
  if (f.checked == serial) return f.status == state::ready;
  // The common case of a run from the walk: nothing changed, no word to check.
  if (f.checked_epoch == epoch && f.guards.empty() && f.status == state::ready) {
    f.checked = serial;
    return true;
  }
  return checked_current_p(f);
}

// ---- Running --------------------------------------------------------------------------------

bool eval(const form& f, const node& n, const cell* arguments, cell& out);

// Literals, arguments and global values: read in place, without a call.
[[gnu::always_inline]] inline bool value_of(const form& f, uint32_t index, const cell* arguments, cell& out) {
  const node& n = f.nodes[index];
  switch (n.kind) {
    case node::literal: out = n.value; return true;
    case node::argument: out = arguments[n.a]; return detail::pushed_as_value.types[out.type()];
    case node::global: {
      const cell* value = heap_value(n.value);
      if (!value || !detail::pushed_as_value.types[value->type()]) [[unlikely]]
        return false;
      out = *value;
      return true;
    }
    default: return eval(f, n, arguments, out);
  }
}

// Whether the machine stack has room for another call: asked only of deep runs.
[[gnu::noinline]] bool stack_room_p() {
  const char here = 0;
  const auto floor = reinterpret_cast<uintptr_t>(platform::runtime_stack().low) + (size_t{8} << 20);
  return reinterpret_cast<uintptr_t>(&here) >= floor;
}

[[gnu::noinline]] bool call(const form& f, const node& n, const cell* arguments, cell& out) {
  form& callee = *n.callee;
  cell values[frame_limit];
  for (uint32_t k = 0; k < n.b; ++k)
    if (!value_of(f, f.items[n.a + k], arguments, values[k]) || !detail::admits(callee.typesets[k], values[k].type()))
      [[unlikely]]
      return false;
  for (uint32_t k = n.b, off = callee.off_bits; k < callee.frame_size; ++k, off >>= 1)
    values[k] = off & 1 ? cell{TYPE_LOGIC, 0, 0, 0} : none_cell;
  if (!current_p(callee)) [[unlikely]]
    return false;
  if (++depth % stack_check_interval == 0) [[unlikely]] {
    if (depth + stack::frame_count() >= stack::call_capacity || !stack_room_p()) {
      --depth;
      return false;
    }
  }
  const bool done = value_of(callee, callee.root, values, out);
  --depth;
  return done;
}

// A comparison chosen on, its answer as a truth value; other conditions evaluated.
[[gnu::always_inline]] inline bool condition_of(const form& f, uint32_t index, const cell* arguments, bool& answer) {
  const node& n = f.nodes[index];
  cell value;
  if (n.kind == node::operate && n.fast == detail::fast_compare) {
    cell right;
    if (!value_of(f, n.a, arguments, value) || !value_of(f, n.b, arguments, right) ||
        !detail::apply_fast(n.fast, n.code, value, right)) [[unlikely]]
      return false;
    answer = value.payload1 != 0;
    return true;
  }
  if (!value_of(f, index, arguments, value) || value.type() == TYPE_UNSET) [[unlikely]]
    return false;
  answer = !logic::false_p(value);
  return true;
}

bool eval(const form& f, const node& n, const cell* arguments, cell& out) {
  switch (n.kind) {
    case node::operate: {
      cell right;
      return value_of(f, n.a, arguments, out) && value_of(f, n.b, arguments, right) &&
             detail::apply_fast(n.fast, n.code, out, right);
    }
    case node::sequence:
      for (uint32_t k = 0; k < n.b; ++k)
        if (!value_of(f, f.items[n.a + k], arguments, out)) return false;
      return true;
    case node::choice: {
      bool answer;
      if (!condition_of(f, n.a, arguments, answer)) return false;
      uint32_t chosen;
      if (n.which == natives::conditional_either)
        chosen = answer ? n.b : n.c;
      else
        chosen = answer == (n.which == natives::conditional_if) ? n.b : no_node;
      if (chosen == no_node) {
        out = none_cell;
        return true;
      }
      return value_of(f, chosen, arguments, out);
    }
    case node::call: return call(f, n, arguments, out);
    default: return value_of(f, static_cast<uint32_t>(&n - f.nodes.data()), arguments, out);
  }
}

}  // namespace

outcome run(const cell& function, const cell* arguments, cell& result) {
  if (!runs_here) return outcome::no_form;
  if (forms.size() > form_limit) reset();
  ++serial;
  form* f = find_form(function);
  if (!f) {
    // Decoded at its second call: many functions are made to be called once.
    make_form(function);
    return outcome::no_form;
  }
  if (!current_p(*f)) return outcome::no_form;
  if (value_of(*f, f->root, arguments, result)) return outcome::done;
  if (++f->drops >= drop_limit) walk_only(*f);
  return outcome::dropped;
}

void reset() {
  forms.clear();
  by_record.clear();
  recent.fill(nullptr);
  serial = 0;
  depth = 0;
  walking = false;
  runs_here = platform::on_runtime_thread() && platform::runtime_stack().low;
}

void read_test_mode() {
#ifdef TAV_TEST_MODES
  const char* setting = std::getenv("TAV_DECODED");
  enabled = !(setting && std::strcmp(setting, "0") == 0);
#endif
}

}  // namespace tav::interpreter::decoded
