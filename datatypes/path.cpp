// path!, lit-path!, set-path! and get-path!: construction, conversion, copying and the text
// forms (elements joined by "/", decorated by mold only), and the registration of the four types.
#include "datatypes/path.hpp"

#include <algorithm>
#include <climits>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"

namespace tav {
namespace path {
namespace {

using series::buffer;
using series::head_of;
using series::node_of;

// The capacity a number asks make for; a float is truncated.
int32_t capacity_of(const cell& spec) {
  // An integer is taken as it is. A float or percent must lie strictly between INT32_MIN - 1 and
  // INT32_MAX + 1, which NaN fails too, so the truncating cast always fits: 2.9 asks for 2.
  if (spec.type() == TYPE_INTEGER) return scalar::integer_value(spec);
  double size = scalar::float_value(spec);
  if (!(size > INT32_MIN - 1.0 && size < INT32_MAX + 1.0)) fire(error_id::script_out_of_range, spec);
  return static_cast<int32_t>(size);
}

cell* push_empty(int32_t capacity, uint8_t type) {
  // The capacity is at least one cell, even for zero or a negative request. The pushed block is
  // then retyped to the requested path type.
  cell* result = block::push_only(std::max(capacity, 1));
  set_type(*result, type);
  return result;
}

// Each character written costs one unit of the budget.
int32_t write_char(cell& output, uint32_t c, int32_t limit) {
  text::append_char(output, c);
  return limit - 1;
}

}  // namespace

int32_t write(cell* value, cell* output, const mold_options& options, int32_t limit, text_action action) {
  // When the value is already being written inside itself, detect writes its marker and the budget
  // is answered unchanged.
  if (cycles::detect(*value, output->payload2, limit, action)) return limit;
  cell path = *value;
  // The path's node stays guarded while its elements are written, so a path that contains itself
  // is caught by detect.
  cycles::guard inside(node_of(path));
  int32_t total = static_cast<int32_t>(buffer(path)->count());
  // A negative head is clamped to 0.
  for (int32_t i = std::max(head_of(path), 0); i < total; ++i) {
    // Only with a part limit does an exhausted budget stop the walk; without one, every element is
    // written.
    if (options.part && limit < 1) break;
    cell element = buffer(path)->cells()[i];
    limit = action == text_action::mold ? actions::mold(&element, output, options, limit)
                 : actions::form(&element, output, options.part, limit);
    // The separator goes only between elements: a/b/c, with no trailing slash.
    if (i + 1 < total) limit = write_char(*output, '/', limit);
  }
  return limit;
}

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell* prototype, cell* spec, int32_t type) {
  // A number gives an empty path with that capacity. Any block type is converted by block::to. Any
  // other spec raises bad-make-arg naming the target datatype.
  auto target = static_cast<uint8_t>(type);
  switch (spec->type()) {
    case TYPE_INTEGER:
    case TYPE_FLOAT:
    case TYPE_PERCENT: return push_empty(capacity_of(*spec), target);
    default:
      if (!series::any_block_p(spec->type())) {
        cell datatype;
        datatype::make_at(datatype, target);
        fire(error_id::script_bad_make_arg, datatype, *spec);
      }
      return block::to(prototype, spec, type);
  }
}

// An object!, typeset! or map! becomes a one-element path holding that value; everything else goes
// through block::to.
cell* to(cell* prototype, cell* spec, int32_t type) {
  switch (spec->type()) {
    case TYPE_OBJECT:
    case TYPE_TYPESET:
    case TYPE_MAP: {
      cell value = *spec;
      cell* result = push_empty(1, static_cast<uint8_t>(type));
      block::append_cell(*result, value);
      return result;
    }
    default: return block::to(prototype, spec, type);
  }
}

// Form passes on only the part limit; no other mold option applies.
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  return write(value, buffer, {.part = part}, limit, text_action::form);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return write(value, buffer, options, limit, text_action::mold);
}

cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types) {
  uint8_t type = value->type();
  // block::copy leaves a block, so the copy is retyped to the source's own path type.
  block::copy(value, result, part, deep, types);
  set_type(*result, type);
  return result;
}

void init() {
  // Only path! is registered here; random on a path raises unsupported.
  datatype::register_type(TYPE_PATH, datatype::actions_row{
      .make = &make, .random = unsupported, .to = &to, .form = &form, .mold = &mold,
      .copy = &copy});
}

}  // namespace path

namespace {

// The variants differ from path! only in their mold: a mark before or after the elements,
// costing one unit of the budget.
int32_t mold_marked(cell* value, cell* output, const char* before, const char* after, const mold_options& options,
                    int32_t limit) {
  // Each mark costs one unit of the budget. The marks used are one character each, so the cost
  // matches their length.
  if (*before) {
    text::append_c_string(*output, before);
    --limit;
  }
  // The elements are written as for path!, so a set-path! of a and b molds as a/b:.
  limit = path::mold(value, output, options, limit);
  if (*after) {
    text::append_c_string(*output, after);
    --limit;
  }
  return limit;
}

}  // namespace

// Each use defines a namespace whose mold adds the given marks and whose init registers only that
// mold for the type.
#define TAV_PATH_VARIANT_MODULE(space, type_id, before, after)                                                \
  namespace space {                                                                                         \
  int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {                      \
    return mold_marked(value, buffer, before, after, options, limit);                                       \
  }                                                                                                         \
  void init() { datatype::register_type(type_id, datatype::actions_row{.mold = &mold}); }                   \
  }
// A lit-path! is marked ' before its elements, a set-path! : after them, and a get-path! : before
// them.
TAV_PATH_VARIANT_MODULE(lit_path, TYPE_LIT_PATH, "'", "")
TAV_PATH_VARIANT_MODULE(set_path, TYPE_SET_PATH, "", ":")
TAV_PATH_VARIANT_MODULE(get_path, TYPE_GET_PATH, ":", "")
#undef TAV_PATH_VARIANT_MODULE

}  // namespace tav
