// set-word!, lit-word!, get-word! and refinement!: word cells of another type byte, each
// with its own text mark.
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav {
namespace word_variant {
namespace {

// The mark and whether it follows the spelling.
struct mark {
  // The mark's characters, appended as a C string.
  const char* text;
  bool after;
};

// Any type not listed, issue! included, gets "#" before the spelling.
mark mark_of(uint8_t type) {
  switch (type) {
    case TYPE_SET_WORD: return {":", true};
    case TYPE_LIT_WORD: return {"'", false};
    case TYPE_GET_WORD: return {":", false};
    case TYPE_REFINEMENT: return {"/", false};
    default: return {"#", false};
  }
}

}  // namespace

// The cell word::load answers is only valid until the next allocation, so it is copied at once.
// Only its type byte changes; the global binding is kept.
cell load(uint8_t type, const char* name) {
  cell result = *word::load(name);
  set_type(result, type);
  return result;
}

// One unit of the budget is charged for the mark. For example, the set-word a: with a limit of 10
// goes to 9 after form and answers 8.
int32_t mold(cell* value, cell* buffer, int32_t limit) {
  mark m = mark_of(value->type());
  if (!m.after) text::append_c_string(*buffer, m.text);
  int32_t left = word::form(value, buffer, nullptr, limit);
  if (m.after) text::append_c_string(*buffer, m.text);
  return left - 1;
}

}  // namespace word_variant

// Each variant registers only mold and ignores the mold options; every other action is left to the
// registry.
#define TAV_VARIANT_MODULE(space, type_id)                                                                   \
  namespace space {                                                                                        \
  int32_t mold(cell* value, cell* buffer, const mold_options&, int32_t limit) {                            \
    return word_variant::mold(value, buffer, limit);                                                       \
  }                                                                                                        \
  void init() { datatype::register_type(type_id, datatype::actions_row{.mold = &mold}); }                  \
  }
TAV_VARIANT_MODULE(set_word, TYPE_SET_WORD)
TAV_VARIANT_MODULE(lit_word, TYPE_LIT_WORD)
TAV_VARIANT_MODULE(get_word, TYPE_GET_WORD)
TAV_VARIANT_MODULE(refinement, TYPE_REFINEMENT)
#undef TAV_VARIANT_MODULE

namespace get_word {
// Unlike word::get, an unset value is pushed as it is, with no error raised.
cell* get(const cell& word) { return stack::push_copy(*context::get(word)); }
}  // namespace get_word

namespace refinement {
// The refinement is unbound (context 0, index -1). The cell is built before alloc_block_tail and
// then stored into the new slot.
cell* load(const char* name) {
  cell unbound = word::make_cell(TYPE_REFINEMENT, 0, symbol::make(name), -1);
  cell* slot = alloc_block_tail(context::root());
  *slot = unbound;
  return slot;
}
}  // namespace refinement

}  // namespace tav
