// Call and argument stacks: fixed storage outside the collected frames, frame pushes and pops,
// the caller lookup and traces, and the walks of the non-local exits.
#include "datatypes/call_stack.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/console_out.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/heap.hpp"
#include "runtime/platform.hpp"
#include "runtime/series.hpp"

namespace tav::stack {

namespace {

// Room for the error value is made by giving back a few cells first.
[[gnu::cold, noreturn]] void overflow(uint32_t give_back) {
  top() = std::max(bottom(), top() - give_back);
  cycles::reset();
  fire(error_id::internal_stack_overflow);
}

// ---- Frame names ----------------------------------------------------------------------------

bool known_symbol_p(uint32_t symbol) {
  return symbol != 0 && hashtable::symbol_table() != 0 && symbol <= symbol::count();
}

bool spelled_p(uint32_t symbol, const char* spelling) {
  return symbol::name_length(symbol) == std::strlen(spelling) && std::strcmp(symbol::name(symbol), spelling) == 0;
}

// Anonymous functions and bodies are left out of every lookup and trace, and so are frames
// pushed without a name.
bool skipped_p(uint32_t symbol) {
  return !known_symbol_p(symbol) || spelled_p(symbol, "<body>") || spelled_p(symbol, "<anon>");
}

// The frame's name word, bound in `context` when that is a context holding the name (a frame
// named `self` keeps a block there instead).
cell name_word(uint32_t symbol, node_id context) {
  cell word = word::make_cell(TYPE_WORD, context, symbol, static_cast<int32_t>(word::unresolved));
  if (context && context::cell_of(context)->type() == TYPE_CONTEXT) context::bind_word(context, word);
  return word;
}

cell unbound_word(const char* spelling) {
  return word::make_cell(TYPE_WORD, 0, symbol::make(spelling), static_cast<int32_t>(word::unresolved));
}

// The frames a trace names, from the bottom up to `recorded_top`; level 1 keeps the names
// whose value is a function!.
template <class Visit>
void each_traced(int32_t level, uint32_t recorded_top, Visit&& visit) {
  uint32_t last = std::min(recorded_top, frame_count());
  for (uint32_t i = 0; i < last; ++i) {
    const call_frame& frame = call_bottom()[i];
    if (skipped_p(frame.symbol)) continue;
    cell word = name_word(frame.symbol, frame.name_context);
    if (level == 1) {
      const cell* value = word.payload1 && context::cell_of(word.payload1)->type() == TYPE_CONTEXT
                              ? context::find_value(word.payload1, frame.symbol)
                              : nullptr;
      if (!value || value->type() != TYPE_FUNCTION) continue;
    }
    visit(word);
  }
}

// ---- Frames ---------------------------------------------------------------------------------

inline void restore_context(const call_frame& frame) {
  if (frame.kind() == kind::call && frame.function_context)
    context::cell_of(frame.function_context)->payload2 = frame.saved_values;
}

// ---- Uncaught errors ------------------------------------------------------------------------

// The status of a process that an error no try frame takes ends.
constexpr int uncaught_error_status = -2 & 0xFF;

[[noreturn]] void end_process(int status) {
  console_out::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  heap_free_all();
  _exit(status);
}

// The error line of the catalog without a value made: the texts of the message template, its
// arguments left out.
void print_bare_error_line(error_id id) {
  static char line[256];
  const error_entry& entry = error_info(id);
  size_t length = static_cast<size_t>(
      std::snprintf(line, sizeof line, "*** %s: ", error_category_text(entry.category)));
  bool first = true;
  for (const char* p = entry.message; *p && length + 2 < sizeof line; ++p) {
    if (*p != '"') continue;
    if (!first) line[length++] = ' ';
    first = false;
    for (++p; *p && *p != '"' && length + 1 < sizeof line; ++p) line[length++] = *p;
    if (!*p) break;
  }
  line[length] = '\0';
  tav::print_line(line);
}

[[gnu::cold, noreturn]] void report_uncaught() {
  // An error met while forming the report (memory ran out, most often) comes back here: the
  // first error's line is written without making a value, and a fixed line stands for the rest.
  static bool reporting = false;
  static error_id first_id = error_id::count;
  if (reporting) {
    print_bare_error_line(first_id);
    tav::print_line("*** (the rest of this report could not be formed)");
    end_process(uncaught_error_status);
  }
  reporting = true;
  first_id = last_fired().id;
  cell fields[error::field_count];
  error::fields_of(last_fired(), fields);
  error::print_fields(fields, 0);
  end_process(uncaught_error_status);
}

// ---- Catch filters --------------------------------------------------------------------------

// Whether the catch frame takes a throw of this name: without a filter any throw; with one,
// a named throw whose word is the filter word or one of the filter block's words.
bool filter_accepts(const call_frame& frame, const cell* name) {
  if (!frame.function_context) return true;
  const cell& filter = bottom()[frame.function_context - 1];
  bool named = name && any_word_p(name->type());
  if (any_word_p(filter.type())) return named && symbol::same_p(word::symbol_of(filter), word::symbol_of(*name));
  if (filter.type() != TYPE_BLOCK) return false;
  series_buffer* buffer = buffer_of(filter.payload2);
  for (uint32_t i = filter.payload1; i < buffer->count(); ++i) {
    const cell& element = buffer->cells()[i];
    if (!any_word_p(element.type())) fire(error_id::script_invalid_refine_arg, unbound_word("name"), filter);
    if (named && symbol::same_p(word::symbol_of(element), word::symbol_of(*name))) return true;
  }
  return false;
}

void set_pending(uint32_t code, const call_frame* target, const cell& value, const cell& name) {
  pending().code = code;
  pending().target = frame_index(target);
  pending().value = value;
  pending().name = name;
}

// ---- Collector ------------------------------------------------------------------------------

void mark_frames() {
  for (const call_frame* frame = call_bottom(); frame < call_top(); ++frame) {
    collector::mark_context(frame->name_context);
    if (frame->kind() != kind::call || !frame->function_context) continue;
    collector::mark_context(frame->function_context);
    if (!(context::cell_of(frame->function_context)->header & cell_flag::stack_values))
      collector::mark_block(frame->saved_values);
  }
}

void mark_stacks() {
  collector::mark_values(bottom(), top());
  mark_frames();
  collector::mark_cell(pending().value);
  collector::mark_cell(pending().name);
}

}  // namespace

void init() {
  if (!bottom()) {
    // Not zeroed: the collector reads only the cells and frames below the tops, and untouched
    // pages of a large block cost nothing until the stacks grow into them.
    bottom() = static_cast<cell*>(heap_alloc(sizeof(cell) * argument_capacity));
    end() = bottom() + argument_capacity;
    call_bottom() = static_cast<call_frame*>(heap_alloc(sizeof(call_frame) * call_capacity));
    call_end() = call_bottom() + call_capacity;
    collector::register_callback(mark_stacks);
    set_error_raiser(throw_error);
  }
  top() = arguments() = bottom();
  folded() = {nullptr, 0};
  call_top() = call_bottom();
  throw_call_top() = 0;
  pending() = pending_exit{0, 0, unset_cell, none_cell};
}

// ---- Argument cells -------------------------------------------------------------------------

cell* push_cell() {
  if (top() + 1 >= end()) [[unlikely]] overflow(4);
  return top()++;
}

cell* push_copy(const cell& value) {
  cell copy = value;  // the value may sit in the cell about to be reserved
  cell* slot = push_cell();
  *slot = copy;
  return slot;
}

void pop_cells(uint32_t n) { top() = (static_cast<uint32_t>(top() - bottom()) < n) ? bottom() : top() - n; }

cell* set_last(const cell& value) { return &copy_cell(value, *arguments()); }

cell* set_last_keep(const cell& value) {
  set_last(value);
  top() = arguments() + 1;
  return arguments();
}

cell* reset_top() {
  top() = arguments();
  return arguments();
}

cell* keep_result() {
  top() = arguments() + 1;
  return arguments();
}

cell* last_pushed() { return top() == bottom() ? bottom() : top() - 1; }

// ---- Pushes ---------------------------------------------------------------------------------

void detail::call_overflow() { overflow(5); }
void detail::argument_overflow() { overflow(4); }

// AddressSanitizer cannot clean up after an exception thrown from deeper than 64 MB of machine
// stack, which blocks nested without frames reach under it long before the argument stack is
// full: the sanitized program stops them at 48 MB.
void detail::sanitized_stack_check() {
  const char here = 0;
  const platform::stack_bounds& bounds = platform::runtime_stack();
  const auto depth = reinterpret_cast<uintptr_t>(bounds.high) - reinterpret_cast<uintptr_t>(&here);
  if (platform::on_runtime_thread() && depth > (size_t{48} << 20)) [[unlikely]]
    overflow(4);
}

call_frame* push_call_frame(const cell& name, node_id function_context) {
  call_frame* frame = push_frame(name, kind::call << frame_flag::kind_shift);
  if (function_context) {
    frame->function_context = function_context;
    frame->saved_values = context::cell_of(function_context)->payload2;
  }
  return frame;
}

call_frame* push_try_frame(const cell& name) { return push_frame(name, kind::try_ << frame_flag::kind_shift); }

call_frame* push_try_all_frame(const cell& name) { return push_frame(name, kind::try_all << frame_flag::kind_shift); }

call_frame* push_catch_frame(const cell& name, const cell* filter) {
  call_frame* frame = push_frame(name, kind::catch_ << frame_flag::kind_shift);
  if (filter) frame->function_context = index_of(filter) + 1;
  return frame;
}

call_frame* push_loop_frame(const cell& name) { return push_frame(name, kind::loop << frame_flag::kind_shift); }

// ---- Pops -----------------------------------------------------------------------------------

void pop_call_frame() {
  restore_context(call_top()[-1]);
  pop_frame();
}

// ---- Flags and queries ----------------------------------------------------------------------

void set_call_top(call_frame* frame) { call_top() = frame; }

void set_interpreted_flag() { call_top()[-1].header |= frame_flag::interpreted; }

bool eval_p(const call_frame* frame, bool one_frame) {
  const call_frame* from = frame ? frame : call_top();
  for (const call_frame* f = from; f-- > call_bottom();) {
    if (f->interpreted_p()) return true;
    if (one_frame) return false;
  }
  return false;
}

cell caller_word() {
  call_frame* from = call_top();
  // A folded operator stands where its frame would: below every frame pushed since it folded.
  const call_frame* folded_at = folded().name ? call_bottom() + folded().frames : call_bottom();
  if (throw_call_top()) {
    from = call_bottom() + std::min(throw_call_top(), frame_count());
    throw_call_top() = 0;
    folded_at = call_bottom();
  }
  for (const call_frame* frame = from; frame-- > call_bottom();) {
    if (frame < folded_at) return name_word(word::symbol_of(*folded().name), folded().name->payload1);
    if (!skipped_p(frame->symbol)) return name_word(frame->symbol, frame->name_context);
  }
  if (!word::ready_p()) return none_cell;
  cell not_found;
  word::make_at(not_found, symbol::make("<not-found>"));
  return not_found;
}

void collect_calls(cell& block) {
  if (frame_count() < 2) return;
  for (uint32_t i = frame_count() - 1; i > 0; --i) {
    const call_frame& frame = call_bottom()[i];
    if (skipped_p(frame.symbol)) continue;
    node_id context = frame.kind() == kind::call && frame.function_context ? frame.function_context : context::global();
    cell name = name_word(frame.symbol, context);
    cell index = scalar::integer(static_cast<int32_t>(frame.saved_arguments()));
    *alloc_block_tail(block) = name;
    *alloc_block_tail(block) = index;
  }
}

void trace_words(int32_t level, cell& block, uint32_t recorded_top) {
  each_traced(level, recorded_top, [&](const cell& word) { *alloc_block_tail(block) = word; });
}

int32_t form_trace(int32_t level, uint32_t recorded_top, cell& string, int32_t limit) {
  uint32_t start = text::length(string);
  each_traced(level, recorded_top, [&](const cell& word) {
    cell copy = word;
    actions::form(&copy, &string, nullptr, limit);
    text::append_char(string, ' ');
  });
  return limit - static_cast<int32_t>(text::length(string) - start);
}

// ---- Positions ------------------------------------------------------------------------------

position here() { return position{frame_count(), index_of(arguments()), index_of(top())}; }

void restore(const position& at) {
  while (frame_count() > at.frames) {
    --call_top();
    restore_context(*call_top());
  }
  arguments() = bottom() + at.arguments;
  top() = bottom() + at.top;
}

// ---- Non-local exits ------------------------------------------------------------------------

// The names of the calls an error was raised in, taken before unwinding removes them. An error
// met while taking them leaves the position as it is.
void record_raised_stack() {
  static bool recording = false;
  if (recording || last_fired().value.type() != TYPE_ERROR) return;
  recording = true;
  const fired_error raised = last_fired();
  try {
    error::record_stack(raised.value);
  } catch (const system_throw_signal&) {
  }
  last_fired() = raised;
  recording = false;
}

void throw_error() {
  if (call_top() == call_bottom()) {
    build_fired_value();
    system_throw(code::error);
  }
  if (last_fired().where.type() == TYPE_NONE) last_fired().where = caller_word();
  if (last_fired().stack.type() != TYPE_BLOCK)
    last_fired().stack = scalar::integer(static_cast<int32_t>(frame_count()));
  build_fired_value();
  record_raised_stack();
  for (const call_frame* frame = call_top(); frame-- > call_bottom();) {
    uint32_t k = frame->kind();
    if (k == kind::try_ || k == kind::try_all) system_throw(code::error);
  }
  report_uncaught();
}

void aim_exit(uint32_t code, const call_frame* target, const cell& value) { set_pending(code, target, value, none_cell); }

const call_frame* break_target() {
  for (const call_frame* frame = call_top(); frame-- > call_bottom();) {
    if (frame->kind() == kind::try_all) break;
    if (frame->kind() == kind::loop) return frame;
  }
  return nullptr;
}

const call_frame* return_target(const call_frame* from) {
  for (const call_frame* frame = from; frame-- > call_bottom();) {
    if (frame->kind() == kind::try_all) break;
    if (frame->body_p()) return frame;
  }
  return nullptr;
}

void throw_break(bool with_value, bool continue_, const cell* value) {
  const call_frame* frame = break_target();
  if (!frame) fire(continue_ ? error_id::throw_continue_ : error_id::throw_break_);
  bool result = with_value && !continue_ && value;
  set_pending(continue_ ? code::continue_ : code::break_, frame, result ? *value : unset_cell, none_cell);
}

void throw_return(const cell* value) {
  const call_frame* frame = return_target(call_top() == call_bottom() ? call_top() : call_top() - 1);
  if (!frame) fire(error_id::throw_return_);
  set_pending(value ? code::return_ : code::exit, frame, value ? *value : unset_cell, none_cell);
}

void throw_value(const cell& value, const cell* name) {
  cell thrown = value;  // the value may sit where the error is built
  uint32_t below = frame_count() ? frame_count() - 1 : 0;
  if (!throw_call_top()) throw_call_top() = below;
  for (const call_frame* frame = call_bottom() + below; frame-- > call_bottom();) {
    if (frame->kind() == kind::try_all) break;
    if (frame->kind() != kind::catch_ || !filter_accepts(*frame, name)) continue;
    set_pending(code::throw_, frame, thrown, name ? *name : none_cell);
    return;
  }
  fire(error_id::throw_throw_, thrown);
}

uint32_t take_exit(uint32_t index) {
  if (!pending().code || pending().target != index) return 0;
  uint32_t taken = pending().code;
  pending().code = 0;
  // The recorded position belongs to this throw; a later error must not name its frames.
  if (taken == code::throw_) throw_call_top() = 0;
  return taken;
}

void raise_pending() {
  if (pending().code) system_throw(pending().code);
}

}  // namespace tav::stack
