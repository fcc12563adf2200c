// The simplest values: unset!, none! and logic! with their constructors, the truth tests of
// conditionals, and the readers of the number cells the logic conversions look at.
#pragma once
#include <cstdint>
#include <cstring>

#include "datatypes/action_list.hpp"
#include "datatypes/types.hpp"
#include "runtime/cell.hpp"

namespace tav {

namespace unset {
// The shared unset cell, in read-only memory.
inline constexpr cell value{TYPE_UNSET, 0, 0, 0};
// It, for an action that answers a cell it does not copy; a write through it faults.
inline cell* shared() { return const_cast<cell*>(&value); }
cell* box();  // into the result slot
cell* push();

cell* make(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
int32_t compare(cell* value1, cell* value2, int32_t op);
void init();
}  // namespace unset

namespace none {
// The shared none cell, in read-only memory.
inline constexpr cell value{TYPE_NONE, 0, 0, 0};
// It, for an action that answers a cell it does not copy; a write through it faults.
inline cell* shared() { return const_cast<cell*>(&value); }
cell* box();
cell* push();

cell* make(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
int32_t compare(cell* value1, cell* value2, int32_t op);
cell* clear(cell* series);
cell* find(cell* series, cell* value, const find_options& options);
int32_t length_p(cell* series);
cell* remove(cell* series, cell* part, cell* key);
cell* select(cell* series, cell* value, const find_options& options);
cell* take(cell* series, cell* part, take_options options);
void init();
}  // namespace none

namespace logic {
inline constexpr cell value_of(bool flag) { return cell{TYPE_LOGIC, flag ? 1u : 0u, 0, 0}; }
// The shared true and false cells, in read-only memory.
inline constexpr cell true_value = value_of(true);
inline constexpr cell false_value = value_of(false);
// One of them, for an action that answers a cell it does not copy; a write through it faults.
inline cell* shared(bool flag) { return const_cast<cell*>(flag ? &true_value : &false_value); }
inline bool get(const cell& value) { return value.payload1 != 0; }
inline void set(cell& value, bool flag) { value.payload1 = flag ? 1u : 0u; }
cell* box(bool flag);
cell* push(bool flag);

// False exactly for none and false.
inline bool false_p(const cell& value) {
  return value.type() == TYPE_NONE || (value.type() == TYPE_LOGIC && value.payload1 == 0);
}
// The first argument of the current call; unset! raises script/no-return.
bool true_p();
// With `check_unset` an unset! value raises script/no-value with `argument`.
bool cell_true_p(const cell& value, bool check_unset, const cell& argument);

cell* make(cell* prototype, cell* spec, int32_t type);
cell* random(cell* value, random_options options);
cell* to(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
int32_t compare(cell* value1, cell* value2, int32_t op);
cell* and_();
cell* complement(cell* value);
cell* or_();
cell* xor_();
void init();
}  // namespace logic

// Readers and makers of the number cells other modules look into.
namespace scalar {
inline cell integer(int32_t value) { return cell{TYPE_INTEGER, 0, static_cast<uint32_t>(value), 0}; }
inline int32_t integer_value(const cell& value) { return static_cast<int32_t>(value.payload2); }
// float!, percent! and time!: the low half of the double in payload 2, the high half in 3.
inline uint64_t float_bits(const cell& value) { return (uint64_t{value.payload3} << 32) | value.payload2; }
inline void set_float_bits(cell& value, uint64_t bits) {
  value.payload2 = static_cast<uint32_t>(bits);
  value.payload3 = static_cast<uint32_t>(bits >> 32);
}
inline double float_value(const cell& value) {
  const uint64_t bits = float_bits(value);
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}
inline cell float_cell(double value, uint8_t type = TYPE_FLOAT) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return cell{type, 0, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}
}  // namespace scalar

}  // namespace tav
