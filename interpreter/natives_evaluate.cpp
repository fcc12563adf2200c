// Evaluation natives: do evaluates any value (a block, a script, one expression); apply calls
// a function with its arguments taken from a block.
#include "datatypes/block.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "interpreter/cell_helpers.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/transcode.hpp"
#include "runtime/errors.hpp"

namespace tav::natives {

namespace {



// ---- do -------------------------------------------------------------------------------------

// A trace this call installed is taken down however the evaluation ends; after an error the
// callback is not called again.
struct trace_guard {
  bool installed = false;
  ~trace_guard() {
    if (installed && interpreter::trace_switch().installed) interpreter::trace_switch().on = interpreter::trace_switch().installed = false;
  }
};

// The preprocessor's directives applied to a deep copy of the code, so the caller's block keeps
// them for its next run. The copy takes the place of do's argument, which keeps it while it runs.
cell expanded(const cell& code) {
  cell* base = stack::top();
  cell* source = stack::push_copy(code);
  cell* arguments = stack::push_copy(none::value);
  stack::push_copy(none::value);
  stack::push_copy(logic::value_of(false));
  block::copy(source, arguments, nullptr, true, nullptr);
  interpreter::library::call(interpreter::library::entry::expand, arguments, 3);
  *stack::argument(0) = *arguments;
  stack::top() = base;
  return *stack::argument(0);
}

// A block, paren or hash! as code: the whole of it, or with a position word one expression.
void do_code(cell code, const cell* position_word, bool expand) {
  clip_head(code);
  if (expand) code = expanded(code);
  if (!position_word) {
    interpreter::do_block(code, true);
    return;
  }
  cell word = *position_word;
  uint32_t at = interpreter::do_next_value(code);
  if (stack::pending().code) return;
  series::set_head(code, static_cast<int32_t>(at));
  context::set(word, code);
}

// A script file or URL runs through the library's do-file: the value, no trace callback, the
// /args value.
void do_script(const cell& value, const cell* script_args) {
  cell* base = stack::top();
  const cell arguments[] = {value, none::value, script_args ? *script_args : none::value};
  interpreter::library::call(interpreter::library::entry::do_file, arguments, 3);
  const cell result = stack::top()[-1];
  stack::top() = base;
  stack::set_last_keep(result);
}

// Any other value as one expression: a word is looked up, a function called.
void do_value(const cell& value) {
  cell holder;
  block::make_at(holder, 1);
  block::append_cell(holder, value);
  interpreter::do_next(interpreter::code_of(holder), 0, false);
}

// Raises an error! value as the language error it holds: its catalog entry found by its type
// and id words (else by its code), its arguments and what it says of where it happened.
[[noreturn]] void raise_error_value(const cell& value) {
  const cell raised = value;
  const cell* fields = error::fields(raised);
  error_id id = error_id::count;
  error_category category;
  if (error::category_of(error::get_type(raised), category)) id = error::id_in(category, error::get_id(raised));
  if (id == error_id::count && fields[error::field::code].type() == TYPE_INTEGER)
    id = error::id_of_code(scalar::integer_value(fields[error::field::code]));
  if (id == error_id::count) fire(error_id::internal_invalid_error, fields[error::field::id]);
  clear_fired();
  last_fired().id = id;
  last_fired().arg_count = 3;
  for (uint32_t i = 0; i < 3; ++i) last_fired().args[i] = fields[error::field::arg1 + i];
  last_fired().near = fields[error::field::near];
  // An error made where no code was running, or by hand without one, is near the code raising it.
  if (last_fired().near.type() != TYPE_BLOCK && last_fired().near.type() != TYPE_PAREN && interpreter::current_record())
    last_fired().near = interpreter::current_record()->block;
  last_fired().where = fields[error::field::where];
  last_fired().value = raised;
  stack::throw_error();
}

}  // namespace

void run_do(const cell& code) { do_code(code, nullptr, false); }

// do value /expand /args arg /next position /trace callback
void do_stack(const int32_t* parameters) {
  check_arguments(index_do, parameters);
  const bool expand = parameters[1] >= 0;
  const cell* position_word = refinement_argument(parameters[3]);
  const cell* callback = refinement_argument(parameters[4]);
  const cell value = *stack::argument(0);

  trace_guard trace;
  if (callback && !interpreter::trace_switch().installed) {
    const cell tracer = *callback;
    interpreter::start_trace(tracer);
    trace.installed = true;
  }

  bool raise = false;  // an error! is raised once the trace, when one was installed here, is down
  switch (value.type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: do_code(value, position_word, expand); break;
    case TYPE_STRING: {
      cell loaded = none::value;
      lexer::transcode_string(loaded, value, -1, lexer::load_options{}, nullptr);
      do_code(loaded, position_word, expand);
      break;
    }
    case TYPE_FILE:
    case TYPE_URL: do_script(value, refinement_argument(parameters[2])); break;
    case TYPE_PATH: interpreter::do_path(nullptr, 0, value, false, false, false); break;
    case TYPE_ERROR: raise = true; break;
    default: do_value(value); break;
  }

  if (trace.installed && interpreter::trace_switch().installed) {
    const stack::pending_exit saved = stack::pending();
    stack::pending().code = 0;
    interpreter::end_trace();
    stack::pending() = saved;
  }
  if (raise) raise_error_value(value);
}

namespace {

bool applicable_p(uint8_t type) { return interpreter::detail::callable_p(type) || type == TYPE_OP; }

}  // namespace

// apply func args /all /safer
void apply_stack(const int32_t* parameters) {
  check_arguments(index_apply, parameters);
  const cell target = *stack::argument(0);
  cell arguments = *stack::argument(1);
  cell name = words::applied;
  cell path = none::value;
  cell function = target;
  if (plain_word_p(target.type())) {
    name = target;
    set_type(name, TYPE_WORD);
    function = *context::get(name);
  } else if (target.type() == TYPE_PATH) {
    series_buffer* elements = series::buffer(target);
    auto at = static_cast<uint32_t>(std::max(series::head_of(target), 0));
    if (at >= elements->count() || elements->cells()[at].type() != TYPE_WORD)
      fire(error_id::script_invalid_arg, target);
    name = elements->cells()[at];
    path = target;
    function = *context::get(name);
  }
  if (!applicable_p(function.type())) fire(error_id::script_invalid_arg, function);
  if (function.type() == TYPE_OP) function = interpreter::detail::op_source(function);
  stack::push_copy(function);

  auto tail = static_cast<int32_t>(series::buffer(arguments)->count());
  if (series::head_of(arguments) > tail) series::set_head(arguments, tail);
  interpreter::call_options options;
  options.name = &name;
  if (path.type() == TYPE_PATH) {
    options.path = &path;
    options.path_index = static_cast<uint32_t>(series::head_of(path)) + 1;
  }
  options.mode = (parameters[1] >= 0 ? interpreter::apply_mode::all : interpreter::apply_mode::sequential) |
                 (parameters[2] >= 0 ? interpreter::apply_mode::safer : 0);
  stack::set_interpreted_flag();
  const interpreter::code source = interpreter::code_of(arguments);
  interpreter::apply_block(function, &source, static_cast<uint32_t>(series::head_of(arguments)), options);
}

}  // namespace tav::natives
