// paren!: a block whose contents are evaluated when met as code. Only its text form is its own;
// everything else is block!'s.
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/path.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"
#include "runtime/cycle_stack.hpp"

namespace tav::paren {

int32_t mold(cell* value, cell* output, const mold_options& options, int32_t limit) {
  // The marker stands alone: it already carries the parens.
  if (cycles::detect(*value, output->payload2, limit, text_action::mold)) return limit;
  if (!options.only) {
    text::append_char(*output, '(');
    --limit;
  }
  mold_options inside = options;
  inside.only = true;
  limit = block::mold(value, output, inside, limit);
  if (!options.only) {
    text::append_char(*output, ')');
    --limit;
  }
  return limit;
}

void init() {
  datatype::register_type(TYPE_PAREN, datatype::actions_row{.mold = &mold});
}

}  // namespace tav::paren
