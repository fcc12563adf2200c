// issue!: a word-shaped value written with "#", bound to the global context but never
// resolved, equal only to other issues.
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::issue {
namespace {

// Every issue made here is a word cell bound to the global context.
cell of_symbol(uint32_t symbol) { return word::make_cell(TYPE_ISSUE, context::global(), symbol, -1); }

}  // namespace

cell* load_in(const char* name, const cell& block) {
  cell value = of_symbol(symbol::make(name));
  cell* slot = alloc_block_tail(block);
  *slot = value;
  return slot;
}

cell* load(const char* name) {
  // While the global context is still collecting at start, the issue is appended to the root block
  // rather than pushed on the stack.
  if (context::collecting_at_start_p()) return load_in(name, context::root());
  return stack::push_copy(of_symbol(symbol::make(name)));
}

void make_at(cell& target, const char* name) { target = of_symbol(symbol::make(name)); }

cell* make(cell* prototype, cell* spec, int32_t type) {
  switch (spec->type()) {
    case TYPE_STRING: return stack::push_copy(of_symbol(symbol::make_from_string(*spec)));
    case TYPE_CHAR: {
      uint8_t bytes[4];
      // A char! becomes the UTF-8 spelling of its code point, one to four bytes long.
      int length = unicode::cp_to_utf8(spec->payload2, bytes);
      return stack::push_copy(of_symbol(symbol::make_from_buffer(bytes, static_cast<size_t>(length))));
    }
    default:
      if (any_word_p(spec->type())) {
        cell* pushed = stack::push_copy(*spec);
        // Any word type is copied and retyped as issue!, keeping its symbol and binding; the whole
        // header is replaced, so its other flags go.
        pushed->header = TYPE_ISSUE;
        return pushed;
      }
      // Other specs fall back to word's own make with the prototype and type.
      return word::make(prototype, spec, type);
  }
}

int32_t mold(cell* value, cell* buffer, const mold_options&, int32_t limit) {
  return word_variant::mold(value, buffer, limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  // Issues compare only with issues; any other type answers not_comparable.
  if (value2->type() != TYPE_ISSUE) return actions::not_comparable;
  return word::compare(value1, value2, op);
}

void init() {
  // to shares make's handler, so both conversions follow the same rules.
  datatype::register_type(TYPE_ISSUE, datatype::actions_row{
      .make = &make, .to = &make, .mold = &mold, .compare = &compare});
}

}  // namespace tav::issue
