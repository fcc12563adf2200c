// Values the library's readers make from C++: each is written into a cell its caller has pushed,
// and the cells pushed while a step runs are dropped when it ends.
#pragma once
#include "datatypes/call_stack.hpp"
#include "datatypes/values.hpp"

namespace tav::library {

struct stack_level {
  cell* const base = stack::top();
  ~stack_level() { stack::top() = base; }
};

inline cell* push_none() {
  cell* slot = stack::push_cell();
  *slot = none::value;
  return slot;
}

}  // namespace tav::library
