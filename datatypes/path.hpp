// Paths and parens: path!, lit-path!, set-path! and get-path! (blocks of path elements with
// their own text forms) and paren! (a block whose contents are evaluated when met as code).
//
// Each is a block cell (see datatypes/block.hpp) of another type byte; a path's fourth word is
// left to the interpreter as a cache. Everything not declared here is block!'s.
#pragma once
#include <cstdint>

#include "datatypes/action_list.hpp"
#include "datatypes/types.hpp"
#include "runtime/cell.hpp"
#include "runtime/cycle_stack.hpp"

namespace tav {

namespace path {

// The elements joined by "/", each formed or molded (with the caller's options); a path already
// being written is replaced by the cycle marker. Answers the budget left.
int32_t write(cell* value, cell* buffer, const mold_options& options, int32_t limit, text_action action);

cell* make(cell* prototype, cell* spec, int32_t type);
cell* to(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types);
void init();

}  // namespace path

#define TAV_PATH_VARIANT(space)                                                                              \
  namespace space {                                                                                        \
  int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);                     \
  void init();                                                                                             \
  }
TAV_PATH_VARIANT(lit_path)
TAV_PATH_VARIANT(set_path)
TAV_PATH_VARIANT(get_path)
#undef TAV_PATH_VARIANT

namespace paren {

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
void init();

}  // namespace paren

}  // namespace tav
