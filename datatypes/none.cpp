// none!: the empty value, which series actions on it answer.
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav::none {

// Overwrites the last stack cell with none and answers it, so clear, find, remove, select and take
// each answer none without growing the stack.
cell* box() { return stack::set_last(value); }

cell* push() { return stack::push_copy(value); }

// Prototype and spec are ignored, so any make of none! gives none; registration also uses this
// entry for to.
cell* make(cell*, cell*, int32_t) { return push(); }

int32_t form(cell*, cell* buffer, cell*, int32_t limit) {
  text::append_c_string(*buffer, "none");
  // The budget shrinks by the four characters of "none".
  return limit - 4;
}

int32_t mold(cell*, cell* buffer, const mold_options& options, int32_t limit) {
  // With options.all the value is written in its seven-character construction form, and the limit
  // drops by 7 instead of 4.
  text::append_c_string(*buffer, options.all ? "#(none)" : "none");
  return limit - (options.all ? 7 : 4);
}

int32_t compare(cell*, cell* value2, int32_t op) {
  // A none is comparable only with another none, and two nones count as equal for the equality
  // ops.
  if (value2->type() != TYPE_NONE) return actions::not_comparable;
  return actions::equality_only(op, 0);
}

cell* clear(cell*) { return box(); }

cell* find(cell*, cell*, const find_options&) { return box(); }

// The length? entry turns -1 into none.
int32_t length_p(cell*) { return -1; }

cell* remove(cell*, cell*, cell*) { return box(); }

cell* select(cell*, cell*, const find_options&) { return box(); }

cell* take(cell*, cell*, take_options) { return box(); }

void init() {
  datatype::register_type(TYPE_NONE, datatype::actions_row{
      .make = &make, .to = &make, .form = &form, .mold = &mold, .compare = &compare,
      .clear = &clear, .find = &find, .length_p = &length_p,
      .remove = &remove, .select = &select, .take = &take});
}

}  // namespace tav::none
