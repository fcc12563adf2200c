// native!, action! and op!: making them from a spec and a table index or from a callable,
// their reflection, text forms and comparison.
#include "datatypes/native.hpp"

#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav {

namespace {

// Builds a datatype! cell for the type being made and raises script/bad-make-arg with it and the
// spec.
[[gnu::cold, noreturn]] void bad_make_arg(uint8_t type, const cell& spec) {
  cell datatype;
  datatype::make_at(datatype, type);
  fire(error_id::script_bad_make_arg, datatype, spec);
}

// A native! or action! from [spec index]: the index must name a filled table entry.
cell* make_bound(const cell& spec_value, uint8_t type, uint32_t tag, uint32_t entries) {
  const cell spec = spec_value;
  // From its index on, the spec must hold exactly a spec block and then an integer, as in [[a b]
  // 12].
  if (spec.type() != TYPE_BLOCK) bad_make_arg(type, spec);
  series_buffer* values = buffer_of(spec.payload2);
  // payload1 is the block's index. Testing count < index first keeps the unsigned subtraction from
  // wrapping.
  if (values->count() < spec.payload1 || values->count() - spec.payload1 != 2) bad_make_arg(type, spec);
  const cell function_spec = values->cells()[spec.payload1];
  const cell index = values->cells()[spec.payload1 + 1];
  if (function_spec.type() != TYPE_BLOCK || index.type() != TYPE_INTEGER) bad_make_arg(type, spec);
  int32_t position = scalar::integer_value(index);
  // Positions run from 1 to entries, so for natives, slots 108 to 120 of the table are refused.
  if (position < 1 || static_cast<uint32_t>(position) > entries) bad_make_arg(type, spec);
  // The context built from the function spec is kept, as a copy of its cell, in the first of the
  // two cells.
  node_id context = context::make(function_spec, true, false, context::kind_function);
  node_id more = alloc_unset_cells(native::more_cells);
  series_buffer* cells = buffer_of(more);
  // Sets the tail so the new series counts exactly its two cells.
  cells->tail = cells->offset + native::more_cells * static_cast<uint32_t>(sizeof(cell));
  cells->cells()[native::more_context] = *context::cell_of(context);
  cells->cells()[native::more_arguments] = none::value;
  cell* result = stack::push_cell();
  *result = cell{type, tag | static_cast<uint32_t>(position), function_spec.payload2, more};
  return result;
}

// The text is appended whole. The answer is the limit less the text's byte length, and it can fall
// below zero.
int32_t append_fixed(cell& buffer, const char* text, int32_t limit) {
  text::append_c_string(buffer, text);
  return limit - static_cast<int32_t>(std::strlen(text));
}

int32_t mold_spec(const cell& value, cell* buffer, const mold_options& options, int32_t limit) {
  // Builds a block cell at index 0 over the spec node and molds it one level nested at the same
  // indent.
  cell spec{TYPE_BLOCK, 0, native::spec_of(value), 0};
  return actions::mold(&spec, buffer, options.nested(options.indent), limit);
}

// "make native! [" spec "]" and the like.
int32_t mold_bracketed(const char* opening, const cell& value, cell* buffer, const mold_options& options, int32_t limit) {
  limit = append_fixed(*buffer, opening, limit);
  limit = mold_spec(value, buffer, options, limit);
  return append_fixed(*buffer, "]", limit);
}

bool function_source_p(uint8_t type) { return type == TYPE_FUNCTION || type == TYPE_ROUTINE; }

}  // namespace

namespace native {

// The prototype and type arguments are not used.
cell* make(cell*, cell* spec, int32_t) { return make_bound(*spec, TYPE_NATIVE, native_tag, table_entries); }

cell* reflect(cell* value, int32_t field) {
  const cell callable = *value;
  auto name = static_cast<uint32_t>(field);
  cell answer;
  // field is read as a word symbol; spec answers the spec block from its head.
  if (symbol::same_p(name, symbols::spec)) {
    answer = cell{TYPE_BLOCK, 0, spec_of(callable), 0};
  } else if (symbol::same_p(name, symbols::body)) {
    // Only an op! made from a function! or routine! shows a body. Every other value answers its
    // table index as an integer, with the tag masked off by index_of.
    if (callable.type() == TYPE_OP && function_source_p(op::source_type(callable)))
      answer = function::shown_body(more_of(callable));
    else
      answer = scalar::integer(static_cast<int32_t>(index_of(callable)));
  } else {
    // Any other field raises internal/not-done.
    fire(error_id::internal_not_done);
  }
  return stack::set_last(answer);
}

// Writes only the fixed text, not the name or the spec.
int32_t form(cell*, cell* buffer, cell*, int32_t limit) { return append_fixed(*buffer, "?native?", limit); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return mold_bracketed("make native! [", *value, buffer, options, limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  // Values of different types never compare.
  if (value2->type() != value1->type()) return actions::not_comparable;
  // Compares payload1 as a signed number, tag included: natives at 5 and 9 hold 0x01000005 and
  // 0x01000009, so their order is -1. actions::equality_only then applies op to that order.
  auto a = static_cast<int32_t>(value1->payload1), b = static_cast<int32_t>(value2->payload1);
  return actions::equality_only(op, a < b ? -1 : (a > b ? 1 : 0));
}

void init() {
  // Only native! registers reflect here. action! and op! below reuse this compare.
  datatype::register_type(TYPE_NATIVE, datatype::actions_row{
      .make = &make, .reflect = &reflect, .form = &form, .mold = &mold, .compare = &compare});
}

}  // namespace native

namespace action {

cell* make(cell*, cell* spec, int32_t) {
  // Uses the same layout as a native, tagged as an action and bounded by action_count.
  return make_bound(*spec, TYPE_ACTION, native::action_tag, action_count);
}

int32_t form(cell*, cell* buffer, cell*, int32_t limit) { return append_fixed(*buffer, "?action?", limit); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return mold_bracketed("make action! [", *value, buffer, options, limit);
}

void init() {
  datatype::register_type(TYPE_ACTION, datatype::actions_row{
      .make = &make, .form = &form, .mold = &mold, .compare = &native::compare});
}

}  // namespace action

namespace op {

bool check_spec(node_id spec) {
  series_buffer* values = buffer_of(spec);
  uint32_t count = 0;
  // Counts argument words until a set-word or refinement ends the scan, skipping values of any
  // other type. So [a b] and [a b /local x] pass, while ['a b] and [a /local b] fail.
  for (uint32_t i = 0; i < values->count(); ++i) {
    const cell& value = values->cells()[i];
    switch (value.type()) {
      case TYPE_WORD: ++count; break;
      case TYPE_LIT_WORD:
      case TYPE_GET_WORD:
        // The first argument may not be a lit-word or get-word.
        if (count == 0) return false;
        ++count;
        break;
      case TYPE_SET_WORD: return count == 2;
      case TYPE_REFINEMENT: {
        uint32_t name = word::symbol_of(value);
        // Only /local or /extern may end the scan, and only after exactly two arguments.
        bool allowed = symbol::same_p(name, word::symbol_of(refinements::local)) ||
                       symbol::same_p(name, word::symbol_of(refinements::extern_));
        return allowed && count == 2;
      }
      default: break;
    }
  }
  return count == 2;
}

cell* make(cell*, cell* spec, int32_t) {
  const cell source = *spec;
  uint8_t type = source.type();
  // Only a native!, action!, function! or routine! can become an op!.
  if (type != TYPE_NATIVE && type != TYPE_ACTION && !function_source_p(type)) {
    cell datatype;
    datatype::make_at(datatype, type);
    fire(error_id::script_invalid_type, datatype);
  }
  // payload2 is read as the spec node for every source type.
  if (!check_spec(native::spec_of(source))) fire(error_id::script_bad_op_spec);
  // A function or routine stores itself in its own more-series, which the op shares through
  // payload3.
  if (function_source_p(type)) *function::more_cell(source, function::more_op_source) = source;
  cell* result = stack::push_cell();
  *result = source;
  // Keeps the source's payloads and replaces its header. With an action source the header is
  // (TYPE_ACTION << 16) | TYPE_OP, and source_type reads the action back.
  result->header = (static_cast<uint32_t>(type) << 16) | TYPE_OP;
  return result;
}

int32_t form(cell*, cell* buffer, cell*, int32_t limit) { return append_fixed(*buffer, "?op?", limit); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  const cell operator_value = *value;
  limit = append_fixed(*buffer, "make op! ", limit);
  // A routine! op molds like a native, with the spec only; a function! op writes func, its spec
  // and its body.
  if (source_type(operator_value) != TYPE_FUNCTION)
    return mold_bracketed("[", operator_value, buffer, options, limit);
  limit = append_fixed(*buffer, "func ", limit);
  limit = mold_spec(operator_value, buffer, options, limit);
  cell body = *function::more_cell(operator_value, function::more_body);
  // A body that is not a block is left out.
  if (body.type() != TYPE_BLOCK) return limit;
  return actions::mold(&body, buffer, options.nested(options.indent), limit);
}

void init() {
  // op! registers no reflect here either.
  datatype::register_type(TYPE_OP, datatype::actions_row{
      .make = &make, .form = &form, .mold = &mold, .compare = &native::compare});
}

}  // namespace op

}  // namespace tav
