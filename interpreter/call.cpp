// Function calls: argument lists built from specs and cached with the callable, argument
// fetching from code, refinements by path or by apply's forms, and the calls of natives,
// actions, functions and routines; the places where C++ code calls functions back.
#include <cstring>
#include <new>

#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/port.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/call.hpp"
#include "interpreter/decoded.hpp"
#include "interpreter/frame_layout.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/library_steps.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/transcode.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav::interpreter {

namespace {


// ---- Argument lists -------------------------------------------------------------------------
//
// The list holds, in spec order, a typeset! per argument (its mode in header bits 20-21), a
// refinement! per refinement (payload 3: for natives and actions its number from 1, for
// functions and routines its place in the frame), then an integer! with the locals count
// (functions, routines) or the refinement count (natives, actions) when above 0. The cell that
// caches the list also keeps a summary of it in payload 3, so that the common call reads no more
// than its argument typesets, and in payload 1 the frame cells after the mandatory arguments when
// no refinement is given: bit i set for a false (a refinement), clear for a none (its argument).

constexpr uint32_t parameter_limit = 64;

using detail::mode_of;

inline bool native_like_p(uint8_t type) { return type == TYPE_NATIVE || type == TYPE_ACTION; }

cell* cached_list_cell(const cell& callable) {
  if (native_like_p(callable.type())) return buffer_of(native::more_of(callable))->cells() + native::more_arguments;
  return function::more_cell(callable, function::more_arguments);
}

bool local_refinement_p(const cell& value) {
  return value.type() == TYPE_REFINEMENT && symbol::same_p(word::symbol_of(value), word::symbol_of(words::local));
}

bool return_word_p(const cell& value) { return symbol::same_p(word::symbol_of(value), symbols::return_); }

inline uint32_t list_length(const cell& list) { return detail::cells_in(series::buffer(list)); }

// The typeset of an argument: from its type block when a non-empty one follows, else every
// datatype but unset!.
void append_typeset(cell& list, node_id spec, uint32_t i, uint32_t argument_mode) {
  series_buffer* buffer = buffer_of(spec);
  const cell next = i + 1 < buffer->count() ? buffer->cells()[i + 1] : none_cell;
  bool typed = next.type() == TYPE_BLOCK && series::position_of(next) < series::buffer(next)->count();
  cell* added = typed ? typeset::from_block(list, next) : typeset::make_default(list);
  added->header |= argument_mode << mode::shift;
}

// ---- Errors ---------------------------------------------------------------------------------

// The word at `position` among its spec's words, get-words, lit-words and refinements (the
// order of the callable's context), as a word!.
cell argument_word(const cell& callable, uint32_t position) {
  series_buffer* spec = buffer_of(native::spec_of(callable));
  uint32_t seen = 0;
  for (uint32_t i = 0; i < spec->count(); ++i) {
    cell value = spec->cells()[i];
    uint8_t type = value.type();
    if (type != TYPE_WORD && type != TYPE_GET_WORD && type != TYPE_LIT_WORD && type != TYPE_REFINEMENT) continue;
    if (seen++ == position) {
      set_type(value, TYPE_WORD);
      return value;
    }
  }
  return none_cell;
}

[[gnu::cold, noreturn]] void no_arg(const cell& name, const cell& callable, uint32_t position) {
  fire(error_id::script_no_arg, name, argument_word(callable, position));
}

[[gnu::cold, noreturn]] void expect_arg(const cell& name, const cell& callable, uint32_t position, uint8_t type) {
  cell datatype;
  datatype::make_at(datatype, type);
  fire(error_id::script_expect_arg, name, datatype, argument_word(callable, position));
}

inline void check_type(const cell& typeset, const cell& value, const cell& name, const cell& callable,
                       uint32_t position) {
  if (!detail::admits(typeset, value.type())) [[unlikely]]
    expect_arg(name, callable, position, value.type());
}

// ---- Frames ---------------------------------------------------------------------------------

// Restores the function context's values reference however the body ends.
struct values_guard {
  node_id context;
  uint32_t saved;
  explicit values_guard(node_id function_context) : context(function_context) {
    cell& record = *context::cell_of(context);
    saved = context::values_reference(record);
    context::set_values_reference(record, stack::index_of(stack::arguments()) + 1);
  }
  ~values_guard() { context::set_values_reference(*context::cell_of(context), saved); }
};

struct tracing_guard {
  bool active;
  bool saved = trace_switch().on;
  explicit tracing_guard(bool restore) : active(restore) {}
  ~tracing_guard() {
    if (active) trace_switch().on = saved;
  }
};

// ---- Fetching -------------------------------------------------------------------------------

// What a function's frame holds after its mandatory arguments when no refinement is given: false
// for each refinement and none for each of its arguments.
[[gnu::always_inline]] inline void push_refinements_off(const cell& list) {
  const frame_layout layout = layout_of(list);
  if (layout.summarized() && stack::top() + layout.optional < stack::end()) [[likely]] {
    start_optional(layout, stack::top() - layout.mandatory);
    stack::top() += layout.optional;
    return;
  }
  const cell* entries = series::cells_of(list);
  const uint32_t length = list_length(list);
  for (uint32_t i = layout.mandatory; i < length; ++i) {
    const cell& entry = entries[i];
    if (entry.type() == TYPE_REFINEMENT)
      detail::push(cell{TYPE_LOGIC, 0, 0, 0});
    else if (refinement_argument_p(entry))
      detail::push(none_cell);
  }
}

// The locals of a frame, pushed.
inline void push_locals(const frame_layout& layout) {
  if (stack::top() + layout.locals < stack::end()) [[likely]] {
    start_locals(layout, stack::top());
    stack::top() += layout.locals;
    return;
  }
  detail::push(cell{TYPE_LOGIC, 0, 0, 0});
  for (uint32_t i = 1; i < layout.locals; ++i) detail::push(none_cell);
}

// A native's or action's parameters before its refinements are fetched: no check, every
// refinement off.
inline void clear_parameters(int32_t* parameters, uint32_t count) {
  // The common counts are covered by one fixed-size store, which needs no call of memset.
  constexpr uint32_t fixed = 16;
  static_assert(fixed + 1 <= parameter_limit);
  parameters[0] = 0;
  std::fill_n(parameters + 1, fixed, -1);
  for (uint32_t i = fixed + 1; i <= count; ++i) parameters[i] = -1;
}

// One evaluated argument, pushed: untraced, through the path of call_from_code's arguments.
[[gnu::always_inline]] inline uint32_t argument_expression(const code& source, uint32_t index, uint32_t flags) {
  if (trace_switch().on) [[unlikely]]
    return do_expression(source, index, flags);
  return detail::evaluate_argument(source, index, (flags & flag::no_infix) != 0);
}

// The cell just pushed is taken off again.
inline void drop_pushed() { --stack::top(); }

struct fetch {
  const cell& callable;
  const code* source;
  const call_options& options;
  const cell& name;
  int32_t* parameters;  // natives and actions: [0] the check flag, then one per refinement
  bool function_like;
};

// One argument from the code, pushed, by its mode; answers the index after what it consumed.
uint32_t fetch_one(const fetch& f, uint32_t index, uint32_t argument_mode, uint32_t position) {
  if (!f.source || detail::at_end_p(*f.source, index)) {
    // apply's forms may give fewer arguments than its spec has.
    if (f.options.mode == apply_mode::in_code) no_arg(f.name, f.callable, position);
    none::push();
    return index;
  }
  const code& source = *f.source;
  if (f.options.literal) [[unlikely]] {
    stack::push_copy(detail::cell_at(source, index));
    return index + 1;
  }
  if (argument_mode == mode::evaluated) {
    uint32_t flags = flag::push | (f.options.infix ? flag::no_infix : 0);
    if (!(f.options.mode & apply_mode::safer)) return argument_expression(source, index, flags);
    code one = source;
    one.end = std::min(source.end, index + 1);
    return do_expression(one, index, flags);
  }
  const cell value = detail::cell_at(source, index);
  if (detail::traced_p(&source)) [[unlikely]]
    detail::trace(event::fetch, &source, index, &value);
  if (argument_mode == mode::get_word) {
    stack::push_copy(value);
  } else {
    switch (value.type()) {
      case TYPE_PAREN:
        stack::push_frame(words::anon, (stack::kind::native << stack::frame_flag::kind_shift) |
                                           (source.system ? 0 : stack::frame_flag::interpreted));
        do_block(value, true);
        stack::pop_frame();
        break;
      case TYPE_GET_WORD: stack::push_copy(*context::get(value)); break;
      case TYPE_GET_PATH: return do_path(&source, index + 1, value, false, true, true);
      default: stack::push_copy(value); break;
    }
  }
  if (detail::traced_p(&source)) [[unlikely]]
    detail::trace(event::push, &source, index, stack::last_pushed());
  return index + 1;
}

// The common call: mandatory arguments evaluated one after another, no refinement given.
uint32_t fetch_plain(const fetch& f, const cell& list, uint32_t index) {
  const uint32_t summary_bits = function::list_summary(list);
  const uint32_t mandatory = summary_bits & summary::mandatory_mask;
  const uint32_t flags = flag::push | (f.options.infix ? flag::no_infix : 0);
  uint32_t k = 0;
  if (f.options.infix && mandatory > 0) {
    check_type(series::cells_of(list)[0], *stack::arguments(), f.name, f.callable, 0);
    k = 1;
  }
  for (; k < mandatory; ++k) {
    if (!f.source || detail::at_end_p(*f.source, index)) [[unlikely]]
      no_arg(f.name, f.callable, k);
    index = argument_expression(*f.source, index, flags);
    if (stack::pending().code) [[unlikely]] return index;
    check_type(series::cells_of(list)[k], stack::top()[-1], f.name, f.callable, k);
  }
  if ((summary_bits & summary::refinements) && f.function_like) push_refinements_off(list);
  return index;
}

// Position of a list entry among the callable's context words (for error messages).
uint32_t position_of(const cell& list, uint32_t entry) {
  uint32_t position = 0;
  const cell* entries = series::cells_of(list);
  for (uint32_t i = 0; i < entry; ++i) {
    const cell& c = entries[i];
    if (c.type() == TYPE_REFINEMENT || refinement_argument_p(c)) ++position;
  }
  return position;
}

// The second pass: refinements named by a path's elements, or given in the code in apply's
// sequential form, with their arguments.
uint32_t fetch_refinements(const fetch& f, const cell& list, uint32_t index, uint32_t& counter, bool has_refinements,
                           uint32_t element_index) {
  const call_options& o = f.options;
  const bool sequential = !o.path;
  for (;;) {
    cell element;
    if (sequential) {
      if (!f.source || detail::at_end_p(*f.source, index)) break;
      element = detail::cell_at(*f.source, index);
    } else {
      series_buffer* path = series::buffer(*o.path);
      if (element_index >= path->count()) break;
      element = path->cells()[element_index++];
    }
    uint8_t type = element.type();
    bool refinement_p = type == TYPE_GET_WORD || (sequential ? type == TYPE_REFINEMENT : type == TYPE_WORD);
    if (!refinement_p) {
      if (!has_refinements && o.mode != apply_mode::in_code) break;
      fire(error_id::script_bad_refine, element);
    }

    bool on = true;
    if (sequential) {
      ++index;
      if (detail::at_end_p(*f.source, index)) {
        on = false;
      } else {
        index = do_expression(*f.source, index, flag::push);
        if (stack::pending().code) [[unlikely]] return index;
        on = logic::cell_true_p(stack::top()[-1], true, element);
        stack::pop_cells(1);
      }
    } else if (type == TYPE_GET_WORD) {
      on = !logic::false_p(*context::get(element));
    }

    int32_t found = detail::find_refinement(list, element);
    if (found < 0) fire(error_id::script_no_refine, f.name, element);
    const auto at = static_cast<uint32_t>(found);
    const cell entry = series::cells_of(list)[at];
    const cell& source_value = o.path ? *o.path : element;
    if (f.function_like) {
      cell& state = stack::arguments()[refinement_cell(entry)];
      if (state.type() != TYPE_LOGIC || logic::get(state)) fire(error_id::script_dup_refine, source_value);
      state = logic::value_of(on);
    } else if (on) {
      int32_t& slot = f.parameters[word::slot_of(entry)];
      if (slot != -1) fire(error_id::script_dup_refine, source_value);
      slot = static_cast<int32_t>(counter);
    }

    uint32_t position = position_of(list, at) + 1;
    // The list's buffer stays where it is while these are held (the collector pins it).
    const cell* entries = series::cells_of(list);
    const uint32_t length = list_length(list);
    for (uint32_t k = at + 1; k < length; ++k, ++position) {
      const cell typeset = entries[k];
      if (!refinement_argument_p(typeset)) break;
      if ((o.mode & apply_mode::safer) && !on) {
        ++index;
        continue;
      }
      index = fetch_one(f, index, mode_of(typeset), position);
      if (stack::pending().code) [[unlikely]] return index;
      if (!on) {
        drop_pushed();
        continue;
      }
      check_type(typeset, stack::top()[-1], f.name, f.callable, position);
      ++counter;
      if (f.function_like) {
        stack::arguments()[refinement_argument_cell(entry, k - at)] = stack::top()[-1];
        drop_pushed();
      }
    }
  }
  return index;
}

// Every form of argument fetching: the arguments go on the stack in the order the callee reads
// them, refinement positions into `parameters` for natives and actions.
uint32_t fetch_general(const fetch& f, const cell& list, uint32_t index) {
  const call_options& o = f.options;
  bool active = true, has_refinements = false;
  uint32_t counter = 0, position = 0;
  for (uint32_t k = 0; k < list_length(list); ++k) {
    const cell entry = series::cells_of(list)[k];
    if (entry.type() == TYPE_TYPESET) {
      uint32_t argument_mode = mode_of(entry);
      if (argument_mode == mode::returns) continue;
      if (active) {
        bool end = !f.source || detail::at_end_p(*f.source, index);
        if (end && o.mode != apply_mode::in_code) {
          none::push();
        } else if (end && argument_mode == mode::lit_word && typeset::has_type(entry, TYPE_UNSET)) {
          unset::push();
        } else if (!(o.infix && counter == 0)) {
          index = fetch_one(f, index, argument_mode, position);
          if (stack::pending().code) [[unlikely]] return index;
        }
        check_type(entry, stack::top()[-1], f.name, f.callable, position);
        ++counter;
      } else {
        if (f.function_like) none::push();
        if (o.mode == apply_mode::all && !o.path) {
          index = fetch_one(f, index, argument_mode, position);
          if (stack::pending().code) [[unlikely]] return index;
          stack::pop_cells(1);
        }
      }
      ++position;
    } else if (entry.type() == TYPE_REFINEMENT) {
      has_refinements = true;
      ++position;
      if (o.mode != apply_mode::in_code && !o.path) {
        bool end = !f.source || detail::at_end_p(*f.source, index);
        if (end || (o.mode & apply_mode::sequential)) {
          if (f.function_like) logic::push(false);
          active = false;
        } else {
          index = do_expression(*f.source, index, flag::push);
          if (stack::pending().code) [[unlikely]] return index;
          const cell state = stack::top()[-1];
          if (state.type() != TYPE_LOGIC) expect_arg(f.name, f.callable, position - 1, state.type());
          active = logic::get(state);
          if (!f.function_like) {
            if (active) f.parameters[word::slot_of(entry)] = static_cast<int32_t>(counter);
            stack::pop_cells(1);
          }
        }
      } else {
        if (f.function_like) logic::push(false);
        active = false;
      }
    }
  }
  if (o.path || (o.mode & apply_mode::sequential)) index = fetch_refinements(f, list, index, counter, has_refinements, o.path_index);
  return index;
}

// ---- Calling --------------------------------------------------------------------------------

[[gnu::cold, noreturn]] void not_done() { fire(error_id::internal_not_done); }

// A native or action whose C++ containers cannot get memory raises internal/no-memory like any
// other failure of the call, instead of letting std::bad_alloc end the process.
[[gnu::cold, noreturn]] void native_out_of_memory() { fire(error_id::internal_no_memory); }

void call_native(const cell& callable, const int32_t* parameters) {
  const decoded::code_change_scope changing;
  uint32_t index = native::index_of(callable);
  try {
    if (callable.type() == TYPE_NATIVE) {
      if (index < 1 || index > natives::table_slots || !natives::table::at(index)) not_done();
      natives::table::at(index)(parameters);
      return;
    }
    if (index < 1 || index > action_count || !actions::action_entries[index - 1]) not_done();
    actions::action_entries[index - 1](parameters + 1);
  } catch (const std::bad_alloc&) {
    native_out_of_memory();
  }
}

// The values of a frame made from C++: the given arguments for the mandatory ones (none for
// those not given), false for each refinement and none for its arguments, then the locals.
void push_frame_values(const cell& function, const cell* arguments, uint32_t count) {
  const cell list = build_arguments(function);
  uint32_t given = 0;
  bool mandatory = true;
  for (uint32_t i = 0; i < list_length(list); ++i) {
    const cell entry = series::cells_of(list)[i];
    if (entry.type() == TYPE_REFINEMENT) {
      mandatory = false;
      logic::push(false);
    } else if (refinement_argument_p(entry)) {
      stack::push_copy(mandatory && given < count ? arguments[given++] : none_cell);
    }
  }
  push_locals(layout_of(list));
}

// A function's body walked with the context's values on the frame, a return or exit aimed at the
// frame taken here.
[[gnu::always_inline]] inline void walk_body(const cell& function, const cell& body,
                                             uint32_t resume = decoded::from_start) {
  values_guard values(function::context_of(function));
  stack::call_frame* frame = stack::call_top() - 1;
  frame->header |= stack::frame_flag::body;
  if (resume == decoded::from_start) [[likely]]
    detail::catch_exits([&] { do_framed_body(body, true); });
  else
    detail::catch_exits([&] { do_framed_body_from(body, resume, true); });
  frame->header &= ~stack::frame_flag::body;
  if (stack::pending().code && stack::take_exit(stack::frame_index(frame))) [[unlikely]]
    detail::set_result(stack::pending().value);
}

// An interpreted function without trace attributes that stops its own exits, called untraced: its
// body evaluated with the context's values on the frame, a return or exit aimed at the frame
// taken here. Anything else goes through call_function.
[[gnu::always_inline]] inline void run_function(const cell& function, const cell& name) {
  series_buffer* record = buffer_of(function::more_of(function));
  cell* more = record->cells();
  const cell& code_cell = more[function::more_code];
  const cell body = code_cell.type() == TYPE_BLOCK ? code_cell : more[function::more_body];
  if ((function.header & (function::flag_trace | function::flag_no_trace | function::flag_passes_exits)) ||
      body.type() != TYPE_BLOCK) [[unlikely]] {
    call_function(function, name, 0);
    return;
  }
  if (record->flags & series_flag::library_step) [[unlikely]]
    if (library_steps::run(function)) return;
  if (decoded::usable() && !(record->flags & series_flag::walked)) [[likely]] {
    cell result;
    uint32_t resume;
    switch (decoded::run(function, stack::arguments(), result, resume)) {
      case decoded::outcome::done: detail::set_result(result); return;
      case decoded::outcome::no_form: break;
      case decoded::outcome::dropped: {
        const decoded::walking_scope walking;
        walk_body(function, body, resume);
        return;
      }
    }
  }
  walk_body(function, body);
}

// A function or routine whose arguments are on the frame: its locals, then its body.
[[gnu::always_inline]] inline void run_with_locals(const cell& callable, const cell& name, const frame_layout& layout) {
  push_locals(layout);
  if (callable.type() == TYPE_FUNCTION)
    run_function(callable, name);
  else
    call_routine(callable, name);
}

// ---- Callbacks ------------------------------------------------------------------------------

// The kinds of callbacks, each with its bit in system/state/callbacks/bits: tracing stays on in
// a callback only when its bit is set there.
namespace callback {
inline constexpr uint32_t lexer = 1, parse = 2, sort = 4, change = 8, deep = 16;
}

// Whether a function called back from C++ may run from its decoded form, as a call from a form
// does, without a frame: one untraced, that does not pass exits on, nor a library step's, whose
// frame holds the cells a callback that reads them back copies.
bool quick_callback_p(const cell& function, uint32_t count, bool written_back) {
  if (trace_switch().on || !decoded::usable() || (function.header & (function::flag_trace | function::flag_no_trace |
                                                           function::flag_passes_exits)))
    return false;
  series_buffer* record = buffer_of(function::more_of(function));
  if (record->flags & (series_flag::library_step | series_flag::walked)) return false;
  if (!written_back) return true;
  const cell list = record->cells()[function::more_arguments];
  if (list.type() != TYPE_BLOCK) return false;
  const uint32_t summary_bits = function::list_summary(list);
  return count <= (summary_bits & summary::mandatory_mask);
}

// A function called back from C++ run from its decoded form: true, with its answer, when it ran so.
// With `written_back` the frame's cells after the first are copied back into `arguments`, as the
// walk's call does.
[[gnu::always_inline]] inline bool called_back_quickly(const cell& callable, cell* arguments, uint32_t count,
                                                       bool written_back, cell& answer) {
  if (callable.type() != TYPE_FUNCTION || !quick_callback_p(callable, count, written_back)) return false;
  cell frame[decoded::frame_limit];
  if (decoded::run_called_back(callable, arguments, count, frame, answer) != decoded::outcome::done) return false;
  if (written_back)
    for (uint32_t i = 1; i < count; ++i) arguments[i] = frame[i];
  return true;
}

// A function or routine called back from C++ with these values, walked: its result is answered;
// with `written_back` the frame's first `count` cells are copied back into `arguments` first (a
// callback may move the input it was given).
[[gnu::noinline]] cell walk_call_back(const cell& callable_value, const cell& name_value, cell* arguments,
                                      uint32_t count, uint32_t kind, bool written_back) {
  const cell callable = callable_value, name = name_value;
  // The walk of the callback may set words a form relies on.
  decoded::words_may_change();
  // Each native checks the callback it is given; anything else reaching here is still refused.
  if (callable.type() != TYPE_FUNCTION && callable.type() != TYPE_ROUTINE) [[unlikely]]
    fire(error_id::script_invalid_arg, callable);
  cell* saved = stack::top();
  stack::push_copy(callable);
  if (callable.type() == TYPE_ROUTINE) {
    stack::push_native_frame(name);
    for (uint32_t i = 0; i < count; ++i) stack::push_copy(arguments[i]);
    call_routine(callable, name);
  } else {
    stack::push_frame(name, stack::kind::call << stack::frame_flag::kind_shift);
    push_frame_values(callable, arguments, count);
    call_function(callable, name, kind);
  }
  if (written_back)
    for (uint32_t i = 1; i < count; ++i) arguments[i] = stack::arguments()[i];
  const cell answer = *stack::arguments();
  stack::pop_frame();
  stack::top() = saved;
  stack::raise_pending();
  return answer;
}

// A function or routine called back from C++ with these values, from its decoded form when it
// can, else walked.
cell call_back(const cell& callable, const cell& name, cell* arguments, uint32_t count, uint32_t kind,
               bool written_back) {
  // The C++ code calling back may have changed code since it was called.
  decoded::code_may_change();
  cell answer;
  if (called_back_quickly(callable, arguments, count, written_back, answer)) return answer;
  return walk_call_back(callable, name, arguments, count, kind, written_back);
}

void evaluate_object_spec(const cell& block) {
  cell* saved = stack::top();
  do_block(block, false);
  stack::top() = saved;
  stack::raise_pending();
}

void call_handler(const cell& function, const cell& name, const cell* arguments, uint32_t count, int32_t) {
  cell values[8];
  count = std::min<uint32_t>(count, 8);
  for (uint32_t i = 0; i < count; ++i) values[i] = arguments[i];
  bool deep = word::symbol_of(name) == word::symbol_of(words::on_deep_change);
  call_back(function, name, values, count, deep ? callback::deep : callback::change, false);
}

cell call_actor(const cell& function, const cell& name, cell* arguments, uint32_t count) {
  return call_back(function, name, arguments, count, 0, false);
}

// A sort by a function changes no block between two calls of it (a block's sort orders record
// numbers and leaves the block whole until the end, and the other series it sorts hold no code),
// so its calls do not tell the decoded forms that code may have changed.
cell call_comparator(const cell& function, const cell& first, const cell& second) {
  cell answer;
  // Its calls after the first run with fewer checks while nothing moves between them.
  const decoded::outcome again =
      trace_switch().on ? decoded::outcome::no_form : decoded::run_called_back_again(function, first, second, answer);
  if (again == decoded::outcome::done) return answer;
  cell arguments[2] = {first, second};
  if (again == decoded::outcome::no_form && called_back_quickly(function, arguments, 2, false, answer)) return answer;
  return walk_call_back(function, words::compare_callback, arguments, 2, callback::sort, false);
}

cell call_lexer_callback(const cell& callback, cell (&arguments)[5]) {
  return call_back(callback, words::lexer_callback, arguments, 5, callback::lexer, true);
}

const cell* system_object = nullptr;

// The bits of system/state/callbacks/bits, 0 while that object is not built.
uint32_t bits_of_callbacks() {
  if (!system_object) return 0;
  cell value = *system_object;
  for (const char* field : {"state", "callbacks", "bits"}) {
    if (value.type() != TYPE_OBJECT) return 0;
    value = *object::select_word(value, *word::load(field));
  }
  return value.type() == TYPE_INTEGER ? static_cast<uint32_t>(integer::get(value)) : 0;
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------

void register_system_object(const cell* system) { system_object = system; }

cell call_parse_callback(const cell& callback, cell (&arguments)[5]) {
  return call_back(callback, words::parse_callback, arguments, 5, callback::parse, false);
}

namespace {

// The summary of the frame cells push_refinements_off pushes, read from the list's entries.
void note_refinements_off(cell& list, uint32_t mandatory) {
  const cell* entries = series::cells_of(list);
  const uint32_t length = list_length(list);
  uint32_t count = 0, falses = 0;
  for (uint32_t i = mandatory; i < length; ++i) {
    const cell& entry = entries[i];
    const bool refinement = entry.type() == TYPE_REFINEMENT;
    if (!refinement && !refinement_argument_p(entry)) continue;
    if (count == summary::off_limit) return;
    if (refinement) falses |= 1u << count;
    ++count;
  }
  function::set_list_extra(list, falses);
  function::set_list_summary(list, function::list_summary(list) | count << summary::off_shift);
}

}  // namespace

cell build_arguments(const cell& callable_value) {
  const cell callable = callable_value;
  {
    const cell cached = *cached_list_cell(callable);
    if (cached.type() == TYPE_BLOCK) return cached;
  }
  const bool native_like = native_like_p(callable.type());
  const node_id spec = native::spec_of(callable);
  cell list;
  block::make_at(list, static_cast<int32_t>(buffer_of(spec)->count()) + 1);
  uint32_t mandatory = 0, refinement_count = 0, locals = 0, place = 0;
  bool refined = false, plain = true, in_locals = false;
  for (uint32_t i = 0; i < buffer_of(spec)->count(); ++i) {
    cell value = buffer_of(spec)->cells()[i];
    switch (value.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
      case TYPE_LIT_WORD: {
        ++place;
        if (in_locals) {
          if (value.type() == TYPE_WORD) ++locals;
          break;
        }
        uint32_t argument_mode = value.type() == TYPE_WORD       ? mode::evaluated
                                 : value.type() == TYPE_GET_WORD ? mode::get_word
                                                                 : mode::lit_word;
        append_typeset(list, spec, i, argument_mode);
        if (!refined) {
          ++mandatory;
          if (argument_mode != mode::evaluated) plain = false;
        }
        break;
      }
      case TYPE_SET_WORD:
        if (!return_word_p(value)) fire(error_id::script_bad_func_def, value);
        if (in_locals) {
          in_locals = false;
          break;
        }
        append_typeset(list, spec, i, mode::returns);
        break;
      case TYPE_REFINEMENT:
        if (local_refinement_p(value)) {
          in_locals = true;
          locals = 1;
          ++place;
          break;
        }
        refined = true;
        word::set_binding(value, 0, native_like ? ++refinement_count : place);
        ++place;
        block::append_cell(list, value);
        break;
      default: break;
    }
  }
  uint32_t count = native_like ? refinement_count : locals;
  if (count > 0) block::append_cell(list, scalar::integer(static_cast<int32_t>(count)));
  if (mandatory > summary::mandatory_mask || refinement_count + 1 >= parameter_limit) plain = false;
  if (native_like && refinement_count + 1 >= parameter_limit) fire(error_id::script_bad_func_def, cell{TYPE_BLOCK, 0, spec, 0});
  function::set_list_summary(list, std::min(mandatory, summary::mandatory_mask) |
                                        (refined ? summary::refinements : 0) | (plain ? summary::plain : 0) |
                                        (count << summary::count_shift));
  if (refined && !native_like) note_refinements_off(list, mandatory);
  *cached_list_cell(callable) = list;
  if (callable.type() == TYPE_NATIVE) natives::note_arguments(native::index_of(callable), callable);
  return list;
}

namespace {

// Every call: traced, through apply's forms, with refinements or with a method's object.
uint32_t apply_general(const cell& callable_value, const code* source, uint32_t index, const call_options& options) {
  const cell callable = callable_value;
  const cell& name = detail::call_name(options.name);
  const bool traced = detail::traced_p(source);
  if (traced) [[unlikely]] {
    // An operator's left operand lies at the top, not yet counted: the callback's cells go above it.
    if (options.infix) ++stack::top();
    // The reference is what the code named the call by: the word, path or value before the
    // position, or the name an apply or a path gives.
    const cell reference = source && options.mode == apply_mode::in_code && index > 0 && index <= detail::cells_in(detail::buffer_of_code(*source))
                               ? detail::cell_at(*source, index - 1)
                           : options.name ? *options.name
                                          : callable;
    detail::trace(event::open, source, index, &reference, &name);
    if (options.infix) --stack::top();
  }
  cell* slot = options.infix ? nullptr : detail::push(callable);
  const uint8_t type = callable.type();
  const bool function_like = type == TYPE_FUNCTION || type == TYPE_ROUTINE;
  const uint32_t interpreted = source && source->system ? 0 : stack::frame_flag::interpreted;
  stack::push_frame(name, ((function_like && type == TYPE_FUNCTION ? stack::kind::call : stack::kind::native)
                           << stack::frame_flag::kind_shift) |
                              interpreted);
  // The left operand of an operator is its first argument already; building the list may use
  // the stack above it.
  if (options.infix) ++stack::top();
  const cell cached = detail::more_cell(callable, 1);
  const cell list = cached.type() == TYPE_BLOCK ? cached : build_arguments(callable);

  int32_t parameters[parameter_limit];
  const uint32_t count = function::list_summary(list) >> summary::count_shift;
  if (!function_like) {
    clear_parameters(parameters, count);
  }
  const fetch f{callable, source, options, name, parameters, function_like};
  if (options.mode == apply_mode::in_code && !options.literal && (function::list_summary(list) & summary::plain)) {
    index = fetch_plain(f, list, index);
    if (options.path && !stack::pending().code) {
      uint32_t counter = function::list_summary(list) & summary::mandatory_mask;
      index = fetch_refinements(f, list, index, counter, (function::list_summary(list) & summary::refinements) != 0,
                                options.path_index);
    }
  } else {
    index = fetch_general(f, list, index);
  }

  if (!stack::pending().code) [[likely]] {
    if (traced) [[unlikely]]
      detail::trace(event::call, options.mode != apply_mode::in_code ? nullptr : source, index, &callable, &name);
    if (!function_like) {
      call_native(callable, parameters);
    } else {
      push_locals(layout_of(list));
      if (type == TYPE_FUNCTION) {
        // A method called through its object takes the general path.
        const bool method = options.object && options.object->type() == TYPE_OBJECT && object::context_of(*options.object);
        if (method || trace_switch().on)
          call_function(callable, name, 0);
        else
          run_function(callable, name);
      } else {
        call_routine(callable, name);
      }
    }
  }

  options.push ? stack::pop_frame() : stack::pop_frame_last();
  if (traced) [[unlikely]]
    detail::trace(event::return_, source, index, stack::last_pushed(), &name);
  if (slot) {
    stack::top() = slot + 1;
    *slot = slot[1];
  }
  return index;
}

// The list entry of the refinement spelled with exactly this symbol; `length` when none is.
inline uint32_t refinement_entry(const cell* entries, uint32_t from, uint32_t length, uint32_t symbol) {
  for (uint32_t k = from; k < length; ++k)
    if (entries[k].type() == TYPE_REFINEMENT && word::symbol_of(entries[k]) == symbol) return k;
  return length;
}

// Turns the refinement at `place` on (its frame cell, or its parameter with the count of
// arguments before its own); false when it is on already.
inline bool take_refinement(bool function_like, int32_t* parameters, uint32_t place, uint32_t counter) {
  if (function_like) {
    cell& state = stack::arguments()[place];
    if (state.type() != TYPE_LOGIC || logic::get(state)) return false;
    state = logic::value_of(true);
    return true;
  }
  int32_t& slot = parameters[place];
  if (slot != -1) return false;
  slot = static_cast<int32_t>(counter);
  return true;
}

// What a callable called by a path takes from the code: its mandatory arguments as
// call_from_code takes them, then the refinements the path names with their arguments. A word
// spelled as one of the list's refinements is taken here; the first element that is anything
// else (a get-word, another spelling, an unknown or repeated refinement) hands the rest of the
// path to fetch_refinements, which gives the results and errors of every other form. An exit
// left pending ends the fetching.
[[gnu::always_inline]] inline uint32_t path_arguments(const cell& callable, const code& source, uint32_t index,
                                                      const cell& path_cell, uint32_t path_index, bool push,
                                                      const cell& list, const cell& name, int32_t* parameters,
                                                      bool function_like) {
  const uint32_t mandatory = function::list_summary(list) & summary::mandatory_mask;
  // The list's buffer stays where it is while these are held (the collector pins it).
  const cell* entries = series::cells_of(list);
  const uint32_t length = list_length(list);
  for (uint32_t k = 0; k < mandatory; ++k) {
    const uint32_t next = detail::evaluate_argument(source, index, false);
    if (next == detail::no_argument) [[unlikely]]
      no_arg(name, callable, k);
    index = next;
    if (stack::pending().code) [[unlikely]] return index;
    check_type(entries[k], stack::top()[-1], name, callable, k);
  }
  if (function_like && (function::list_summary(list) & summary::refinements)) push_refinements_off(list);
  for (uint32_t i = path_index, counter = mandatory;; ++i) {
    series_buffer* path = series::buffer(path_cell);
    if (i >= detail::cells_in(path)) return index;
    const cell& element = path->cells()[i];
    const uint32_t at =
        element.type() == TYPE_WORD ? refinement_entry(entries, mandatory, length, word::symbol_of(element)) : length;
    if (at == length || !take_refinement(function_like, parameters, refinement_cell(entries[at]), counter)) [[unlikely]] {
      const call_options options = detail::path_options(path_cell, path_index, name, push);
      const fetch f{callable, &source, options, name, parameters, function_like};
      return fetch_refinements(f, list, index, counter, true, i);
    }
    for (uint32_t k = at + 1; k < length; ++k) {
      const cell& typeset = entries[k];
      if (!refinement_argument_p(typeset)) break;
      const uint32_t argument_mode = mode_of(typeset);
      if (argument_mode == mode::evaluated) [[likely]] {
        const uint32_t next = detail::evaluate_argument(source, index, false);
        if (next == detail::no_argument) [[unlikely]]
          no_arg(name, callable, position_of(list, k));
        index = next;
      } else {
        const call_options options = detail::path_options(path_cell, path_index, name, push);
        const fetch f{callable, &source, options, name, parameters, function_like};
        index = fetch_one(f, index, argument_mode, position_of(list, k));
      }
      if (stack::pending().code) [[unlikely]] return index;
      if (!detail::admits(typeset, stack::top()[-1].type())) [[unlikely]]
        expect_arg(name, callable, position_of(list, k), stack::top()[-1].type());
      ++counter;
      if (function_like) {
        stack::arguments()[refinement_argument_cell(entries[at], k - at)] = stack::top()[-1];
        drop_pushed();
      }
    }
  }
}

}  // namespace

// A call by a path written in code, without apply's forms or a method's object.
uint32_t detail::call_by_path(const cell& callable_value, const code& source, uint32_t index, const cell& path,
                              uint32_t path_index, const cell& name, bool push) {
  const cell callable = callable_value;
  const cell list = detail::more_cell(callable, 1);
  if (trace_switch().on || list.type() != TYPE_BLOCK || !(function::list_summary(list) & summary::plain)) [[unlikely]]
    return apply_general(callable, &source, index, detail::path_options(path, path_index, name, push));
  cell* slot = detail::push(callable);
  const uint8_t type = callable.type();
  const bool function_like = type == TYPE_FUNCTION || type == TYPE_ROUTINE;
  const uint32_t kind = type == TYPE_FUNCTION ? stack::kind::call : stack::kind::native;
  stack::push_frame(name, (kind << stack::frame_flag::kind_shift) | (source.system ? 0 : stack::frame_flag::interpreted));
  const uint32_t count = function::list_summary(list) >> summary::count_shift;
  int32_t parameters[parameter_limit];
  if (!function_like) {
    clear_parameters(parameters, count);
  }
  index = path_arguments(callable, source, index, path, path_index, push, list, name, parameters, function_like);
  if (!stack::pending().code) [[likely]] {
    if (!function_like) {
      call_native(callable, parameters);
    } else {
      run_with_locals(callable, name, layout_of(list));
    }
  }
  push ? stack::pop_frame() : stack::pop_frame_last();
  stack::top() = slot + 1;
  *slot = slot[1];
  return index;
}

uint32_t apply_block(const cell& callable, const code* source, uint32_t index, const call_options& options) {
  if (source && options.mode == apply_mode::in_code && !options.object && !options.literal) {
    if (!options.path)
      return detail::call_from_code(callable, *source, index, options.push, detail::call_name(options.name),
                                    options.infix);
    if (!options.infix)
      return detail::call_by_path(callable, *source, index, *options.path, options.path_index,
                                  detail::call_name(options.name), options.push);
  }
  return apply_general(callable, source, index, options);
}

namespace {
inline bool code_p(const cell& value) {
  return value.type() == TYPE_BLOCK || value.type() == TYPE_PAREN || value.type() == TYPE_HASH;
}
}  // namespace

namespace {

// Evaluates the mandatory arguments of a call from the code into its frame, each checked
// against its typeset; false when an argument left a throw pending.
[[gnu::always_inline]] inline bool fetch_mandatory(const cell& callable, const cell& list, uint32_t mandatory,
                                                   const code& source, uint32_t& index, const cell& name) {
  // The list's buffer stays where it is while this pointer is held (the collector pins it).
  const cell* typesets = series::cells_of(list);
  detail::view code_view = detail::view_of(source);
  for (uint32_t k = 0; k < mandatory; ++k) {
    const uint32_t next = detail::evaluate_argument(source, code_view, index, false);
    if (next == detail::no_argument) [[unlikely]]
      no_arg(name, callable, k);
    index = next;
    if (stack::pending().code) [[unlikely]]
      return false;
    check_type(typesets[k], stack::top()[-1], name, callable, k);
  }
  return true;
}

// call_from_code for a function whose mandatory arguments are all evaluated: they go straight
// into its frame, then its body runs.
[[gnu::always_inline]] inline uint32_t call_plain_function(const cell& function, const cell& list, const code& source,
                                                           uint32_t index, bool push, const cell& name) {
  cell* slot = detail::push(function);
  stack::push_frame(name, (stack::kind::call << stack::frame_flag::kind_shift) |
                              (source.system ? 0 : stack::frame_flag::interpreted));
  const uint32_t mandatory = function::list_summary(list) & summary::mandatory_mask;
  const bool fetched = fetch_mandatory(function, list, mandatory, source, index, name);
  if (fetched) [[likely]] {
    if (function::list_summary(list) & summary::refinements) push_refinements_off(list);
    run_with_locals(function, name, layout_of(list));
  }
  push ? stack::pop_frame() : stack::pop_frame_last();
  stack::top() = slot + 1;
  *slot = slot[1];
  return index;
}

}  // namespace

namespace {

// Whether a native or action is called in place: its mandatory arguments are evaluated (and so
// its list is plain), it is no conditional, which may take its blocks from the code, and not do,
// which may run its block in place.
[[gnu::always_inline]] inline bool in_place_p(const cell& callable, const cell& list) {
  if (list.type() != TYPE_BLOCK || !(function::list_summary(list) & summary::plain)) return false;
  if (callable.type() == TYPE_ACTION) return true;
  const uint32_t index = native::index_of(callable);
  return callable.type() == TYPE_NATIVE && index > natives::last_conditional && index != natives::index_do;
}

// A native or action called in place, untraced and with no refinement given: its arguments are
// evaluated into its frame and checked against their typesets, then its entry is called with
// every refinement off. The frame, its name and the errors are those of the general call.
[[gnu::noinline]] uint32_t call_in_place(const cell& callable_value, const cell& list, const code& source,
                                         uint32_t index, bool push, const cell& name) {
  const cell callable = callable_value;
  cell* slot = detail::push(callable);
  stack::push_frame(name, (stack::kind::native << stack::frame_flag::kind_shift) |
                              (source.system ? 0 : stack::frame_flag::interpreted));
  const uint32_t summary_bits = function::list_summary(list);
  const uint32_t mandatory = summary_bits & summary::mandatory_mask;
  const bool fetched = fetch_mandatory(callable, list, mandatory, source, index, name);
  if (fetched) [[likely]] {
    int32_t parameters[parameter_limit];
    clear_parameters(parameters, summary_bits >> summary::count_shift);
    call_native(callable, parameters);
  }
  push ? stack::pop_frame() : stack::pop_frame_last();
  stack::top() = slot + 1;
  *slot = slot[1];
  return index;
}

}  // namespace

namespace {

// call_from_code for every callable but a plain function. It takes the same arguments in the same
// order as call_from_code, and is kept whole (no clone with other arguments), so that the call
// there is a jump.
[[gnu::noinline, gnu::noclone]] uint32_t call_other_from_code(const cell& callable_value, const code& source,
                                                               uint32_t index, bool push, const cell& name, bool infix) {
  const cell callable = callable_value;
  const cell list = detail::more_cell(callable, 1);
  if (trace_switch().on || list.type() != TYPE_BLOCK || !(function::list_summary(list) & summary::plain)) [[unlikely]] {
    call_options options;
    options.push = push;
    options.infix = infix;
    options.name = &name;
    return apply_general(callable, &source, index, options);
  }
  cell* slot = infix ? nullptr : detail::push(callable);
  const uint8_t type = callable.type();
  const uint32_t kind = type == TYPE_FUNCTION ? stack::kind::call : stack::kind::native;
  stack::push_frame(name, (kind << stack::frame_flag::kind_shift) | (source.system ? 0 : stack::frame_flag::interpreted));
  const uint32_t mandatory = function::list_summary(list) & summary::mandatory_mask;
  uint32_t k = 0;
  if (infix) {
    ++stack::top();
    if (mandatory > 0) check_type(series::cells_of(list)[0], *stack::arguments(), name, callable, 0);
    k = 1;
  }
  // if, unless and either whose blocks are written in the code take them from there.
  const bool conditional = type == TYPE_NATIVE && native::index_of(callable) <= natives::last_conditional && !infix;
  bool fetched = true;
  // The list's buffer stays where it is while this pointer is held (the collector pins it).
  const cell* typesets = series::cells_of(list);
  detail::view code_view = detail::view_of(source);
  for (; k < mandatory; ++k) {
    const uint32_t next = detail::evaluate_argument(source, code_view, index, infix);
    if (next == detail::no_argument) [[unlikely]]
      no_arg(name, callable, k);
    index = next;
    if (stack::pending().code) [[unlikely]] {
      fetched = false;
      break;
    }
    check_type(typesets[k], stack::top()[-1], name, callable, k);
    if (k == 0 && conditional && detail::blocks_at_p(code_view, index, mandatory - 1)) {
      const cell* blocks = code_view.cells + index;
      index += mandatory - 1;
      natives::run_conditional(native::index_of(callable), blocks);
      fetched = false;
      break;
    }
  }
  if (fetched) [[likely]] {
    const uint32_t count = function::list_summary(list) >> summary::count_shift;
    if (type == TYPE_FUNCTION || type == TYPE_ROUTINE) {
      if (function::list_summary(list) & summary::refinements) push_refinements_off(list);
      run_with_locals(callable, name, layout_of(list));
    } else if (type == TYPE_NATIVE && native::index_of(callable) == natives::index_do && code_p(*stack::arguments())) {
      natives::run_do(*stack::arguments());
    } else {
      int32_t parameters[parameter_limit];
      clear_parameters(parameters, count);
      call_native(callable, parameters);
    }
  }
  push ? stack::pop_frame() : stack::pop_frame_last();
  if (slot) {
    stack::top() = slot + 1;
    *slot = slot[1];
  }
  return index;
}

// call_from_code for a native or action, untraced and not as an operator: one of fixed arity is
// called in place.
[[gnu::noinline, gnu::noclone]] uint32_t call_native_from_code(const cell& callable, const code& source,
                                                                uint32_t index, bool push, const cell& name) {
  const cell list = detail::more_cell(callable, 1);
  if (in_place_p(callable, list)) [[likely]]
    return call_in_place(callable, list, source, index, push, name);
  return call_other_from_code(callable, source, index, push, name, false);
}

// call_from_code for a function: a plain one takes the lean path.
[[gnu::noinline, gnu::noclone]] uint32_t call_function_from_code(const cell& function_value, const code& source,
                                                                  uint32_t index, bool push, const cell& name) {
  const cell function = function_value;
  const cell list = detail::more_cell(function, 1);
  if (list.type() != TYPE_BLOCK || !(function::list_summary(list) & summary::plain)) [[unlikely]]
    return call_other_from_code(function_value, source, index, push, name, false);
  return call_plain_function(function, list, source, index, push, name);
}

}  // namespace

// The common call, untraced: the callable's mandatory arguments evaluated from the code, its
// refinements off. Each path is one jump from here, with no frame of this function's own.
uint32_t detail::call_from_code(const cell& callable, const code& source, uint32_t index, bool push,
                                const cell& name, bool infix) {
  if (callable.type() == TYPE_FUNCTION && !infix && !trace_switch().on) [[likely]]
    return call_function_from_code(callable, source, index, push, name);
  if (native_like_p(callable.type()) && fast_calls() && !infix && !trace_switch().on) [[likely]]
    return call_native_from_code(callable, source, index, push, name);
  return call_other_from_code(callable, source, index, push, name, infix);
}

uint32_t detail::operate(const cell& callable, const code& source, uint32_t index, const cell& name, cell* start,
                         bool push, uint32_t kind, int32_t code) {
  const cell list = detail::more_cell(callable, 1);
  if (list.type() != TYPE_BLOCK || !(function::list_summary(list) & summary::plain) ||
      (function::list_summary(list) & summary::mandatory_mask) != 2) [[unlikely]] {
    stack::top() = start;
    return call_from_code(callable, source, index, push, name, true);
  }
  // The original operators take every integer and float as their left operand, and the
  // comparisons every value: nothing else is handed over by the lookahead.
  stack::top() = start + 1;
  {
    // A missing right operand is reported while the operator still names the failing call.
    const stack::folded_operator_guard open(name);
    index = detail::evaluate_argument(source, index, true);
    if (index == detail::no_argument) [[unlikely]]
      no_arg(name, callable, 1);
  }
  if (stack::pending().code) [[unlikely]] return index;
  if (detail::apply_fast(kind, code, *start, start[1])) {
    stack::top() = start + 1;
    return index;
  }
  // The full call, its two operands in place as its arguments.
  stack::top() = start;
  stack::push_frame(name, (stack::kind::native << stack::frame_flag::kind_shift) |
                              (source.system ? 0 : stack::frame_flag::interpreted));
  stack::top() = start + 2;
  check_type(series::cells_of(list)[1], start[1], name, callable, 1);
  int32_t parameters[parameter_limit];
  clear_parameters(parameters, function::list_summary(list) >> summary::count_shift);
  call_native(callable, parameters);
  push ? stack::pop_frame() : stack::pop_frame_last();
  return index;
}

void call_function(const cell& function_value, const cell& name, uint32_t callback_kind) {
  const cell function = function_value;
  const bool saved_tracing = trace_switch().on;
  bool callback_traced = false;
  if (trace_switch().on && callback_kind) {
    if (bits_of_callbacks() & callback_kind)
      callback_traced = true;
    else
      trace_switch().on = false;
  }
  const cell body = function::running_body(function);
  // A call of system code is seen from outside only, as a call of compiled code would be.
  if (callback_traced && body.type() == TYPE_BLOCK && system_code_p(body)) callback_traced = false;
  if (callback_traced) detail::trace(event::call, nullptr, 0, &function, &name);
  do_body(function, body, name);
  if (callback_traced) detail::trace(event::return_, nullptr, 0, stack::arguments(), &name);
  if (callback_kind) trace_switch().on = saved_tracing;
}

void do_body(const cell& function_value, const cell& body_value, const cell& name) {
  const cell function = function_value, body = body_value;
  values_guard values(function::context_of(function));
  const uint32_t frame = stack::frame_count() - 1;
  if (!(function.header & function::flag_passes_exits)) stack::call_bottom()[frame].header |= stack::frame_flag::body;
  const bool system = body.type() == TYPE_BLOCK && system_code_p(body);
  const bool flagged = (function.header & (function::flag_trace | function::flag_no_trace)) != 0;
  // System code runs as compiled code does, which leaves the tracing state as its body set it
  // (`trace false` inside traced code turns the events off past its own return).
  tracing_guard trace_state(flagged || !system);
  if (flagged) [[unlikely]]
    trace_switch().on = (function.header & function::flag_no_trace) ? false : trace_switch().installed;
  if (trace_switch().on && !system) [[unlikely]]
    detail::trace(event::prolog, nullptr, 0, &function, &name);
  if (body.type() == TYPE_BLOCK) [[likely]] {
    detail::catch_exits([&] { do_block(body, true); });
  } else {
    detail::set_result(none_cell);
  }
  if (trace_switch().on && !system) [[unlikely]]
    detail::trace(event::epilog, nullptr, 0, stack::arguments(), &name);
  stack::call_bottom()[frame].header &= ~stack::frame_flag::body;
  if (stack::pending().code && stack::take_exit(frame)) stack::set_last_keep(stack::pending().value);
}

void call_routine(const cell& routine, const cell& name) {
  const decoded::code_change_scope changing;
  try {
    routine::call(routine, name);
  } catch (const std::bad_alloc&) {
    native_out_of_memory();
  }
}

// The URL actions learn a URL's parts from the library's parser, called as a compiled call.
static cell* parse_url(const cell& url) {
  library::call(library::entry::parse_url, &url, 1);
  return stack::top() - 1;
}

namespace detail {
int32_t find_refinement(const cell& list, const cell& element) {
  const uint32_t symbol = word::symbol_of(element);
  const cell* entries = series::cells_of(list);
  const uint32_t length = list_length(list);
  for (uint32_t i = 0; i < length; ++i) {
    const cell& entry = entries[i];
    if (entry.type() == TYPE_REFINEMENT && symbol::same_p(word::symbol_of(entry), symbol)) return static_cast<int32_t>(i);
  }
  return -1;
}

void install_call_hooks() {
  url::connect_url_parser(parse_url);
  object::set_spec_evaluator(evaluate_object_spec);
  object::set_function_caller(call_handler);
  port::set_actor_caller(call_actor);
  string::set_comparator_call(call_comparator);
  block::set_comparator_call(call_comparator);
  lexer::set_callback_caller(call_lexer_callback);
}
}  // namespace detail

}  // namespace tav::interpreter
