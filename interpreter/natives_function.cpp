// Function-making natives: func, function, does and has make function! values.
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
cell* system_functions_made = nullptr;
}  // namespace

void collect_system_functions(cell* list) { system_functions_made = list; }

void clip_head(cell& block) {
  auto tail = static_cast<int32_t>(series::buffer(block)->count());
  if (series::head_of(block) > tail) series::set_head(block, tail);
}

namespace {

// A system function binds its body in place: a body that already runs one is copied instead.
bool system_body_p(const cell& body) {
  if (!system_functions_made || series::head_of(body) != 0 || !interpreter::system_code_p(body)) return false;
  const cell list = *system_functions_made;
  series_buffer* functions = series::buffer(list);
  for (uint32_t i = 0; i < functions->count(); ++i)
    if (series::node_of(function::running_body(functions->cells()[i])) == series::node_of(body)) return false;
  return true;
}

// func's work, shared by its siblings: the new function! becomes the result.
void make_function(cell spec, cell body) {
  clip_head(spec);
  clip_head(body);
  uint32_t flags = function::validate(spec);
  if (system_body_p(body)) {
    function::push_system(spec, body, flags);
    block::append_cell(*system_functions_made, *stack::last_pushed());
  } else {
    function::push(spec, body, 0, flags);
  }
  const cell made = *stack::last_pushed();
  stack::set_last_keep(made);
}

// A new block of the values from the head of a spec block on, for function and has to extend.
cell copy_from_head(cell block) {
  clip_head(block);
  return *block::clone(block, false, false);
}

}  // namespace

// func spec body
void func_stack(const int32_t* parameters) {
  check_arguments(index_func, parameters);
  make_function(*stack::argument(0), *stack::argument(1));
}

// function spec body /extern: the set-words of the body become locals of a copy of its spec.
void function_stack(const int32_t* parameters) {
  check_arguments(index_function, parameters);
  const cell body = *stack::argument(1);
  cell copy = copy_from_head(*stack::argument(0));
  function::collect_words(copy, body);
  make_function(copy, body);
}

// does body
void does_stack(const int32_t* parameters) {
  check_arguments(index_does, parameters);
  const cell body = *stack::argument(0);
  cell spec;
  block::make_at(spec, 1);
  make_function(spec, body);
}

// has vars body: the vars become locals.
void has_stack(const int32_t* parameters) {
  check_arguments(index_has, parameters);
  const cell body = *stack::argument(1);
  cell spec = copy_from_head(*stack::argument(0));
  block::insert_value(spec, refinements::local, false, true);
  make_function(spec, body);
}

}  // namespace tav::natives
