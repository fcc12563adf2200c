// vector!: packed numeric series, their making, text forms, comparison, element-wise arithmetic
// and the inserting actions.
#include "datatypes/vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/float_text.hpp"
#include "runtime/series.hpp"

namespace tav::vector {
namespace {

using scalar_support::datatype_of;
using series::count_of;

// The element types and their names, bit sizes and default units.
struct element_kind {
  uint8_t type;
  const char* name;
  // Counted in bytes, like unit_of: 4 for char! and integer!, 8 for float! and percent!. make uses
  // it when the spec gives no bit size, and mold leaves out the type-and-size header only when a
  // vector's unit equals it.
  uint32_t default_unit;
};
// kind_of searches this table by type and kind_named by name, both in a straight scan; the four
// types and four names are distinct, so the order of the entries does not change any answer.
constexpr element_kind kinds[] = {
    {TYPE_CHAR, "char!", 4}, {TYPE_INTEGER, "integer!", 4}, {TYPE_FLOAT, "float!", 8}, {TYPE_PERCENT, "percent!", 8}};

// Returns null for a type outside the table; make turns that into an invalid-type error, and mold
// prints "integer!" in its place.
const element_kind* kind_of(uint8_t type) {
  for (const element_kind& kind : kinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// The buffer is reached through the node in payload2; the element type is not read from the buffer
// here but from the cell, through element_type.
series_buffer* buffer(const cell& vector) { return buffer_of(vector.payload2); }
// The unit is the element size in bytes (1, 2, 4 or 8), so byte offsets and tail moves below are
// in units of this size.
uint32_t unit_of(const cell& vector) { return buffer(vector)->unit(); }
using series::clamped_head;
// Elements from the clamped index to the tail; an index past the tail gives 0.
uint32_t length_of(const cell& vector) { return count_of(vector) - clamped_head(vector); }
// `position` counts from the start of the buffer, not from the vector's index. It is widened to
// size_t so the multiplication cannot wrap in 32 bits. For example, position 3 with unit 2 gives
// head + 6.
uint8_t* element_address(const cell& vector, uint32_t position) {
  return buffer(vector)->head() + size_t{position} * unit_of(vector);
}

// payload1 holds the index and payload2 the node, and the element type is carried in the cell
// beside them. Every new vector made here starts at index 0 unless a head is given.
cell make_cell(node_id node, uint8_t type, uint32_t head = 0) { return cell{TYPE_VECTOR, head, node, type}; }

// These raising helpers are noreturn, so callers go on past an error check without an else branch.
[[gnu::cold, noreturn]] void no_memory() { fire(error_id::internal_no_memory); }
[[gnu::cold, noreturn]] void bad_make_arg(const cell& spec) {
  fire(error_id::script_bad_make_arg, datatype_of(TYPE_VECTOR), spec);
}
[[gnu::cold, noreturn]] void invalid_spec_field(const cell& spec) { fire(error_id::script_invalid_spec_field, spec); }

// Element counts times the unit stay within 32 bits.
void check_size(uint64_t count, uint32_t unit) {
  // The product is taken in 64 bits so it cannot wrap before the test. For example, 2^30 elements
  // of unit 8 make 2^33 bytes, which is above UINT32_MAX and raises no-memory.
  if (count * unit > UINT32_MAX || count * unit > max_series_size) no_memory();
}

void require_element_type(const cell& vector, const cell& value) {
  // The match must be exact: an integer! value is refused by a float! vector here, even though
  // set_value itself could convert it.
  if (value.type() != element_type(vector)) fire(error_id::script_invalid_arg, value);
}

// ---- Raw elements -------------------------------------------------------------------------------

template <class T>
T load(const uint8_t* p) {
  T value;
  // memcpy reads and writes at any byte offset, so elements need no alignment in the buffer and no
  // pointer of another type ever reads the bytes.
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <class T>
void store(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

void write_integer(uint8_t* p, uint32_t unit, int32_t value) {
  // Only the low unit bytes of the two's-complement bits are kept. For example, 300 in unit 1
  // stores 44, and -1 in unit 2 stores 0xFFFF. Any unit other than 1 or 2 stores all 32 bits.
  auto bits = static_cast<uint32_t>(value);
  switch (unit) {
    case 1: store(p, static_cast<uint8_t>(bits)); break;
    case 2: store(p, static_cast<uint16_t>(bits)); break;
    default: store(p, bits); break;
  }
}

void write_float(uint8_t* p, uint32_t unit, double value) {
  // Unit 4 rounds the double to the nearest float before storing; any other unit stores the full
  // double.
  if (unit == 8)
    store(p, value);
  else
    store(p, static_cast<float>(value));
}

// Repeats the first `run` bytes at `place` until `total` bytes are filled, doubling the copy.
void repeat(uint8_t* place, size_t run, size_t total) {
  // Each pass copies the bytes already filled onto the next span. Source and target never overlap,
  // because chunk never exceeds done. For example, run 2 and total 8 copy 2 bytes, then 4. Callers
  // pass a total that is a whole multiple of run, so a run of 0 only comes with a total of 0, and
  // then the loop does not start.
  for (size_t done = run; done < total;) {
    size_t chunk = std::min(done, total - done);
    std::memcpy(place + done, place, chunk);
    done += chunk;
  }
}

// ---- Element-wise kernels -----------------------------------------------------------------------
// One plain loop per element size and operation, so that the compiler can vectorise it. The
// low bits of a wrapped 32-bit sum, difference, product or bitwise result depend only on the
// low bits of the operands, so integers of every size combine in their own width.

template <class T, class F>
void map_elements(uint8_t* p, uint32_t n, F f) {
  // The result overwrites each element in place. The index is widened to size_t before it is
  // scaled.
  for (uint32_t i = 0; i < n; ++i) store<T>(p + size_t{i} * sizeof(T), f(load<T>(p + size_t{i} * sizeof(T))));
}

template <class T, class F>
void zip_elements(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n, F f) {
  // `out` may be a separate buffer from `a` and `b`; each element is read before the store at the
  // same offset.
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = size_t{i} * sizeof(T);
    store<T>(out + at, f(load<T>(a + at), load<T>(b + at)));
  }
}

// Every other operation, the bitwise ones included, is done on raw bits and wraps instead of
// raising.
bool wrapping_op_p(int32_t op) { return op != math_op::divide && op != math_op::remainder; }

// Any op not named above falls to xor, so callers reach this only with ops that pass
// wrapping_op_p.
uint32_t wrap(int32_t op, uint32_t x, uint32_t y) {
  switch (op) {
    case math_op::add: return x + y;
    case math_op::subtract: return x - y;
    case math_op::multiply: return x * y;
    case math_op::or_: return x | y;
    case math_op::and_: return x & y;
    default: return x ^ y;
  }
}

template <class U>
void wrap_with_scalar(uint8_t* p, uint32_t n, int32_t op, uint32_t s) {
  // The 32-bit result is cut back to the element width. For example, with U = uint8_t, 200 + 100
  // gives 300, which is stored as 44.
  auto narrow = [](uint32_t x) { return static_cast<U>(x); };
  switch (op) {
    case math_op::add: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} + s); }); break;
    case math_op::subtract: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} - s); }); break;
    case math_op::multiply: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} * s); }); break;
    case math_op::or_: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} | s); }); break;
    case math_op::and_: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} & s); }); break;
    default: map_elements<U>(p, n, [=](U x) { return narrow(uint32_t{x} ^ s); }); break;
  }
}

template <class U>
void wrap_pairs(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n, int32_t op) {
  auto narrow = [](uint32_t x) { return static_cast<U>(x); };
  switch (op) {
    // The operands are widened to uint32_t, so sums, differences and products wrap under unsigned
    // arithmetic rather than overflowing a promoted int.
    case math_op::add: zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} + y); }); break;
    case math_op::subtract: zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} - y); }); break;
    case math_op::multiply:
      zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} * uint32_t{y}); });
      break;
    case math_op::or_: zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} | y); }); break;
    case math_op::and_: zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} & y); }); break;
    default: zip_elements<U>(out, a, b, n, [=](U x, U y) { return narrow(uint32_t{x} ^ y); }); break;
  }
}

template <class T>
void float_with_scalar(uint8_t* p, uint32_t n, int32_t op, double s) {
  switch (op) {
    case math_op::add: map_elements<T>(p, n, [=](T x) { return static_cast<T>(double{x} + s); }); break;
    case math_op::subtract: map_elements<T>(p, n, [=](T x) { return static_cast<T>(double{x} - s); }); break;
    case math_op::multiply: map_elements<T>(p, n, [=](T x) { return static_cast<T>(double{x} * s); }); break;
    case math_op::divide: map_elements<T>(p, n, [=](T x) { return static_cast<T>(double{x} / s); }); break;
    default: map_elements<T>(p, n, [=](T x) { return static_cast<T>(float_::do_math_op(x, s, op)); }); break;
  }
}

template <class T>
void float_pairs(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n, int32_t op) {
  // The same per-op choice as float_with_scalar, but both operands come from vectors of one
  // element size.
  switch (op) {
    case math_op::add: zip_elements<T>(out, a, b, n, [](T x, T y) { return static_cast<T>(double{x} + y); }); break;
    case math_op::subtract:
      zip_elements<T>(out, a, b, n, [](T x, T y) { return static_cast<T>(double{x} - y); });
      break;
    case math_op::multiply:
      zip_elements<T>(out, a, b, n, [](T x, T y) { return static_cast<T>(double{x} * y); });
      break;
    case math_op::divide: zip_elements<T>(out, a, b, n, [](T x, T y) { return static_cast<T>(double{x} / y); }); break;
    default:
      zip_elements<T>(out, a, b, n, [=](T x, T y) { return static_cast<T>(float_::do_math_op(x, y, op)); });
      break;
  }
}

// Integer division element by element: a zero divisor or the most negative value by -1
// raises its error with the elements before it already changed.
void divide_with_scalar(uint8_t* p, uint32_t n, uint32_t unit, bool chars, int32_t op, int32_t s) {
  // Results, remainder included, are narrowed to the unit by write_integer. The chars flag tells
  // read_integer that the elements are char! values.
  for (uint32_t i = 0; i < n; ++i, p += unit)
    write_integer(p, unit, integer::do_math_op(op, read_integer(p, unit, chars), s, nullptr));
}

// The number on the left of a subtraction, division or remainder: number op element, one by
// one, so that a zero divisor raises with the elements before it already changed.
bool commutative_p(int32_t op) { return op != math_op::subtract && op != math_op::divide && op != math_op::remainder; }

void float_scalar_first(uint8_t* p, uint32_t n, uint32_t unit, int32_t op, double s) {
  // The scalar is the left operand. For example, 10 - [1 2] becomes [9 8].
  for (uint32_t i = 0; i < n; ++i, p += unit) write_float(p, unit, float_::do_math_op(s, read_float(p, unit), op));
}

void integer_scalar_first(uint8_t* p, uint32_t n, uint32_t unit, bool chars, int32_t op, int32_t s) {
  for (uint32_t i = 0; i < n; ++i, p += unit) {
    int32_t x = read_integer(p, unit, chars);
    // Subtraction is done on unsigned bits so it wraps like the element-first kernels. For
    // example, 5 - 7 in unit 1 stores 0xFE. Divide and remainder go through integer::do_math_op
    // and can raise.
    int32_t result = op == math_op::subtract
                         ? static_cast<int32_t>(static_cast<uint32_t>(s) - static_cast<uint32_t>(x))
                         : integer::do_math_op(op, s, x, nullptr);
    write_integer(p, unit, result);
  }
}

// Operations float! arithmetic does not have raise its error even on an empty vector.
void require_float_op(int32_t op) {
  // The call is made only for the error it raises on ops numbered above remainder; its result is
  // dropped.
  if (op > math_op::remainder) float_::do_math_op(0.0, 0.0, op);
}

// ---- Arithmetic -----------------------------------------------------------------------------------

void float_vector_math(const cell& vector, int32_t op, const cell& scalar, bool scalar_first) {
  double s;
  // An integer! scalar is converted to double. float! and percent! give their float value, and any
  // other type raises not-done before any element changes.
  switch (scalar.type()) {
    case TYPE_INTEGER: s = integer::get(scalar); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT: s = scalar::float_value(scalar); break;
    default: fire(error_id::internal_not_done);
  }
  // The op is checked before any element is touched.
  require_float_op(op);
  uint8_t* p = element_address(vector, clamped_head(vector));
  uint32_t n = length_of(vector);
  // 0 - x and 1 / x are not identities, so the scalar-first path runs before the shortcut below
  // and takes no shortcut.
  if (scalar_first && !commutative_p(op)) {
    float_scalar_first(p, n, unit_of(vector), op, s);
    return;
  }
  // Adding or subtracting 0.0, and multiplying or dividing by 1.0, skips the pass over the
  // elements altogether.
  bool identity = ((op == math_op::add || op == math_op::subtract) && s == 0.0) ||
                  ((op == math_op::multiply || op == math_op::divide) && s == 1.0);
  if (identity) return;
  if (unit_of(vector) == 8)
    float_with_scalar<double>(p, n, op, s);
  else
    float_with_scalar<float>(p, n, op, s);
}

void integer_vector_math(const cell& vector, int32_t op, const cell& scalar, bool scalar_first) {
  int32_t s;
  // A float! or percent! scalar is cut to int32 by float_::truncate_to_int32 before any element
  // changes.
  switch (scalar.type()) {
    case TYPE_INTEGER: s = integer::get(scalar); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT: s = float_::truncate_to_int32(scalar::float_value(scalar)); break;
    default: fire(error_id::internal_not_done);
  }
  uint32_t unit = unit_of(vector);
  uint8_t* p = element_address(vector, clamped_head(vector));
  uint32_t n = length_of(vector);
  if (scalar_first && !commutative_p(op)) {
    integer_scalar_first(p, n, unit, element_type(vector) == TYPE_CHAR, op, s);
    return;
  }
  // The same shortcut as for floats; dividing by 1 thus also skips the per-element division calls.
  bool identity = ((op == math_op::add || op == math_op::subtract) && s == 0) ||
                  ((op == math_op::multiply || op == math_op::divide) && s == 1);
  if (identity) return;
  // Divide and remainder are done one element at a time so that integer::do_math_op can raise its
  // errors.
  if (!wrapping_op_p(op)) {
    divide_with_scalar(p, n, unit, element_type(vector) == TYPE_CHAR, op, s);
    return;
  }
  // The wrapping ops work on raw bits at the element width. For example, a unit-2 element 0xFFFF
  // plus 1 stores 0.
  auto bits = static_cast<uint32_t>(s);
  switch (unit) {
    case 1: wrap_with_scalar<uint8_t>(p, n, op, bits); break;
    case 2: wrap_with_scalar<uint16_t>(p, n, op, bits); break;
    default: wrap_with_scalar<uint32_t>(p, n, op, bits); break;
  }
}

// In place over the elements from the head; `scalar_first` puts the number on the left.
cell* combine(int32_t op, cell* vector, const cell& scalar, bool scalar_first) {
  // float_type_p picks the double kernels; all other element types use the integer ones. The
  // vector's cell and node are kept, so the caller sees the change in place.
  if (float_type_p(element_type(*vector)))
    float_vector_math(*vector, op, scalar, scalar_first);
  else
    integer_vector_math(*vector, op, scalar, scalar_first);
  return vector;
}

// Pairs of elements of different sizes, each read by its own unit.
void mixed_pairs(uint8_t* out, uint32_t unit, const uint8_t* a, uint32_t unit_a, const uint8_t* b, uint32_t unit_b,
                 uint32_t n, uint8_t type, int32_t op) {
  // Each operand is widened by its own unit and the result is narrowed to the larger one. For
  // example, an 8-bit 200 plus a 32-bit 100 gives 300 in a 32-bit result. same_size_pairs also
  // sends divide and remainder here, so each pair can raise on its own.
  bool chars = type == TYPE_CHAR;
  for (uint32_t i = 0; i < n; ++i, out += unit, a += unit_a, b += unit_b) {
    if (float_type_p(type)) {
      write_float(out, unit, float_::do_math_op(read_float(a, unit_a), read_float(b, unit_b), op));
      continue;
    }
    int32_t x = read_integer(a, unit_a, chars), y = read_integer(b, unit_b, chars);
    int32_t result = wrapping_op_p(op)
                         ? static_cast<int32_t>(wrap(op, static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
                         : integer::do_math_op(op, x, y, nullptr);
    write_integer(out, unit, result);
  }
}

void same_size_pairs(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t unit, uint32_t n, uint8_t type,
                     int32_t op) {
  // Same-size operands take the vectorisable kernels, except for integer divide and remainder,
  // which need per-pair error checks.
  if (float_type_p(type)) {
    if (unit == 8)
      float_pairs<double>(out, a, b, n, op);
    else
      float_pairs<float>(out, a, b, n, op);
  } else if (!wrapping_op_p(op)) {
    mixed_pairs(out, unit, a, unit, b, unit, n, type, op);
  } else if (unit == 1) {
    wrap_pairs<uint8_t>(out, a, b, n, op);
  } else if (unit == 2) {
    wrap_pairs<uint16_t>(out, a, b, n, op);
  } else {
    wrap_pairs<uint32_t>(out, a, b, n, op);
  }
}

// Two vectors: a new buffer of the larger unit and the shorter length, written into the first
// argument's cell; neither operand changes.
cell* vectors_math(int32_t op, cell* first, const cell& second) {
  uint8_t type = element_type(*first);
  // Element types must match, but the units may differ.
  if (element_type(second) != type) fire(error_id::script_not_same_type);
  // An unsupported float op raises before any allocation.
  if (float_type_p(type)) require_float_op(op);
  uint32_t unit_a = unit_of(*first), unit_b = unit_of(second), unit = std::max(unit_a, unit_b);
  // For example, lengths 3 and 5 give a 3-element result. An empty operand gives an empty vector.
  uint32_t n = std::min(length_of(*first), length_of(second));
  node_id node = alloc_by_unit(n, unit);
  // The buffers are read only after the allocation, which may have moved them.
  uint8_t* out = buffer_of(node)->head();
  const uint8_t* a = element_address(*first, clamped_head(*first));
  const uint8_t* b = element_address(second, clamped_head(second));
  if (unit_a == unit_b)
    same_size_pairs(out, a, b, unit, n, type, op);
  else
    mixed_pairs(out, unit, a, unit_a, b, unit_b, n, type, op);
  // The tail is in bytes and is moved only after all elements are written; the new cell starts at
  // index 0.
  buffer_of(node)->tail += n * unit;
  *first = make_cell(node, type);
  return first;
}

cell* do_math(int32_t op) {
  cell* first = stack::argument(0);
  // A vector as the second argument selects the two-vector path; any other value goes to the
  // in-place scalar path.
  cell second = *stack::argument(1);
  if (second.type() == TYPE_VECTOR) return vectors_math(op, first, second);
  return do_math_op(op, first, &second);
}

// ---- Making -----------------------------------------------------------------------------------------

struct make_plan {
  uint8_t type = TYPE_INTEGER;
  // Bytes per element.
  uint32_t unit = 0;  // 0: the type's default
  // Wider than 32 bits so that max against the data length and check_size see the value without
  // wrapping.
  int64_t count = 0;
  cell data = none::value;  // a block of initial values, or none
};

const element_kind* kind_named(const cell& word) {
  // The compare ignores case but includes the "!", so "Integer!" matches and "integer" does not.
  const char* name = symbol::name(word::symbol_of(word));
  for (const element_kind& kind : kinds)
    if (strcasecmp(name, kind.name) == 0) return &kind;
  return nullptr;
}

// An integer! is taken as it is. A float must lie inside the int32 range and is then truncated
// toward zero, so 3.9 gives 3. The test is written negated so that NaN also fails and raises
// out-of-range.
int64_t count_from_number(const cell& value, const cell& spec) {
  if (value.type() == TYPE_INTEGER) return integer::get(value);
  double x = scalar::float_value(value);
  if (!(x > -2147483649.0 && x < 2147483648.0)) fire(error_id::script_out_of_range, spec);
  return static_cast<int32_t>(x);
}

// A spec block that starts with an element type word: the type, the bit size, then a count
// and initial data, or the initial data alone.
void plan_typed(make_plan& plan, const cell& spec, const cell* cells, uint32_t at, uint32_t total) {
  // At least two cells are required from the index, so [percent!] alone is refused even though
  // percent! takes no size.
  if (total - at < 2) bad_make_arg(spec);
  const element_kind* kind = kind_named(cells[at]);
  if (!kind) bad_make_arg(spec);
  plan.type = kind->type;
  uint32_t next = at + 1;
  // percent! is always 8 bytes; an integer after it is skipped unread as a size. For example,
  // [percent! 32 [...]] still makes 64-bit elements.
  if (kind->type == TYPE_PERCENT) {
    plan.unit = 8;
    if (cells[next].type() == TYPE_INTEGER) ++next;
  } else {
    if (cells[next].type() != TYPE_INTEGER) invalid_spec_field(spec);
    int32_t bits = integer::get(cells[next]);
    // char! and integer! accept 8, 16 or 32 bits, and float! accepts 32 or 64. For example, 16
    // gives unit 2.
    bool allowed = kind->type == TYPE_FLOAT ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 32;
    if (!allowed) bad_make_arg(spec);
    plan.unit = static_cast<uint32_t>(bits / 8);
    ++next;
  }
  // A spec that ends after the size gives count 0 and no data, so make builds an empty vector of
  // that kind.
  if (next >= total) return;
  const cell& after = cells[next];
  // Cells after the data block are not looked at.
  if (after.type() == TYPE_INTEGER) {
    plan.count = integer::get(after);
    if (next + 1 < total) {
      if (cells[next + 1].type() != TYPE_BLOCK) invalid_spec_field(spec);
      plan.data = cells[next + 1];
    }
  } else if (after.type() == TYPE_BLOCK) {
    plan.data = after;
  } else {
    invalid_spec_field(spec);
  }
}

make_plan plan_of(const cell& spec) {
  make_plan plan;
  // A bare number gives only a count; the type stays integer! with its default unit.
  switch (spec.type()) {
    case TYPE_INTEGER:
    case TYPE_FLOAT: plan.count = count_from_number(spec, spec); return plan;
    case TYPE_BLOCK: break;
    default: fire(error_id::internal_not_done);
  }
  series_buffer* b = buffer_of(spec.payload2);
  uint32_t total = b->count();
  const uint32_t at = clamped_head(spec, total);
  // An empty block, or one indexed at its tail, keeps the integer! defaults with count 0.
  if (at == total) return plan;
  const cell* cells = b->cells();
  if (cells[at].type() == TYPE_WORD) {
    plan_typed(plan, spec, cells, at, total);
  } else {
    // Without a leading word, the first value's type becomes the element type and the whole block
    // from its index is the data. For example, [1.5 2.5] makes float! elements of the default 8
    // bytes. A type outside the kinds table makes `make` raise.
    plan.type = cells[at].type();
    plan.data = spec;
  }
  return plan;
}

uint32_t block_length(const cell& block) {
  // Counts the cells from the clamped index to the tail.
  uint32_t total = buffer_of(block.payload2)->count();
  return total - clamped_head(block, total);
}

// ---- Text forms -------------------------------------------------------------------------------------

int32_t append_text(cell& out, const char* text, int32_t budget) {
  text::append_c_string(out, text);
  // The budget is charged by the byte length of the text and may go negative.
  return budget - static_cast<int32_t>(std::strlen(text));
}

// A molded element reads back to the same number: a 64-bit float has the shortest digits that do,
// as mold of float! writes them; a 32-bit one the fewest whose double, made 32 bits again, does.
const char* molded_float(double x, uint32_t unit) {
  // Values that float_::special_p picks out skip the digit search and use float_::format, in mode
  // 0 for 32-bit elements and 1 for 64-bit ones.
  if (float_::special_p(x)) return float_::format(x, unit == 4 ? 0 : 1);
  if (unit == 4) {
    // Each precision is parsed back and compared after rounding both sides to float; the first
    // match is molded from the parsed double. For example, the float nearest 0.1 matches at the
    // first precision and molds as 0.1.
    for (int precision = 1; precision < 9; ++precision) {
      const char* text = form_float(x, precision, true);
      const double near = tav::strtod(text, text + std::strlen(text), 0, nullptr);
      if (static_cast<float>(near) == static_cast<float>(x)) return form_float(near, 0, true);
    }
  }
  // 64-bit elements come here directly, and so does a 32-bit one when no precision below 9
  // matched.
  return form_float(x, 0, true);
}

int32_t write_element(cell& out, const uint8_t* p, uint32_t unit, uint8_t type, text_action action, int32_t budget) {
  const bool mold = action == text_action::mold;
  switch (type) {
    case TYPE_INTEGER: return append_text(out, integer::to_c_string(read_integer(p, unit, false)), budget);
    case TYPE_CHAR: {
      // Char elements are charged 4 budget units when molded and 1 when formed, whatever length
      // append_escaped_char actually writes.
      auto cp = static_cast<uint32_t>(read_integer(p, unit, true));
      if (mold) text::append_c_string(out, "#\"");
      string::append_escaped_char(out, cp, false);
      if (mold) text::append_char(out, '"');
      return budget - (mold ? 4 : 1);
    }
    case TYPE_FLOAT:
      if (mold) return append_text(out, molded_float(read_float(p, unit), unit), budget);
      return append_text(out, float_::format(read_float(p, unit), unit == 4 ? 0 : 1), budget);
    // percent! elements are written at a hundred times their stored value, with float_::format
    // modes 2 and 3 by unit.
    default: return append_text(out, float_::format(read_float(p, unit) * 100.0, unit == 4 ? 2 : 3), budget);
  }
}

// ---- Comparison ---------------------------------------------------------------------------------

bool equality_op_p(int32_t op) {
  // For these ops, any difference in length already settles the answer, so compare can skip
  // reading the elements.
  return op == actions::op::equal || op == actions::op::not_equal || op == actions::op::strict_equal ||
         op == actions::op::find;
}

// Unordered pairs would give 0 here, but compare_elements deals with NaN before calling it.
int32_t order(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

// The first different pair over the shorter length decides; a NaN in a pair answers equal.
int32_t compare_elements(const cell& a, const cell& b, uint32_t n) {
  // The two units may differ; each side is read by its own, so an 8-bit and a 32-bit vector
  // holding equal numbers compare equal.
  uint8_t type = element_type(a);
  uint32_t unit_a = unit_of(a), unit_b = unit_of(b);
  const uint8_t* pa = element_address(a, clamped_head(a));
  const uint8_t* pb = element_address(b, clamped_head(b));
  for (uint32_t i = 0; i < n; ++i, pa += unit_a, pb += unit_b) {
    if (float_type_p(type)) {
      double x = read_float(pa, unit_a), y = read_float(pb, unit_b);
      if (std::isnan(x) || std::isnan(y)) return 0;
      if (int32_t d = order(x, y)) return d;
    } else {
      int32_t x = read_integer(pa, unit_a, type == TYPE_CHAR), y = read_integer(pb, unit_b, type == TYPE_CHAR);
      if (x != y) return x < y ? -1 : 1;
    }
  }
  // 2 means all n pairs matched and is outside -1..1, which lets compare fall back to the lengths.
  // For example, [1 2] against [1 2 3] returns 2 here.
  return 2;
}

// ---- Series element access ----------------------------------------------------------------------

cell element(const cell& vector, uint32_t position) {
  // The position is absolute from the buffer start; the element comes back as a cell of the
  // vector's element type.
  return get_value(element_address(vector, position), unit_of(vector), element_type(vector));
}

void store_element(const cell& vector, uint32_t position, const cell& value) {
  // The value's type chooses how the bytes are written, and the vector's unit chooses how many.
  set_value(element_address(vector, position), value, unit_of(vector));
}

// ---- Editing --------------------------------------------------------------------------------------

// The values an insertion or change writes: cells of a block from its index, or one value.
struct source_values {
  // Either the block whose cells are written or the single value itself.
  cell value;
  bool cells = false;
  uint32_t from = 0;
  uint32_t count = 1;

  // Block cells are read from the buffer on each call, so every read sees where the block is at
  // that moment.
  cell at(uint32_t k) const { return cells ? buffer_of(value.payload2)->cells()[from + k] : value; }
};

source_values values_of(const cell& value, bool many) {
  source_values source{value};
  if (many) {
    source.cells = true;
    source.count = block_length(value);
    // The tail count minus the length from the index equals the block's clamped index.
    source.from = buffer_of(value.payload2)->count() - source.count;
  }
  return source;
}

// Every value is checked before anything is written, so a refused value leaves the vector whole.
void require_values(const cell& vector, const source_values& source) {
  // For example, [1 2.0] offered to an integer! vector is refused on 2.0 before 1 is written.
  for (uint32_t k = 0; k < source.count; ++k) require_element_type(vector, source.at(k));
}

void write_values(uint8_t* place, uint32_t unit, const source_values& source) {
  // Values are written one after another from `place`, each narrowed or rounded to the unit.
  for (uint32_t k = 0; k < source.count; ++k) set_value(place + size_t{k} * unit, source.at(k), unit);
}

// Twice the buffer's current byte size, passed to series::open_gap as the size to grow to.
uint64_t grown_size(const cell& vector) { return 2 * uint64_t{buffer(vector)->size}; }

}  // namespace

// ---- Element helpers ----------------------------------------------------------------------------

cell get_value(const uint8_t* address, uint32_t unit, uint8_t type) {
  // float! and percent! keep their own type in the cell, char! is rebuilt from its code point, and
  // every other type reads as a signed integer.
  switch (type) {
    case TYPE_FLOAT:
    case TYPE_PERCENT: return scalar::float_cell(read_float(address, unit), type);
    case TYPE_CHAR: return char_::value_of(static_cast<uint32_t>(read_integer(address, unit, true)));
    default: return scalar::integer(read_integer(address, unit, false));
  }
}

void set_value(uint8_t* address, const cell& value, uint32_t unit) {
  switch (value.type()) {
    case TYPE_CHAR:
    // A char's code point and an integer's value both sit in payload2 and are narrowed to the
    // unit. A code point above 255 in unit 1 keeps only its low byte.
    case TYPE_INTEGER: write_integer(address, unit, static_cast<int32_t>(value.payload2)); break;
    case TYPE_FLOAT:
    case TYPE_PERCENT: write_float(address, unit, scalar::float_value(value)); break;
    // Any other type raises invalid-type and writes nothing.
    default: fire(error_id::script_invalid_type, datatype_of(value.type()));
  }
}

cell* to_block(const cell& vector, cell& block) {
  // Copied first, so the elements can still be read when `block` and `vector` name the same cell.
  cell source = vector;
  uint32_t from = clamped_head(source), n = length_of(source);
  // The block gets room for at least one cell, so an empty vector still makes a block with
  // capacity.
  block::make_at(block, static_cast<int32_t>(std::max(n, 1u)));
  for (uint32_t k = 0; k < n; ++k) block::append_cell(block, element(source, from + k));
  return &block;
}

cell* make_at(cell& target, uint32_t count, uint8_t type, uint32_t unit) {
  // An oversized request raises before target is changed.
  check_size(count, unit);
  target = unset::value;
  node_id node = alloc_by_unit(count, unit);
  target = make_cell(node, type);
  return &target;
}

void append_value(cell& vector, const cell& value) {
  // Copied before the buffer can grow, because callers pass references into block storage.
  cell stored = value;
  require_element_type(vector, stored);
  uint32_t unit = unit_of(vector);
  series_buffer* b = buffer(vector);
  // Checks room for one more element before expand_series is asked for more.
  check_size(uint64_t{b->count()} + 1, unit);
  // tail and size are in bytes. expand_series returns the buffer to use from here on, so b is
  // replaced by its result.
  if (uint64_t{b->tail} + unit > b->size) b = expand_series(b, 0);
  set_value(b->end(), stored, unit);
  b->tail += unit;
}

void append_values(cell& vector, const cell& block) {
  cell source = block;
  uint32_t n = block_length(source);
  // The block's clamped index: its tail count minus the length from the index.
  uint32_t from = buffer_of(source.payload2)->count() - n;
  // Each cell is read again after the previous append, which may have moved the block.
  for (uint32_t k = 0; k < n; ++k) append_value(vector, buffer_of(source.payload2)->cells()[from + k]);
}

// Elements run from the index to the tail, separated by single spaces, with none after the last.
// With `part`, writing stops before an element once the budget has fallen below 1, so one element
// can overrun it. The rest of the budget is returned and may be negative.
int32_t form_values(const cell& vector, cell& buffer, text_action action, bool part, int32_t budget) {
  cell source = vector;
  uint8_t type = element_type(source);
  uint32_t unit = unit_of(source);
  uint32_t from = clamped_head(source), total = count_of(source);
  for (uint32_t k = from; k < total; ++k) {
    if (part && budget < 1) break;
    // Writing the text may move the elements: read them again each time.
    budget = write_element(buffer, element_address(source, k), unit, type, action, budget);
    if (k + 1 < total) {
      text::append_char(buffer, ' ');
      budget -= 1;
    }
  }
  return budget;
}

// vector op number, changed in place in the vector's cell.
cell* do_math_op(int32_t op, cell* vector, cell* scalar) { return combine(op, vector, *scalar, false); }
// number op vector, also in place. For example, 10 - [1 2] leaves [9 8] in the vector.
cell* do_math_number_first(int32_t op, cell* vector, cell* scalar) { return combine(op, vector, *scalar, true); }

// ---- Handlers ------------------------------------------------------------------------------------

cell* make(cell*, cell* spec, int32_t) {
  make_plan plan = plan_of(*spec);
  const element_kind* kind = kind_of(plan.type);
  if (!kind) fire(error_id::script_invalid_type, datatype_of(plan.type));
  // A size from the spec wins; otherwise the kind's default applies.
  uint32_t unit = plan.unit ? plan.unit : kind->default_unit;
  int64_t given = plan.data.type() == TYPE_BLOCK ? block_length(plan.data) : 0;
  // A count larger than the data asks for zeros after the data. A smaller count is raised to the
  // data length. For example, [integer! 32 1 [1 2 3]] makes 3 elements.
  bool zero_fill = plan.count > given;
  int64_t count = std::max(plan.count, given);
  // The capacity is at least 1 element even for an empty or negative count; make vector! -5 gives
  // an empty vector.
  check_size(static_cast<uint64_t>(std::max<int64_t>(count, 1)), unit);
  cell* result = stack::push_cell();
  make_at(*result, static_cast<uint32_t>(std::max<int64_t>(count, 1)), plan.type, unit);
  // Data values are appended one at a time, so each must match the element type exactly.
  if (plan.data.type() == TYPE_BLOCK) append_values(*result, plan.data);
  if (zero_fill) {
    series_buffer* b = buffer(*result);
    // For example, [integer! 16 5 [1 2]] appends 4 bytes, zeroes the remaining 6 and sets the tail
    // to offset + 10.
    size_t end = static_cast<size_t>(count) * unit;
    std::memset(b->end(), 0, end - b->used());
    b->tail = b->offset + static_cast<uint32_t>(end);
  }
  return result;
}

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  // A non-null part makes the budget a limit; otherwise it is only counted down.
  return form_values(*value, *buffer, text_action::form, part != nullptr, limit);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  cell source = *value;
  const element_kind* kind = kind_of(element_type(source));
  // Plain form needs a non-empty vector of a known kind at its default unit. For example, 32-bit
  // integers mold as make vector! [1 2 3], while 16-bit ones mold as make vector! [integer! 16 [1
  // 2 3]]. An empty vector always gets the header.
  bool plain = length_of(source) > 0 && kind && unit_of(source) == kind->default_unit;
  // `only` leaves out the outer "make vector! [" and its closing bracket.
  if (!options.only) limit = append_text(*buffer, "make vector! [", limit);
  if (!plain) {
    limit = append_text(*buffer, kind ? kind->name : "integer!", limit);
    text::append_char(*buffer, ' ');
    // The limit - 1 pays for the space written just before.
    limit = append_text(*buffer, integer::to_c_string(static_cast<int32_t>(unit_of(source) * 8)), limit - 1);
    limit = append_text(*buffer, " [", limit);
  }
  limit = form_values(source, *buffer, text_action::mold, options.part != nullptr, limit);
  if (!plain) limit = append_text(*buffer, "]", limit);
  if (!options.only) limit = append_text(*buffer, "]", limit);
  return limit;
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  // A non-vector right-hand value is reported as not comparable instead of raising.
  if (value2->type() != TYPE_VECTOR) return actions::not_comparable;
  const cell& a = *value1;
  const cell& b = *value2;
  if (element_type(a) != element_type(b)) fire(error_id::script_not_same_type);
  // Same node and the same raw index, not the clamped one.
  bool same = a.payload2 == b.payload2 && a.payload1 == b.payload1;
  // same? only answers 0 or -1.
  if (op == actions::op::same) return same ? 0 : -1;
  bool equality = equality_op_p(op);
  if (same && equality) return 0;
  uint32_t length_a = length_of(a), length_b = length_of(b);
  // Two empty vectors are equal whatever their units.
  if (length_a == 0 && length_b == 0) return 0;
  // 1 stands for unequal here without any element being read.
  if (length_a != length_b && equality) return 1;
  int32_t d = compare_elements(a, b, std::min(length_a, length_b));
  if (d != 2) return d;
  // If all compared pairs match, the shorter vector orders first.
  return length_a < length_b ? -1 : length_a > length_b ? 1 : 0;
}

// Each action reads its two operands from the stack through do_math.
cell* add() { return do_math(math_op::add); }
cell* divide() { return do_math(math_op::divide); }
cell* multiply() { return do_math(math_op::multiply); }
cell* remainder() { return do_math(math_op::remainder); }
cell* subtract() { return do_math(math_op::subtract); }
cell* and_() { return do_math(math_op::and_); }
cell* or_() { return do_math(math_op::or_); }
cell* xor_() { return do_math(math_op::xor_); }

cell* insert(cell* series, cell* value, insert_options options) {
  cell target = *series;
  uint8_t type = value->type();
  // Block, paren and hash values supply their cells; any other value, a vector included, is one
  // value.
  source_values source = values_of(*value, type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH);
  // /part only shortens a block source, and only when it is at least 1.
  if (source.cells && options.part >= 1 && static_cast<uint32_t>(options.part) < source.count)
    source.count = static_cast<uint32_t>(options.part);
  // Nothing to insert, or a dup below 1, returns the series unchanged before any check or
  // allocation.
  if (source.count == 0 || options.dup < 1) return series;
  uint32_t unit = unit_of(target), total = count_of(target);
  uint64_t inserted = uint64_t{source.count} * static_cast<uint32_t>(options.dup);
  check_size(inserted + total, unit);
  // Every value is checked before the gap opens.
  require_values(target, source);
  // Append writes at the tail; insert writes at the clamped index.
  uint32_t at = options.append ? total : clamped_head(target);
  series_buffer* b = series::open_gap(target.payload2, at, static_cast<uint32_t>(inserted), grown_size(target));
  // place is computed from the buffer open_gap returns, not from the one read before it.
  uint8_t* place = b->head() + size_t{at} * unit;
  write_values(place, unit, source);
  // One copy of the values is written, then repeated to fill all dup copies.
  repeat(place, size_t{source.count} * unit, static_cast<size_t>(inserted) * unit);
  // Insert moves the index past the new elements, while append leaves it. For example, two values
  // with dup 3 at index 2 give index 8.
  if (!options.append) series->payload1 = at + static_cast<uint32_t>(inserted);
  return series;
}

cell* change(cell* series, cell* value, int32_t part, bool, int32_t dup) {
  cell target = *series;
  uint32_t index = clamped_head(target);
  // The edit works from the clamped index.
  target.payload1 = index;
  cell new_value = *value;
  // A dup below 1 returns before ownership::check is called.
  if (dup < 1) return series;
  // When this call returns true, it is called again with words::changed once the edit is done.
  bool owned = ownership::check(target, words::change, new_value, static_cast<int32_t>(index), part);

  uint32_t unit = unit_of(target), total = count_of(target);
  index = std::min(index, total);
  uint32_t rest = total - index;
  source_values source = values_of(new_value, series::any_block_p(new_value.type()));
  // A vector's elements are set aside first: the source may be the target itself.
  std::vector<uint8_t> aside;
  if (new_value.type() == TYPE_VECTOR) {
    // A vector source must match both the element type and the unit, because its bytes are copied
    // unchanged.
    if (element_type(new_value) != element_type(target) || unit_of(new_value) != unit)
      fire(error_id::script_not_same_type);
    source.count = length_of(new_value);
    const uint8_t* from = element_address(new_value, clamped_head(new_value));
    aside.assign(from, from + size_t{source.count} * unit);
  } else {
    require_values(target, source);
  }
  uint64_t inserted = uint64_t{source.count} * static_cast<uint32_t>(dup);
  // With part given, at most `rest` elements are removed; without it, as many as are inserted. For
  // example, changing index 1 of [1 2 3 4 5] with [8 9] removes 2 and gives [1 8 9 4 5], while
  // part 0 inserts only.
  uint32_t removed = part >= 0 ? std::min(static_cast<uint32_t>(part), rest)
                               : static_cast<uint32_t>(std::min<uint64_t>(inserted, rest));
  check_size(uint64_t{total} - removed + inserted, unit);

  node_id node = target.payload2;
  // The buffer is resized only by the difference; equal counts overwrite in place.
  if (inserted > removed)
    series::open_gap(node, index + removed, static_cast<uint32_t>(inserted - removed), grown_size(target));
  else if (inserted < removed)
    series::close_gap(node, index + static_cast<uint32_t>(inserted), removed - static_cast<uint32_t>(inserted));
  // Read after the gap change, which may have replaced the buffer.
  uint8_t* place = buffer_of(node)->head() + size_t{index} * unit;
  if (new_value.type() == TYPE_VECTOR) {
    // Skipped for an empty aside, whose data pointer may be null.
    if (!aside.empty()) std::memcpy(place, aside.data(), aside.size());
  } else {
    write_values(place, unit, source);
  }
  repeat(place, size_t{source.count} * unit, static_cast<size_t>(inserted) * unit);
  if (owned) ownership::check(target, words::changed, new_value, static_cast<int32_t>(index), part);
  // The index lands after the new elements, capped at the new count.
  series->payload1 = std::min(index + static_cast<uint32_t>(inserted), static_cast<uint32_t>(count_of(target)));
  return series;
}

void init() {
  // append and insert share one handler, told apart by options.append.
  datatype::register_type(TYPE_VECTOR, datatype::actions_row{
      .make = &make, .to = unsupported, .form = &form, .mold = &mold, .compare = &compare,
      .add = &add, .divide = &divide, .multiply = &multiply, .remainder = &remainder, .subtract = &subtract,
      .and_ = &and_, .or_ = &or_, .xor_ = &xor_,
      .append = &insert, .change = &change, .insert = &insert,
      .swap = unsupported, .trim = unsupported});
  // Gives the series code this file's element reader and writer for vectors.
  series::set_vector_access({&element, &store_element});
}

}  // namespace tav::vector
