// hash!: a block indexed by a hash table; its own handlers (the rest are block!'s).
#pragma once
#include <cstdint>

#include "datatypes/action_list.hpp"
#include "runtime/cell.hpp"

namespace tav::hash {

cell* make(cell* prototype, cell* spec, int32_t type);
cell* to(cell* prototype, cell* spec, int32_t type);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types);
cell* sort(cell* series, const sort_options& options);
cell* trim(cell* series, const trim_options& options);
void init();

}  // namespace tav::hash
