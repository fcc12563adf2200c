// Natives called in place from decoded forms: which natives, their arities, and the types each
// argument is checked against before the native's own work runs on them.
#include "interpreter/decoded_natives.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/native.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/values.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "interpreter/library_steps.hpp"
#include "interpreter/path_steps.hpp"
#include "interpreter/natives.hpp"
#include "runtime/test_switches.hpp"

namespace tav::interpreter::decoded_natives {

#ifdef TAV_TEST_MODES
namespace {
bool enabled_on = true;
}  // namespace
bool enabled() { return enabled_on; }
#endif

void read_test_mode() {
#ifdef TAV_TEST_MODES
  enabled_on = test_switch_on("TAV_DECODED_NATIVES");
#endif
}

namespace {

using type_mask = uint64_t;
static_assert(TYPE_INTEGER < 64 && TYPE_FLOAT < 64 && TYPE_PERCENT < 64 && TYPE_CHAR < 64);
constexpr type_mask bit(uint8_t type) { return type < 64 ? type_mask{1} << type : 0; }
// Narrower than the natives' own typesets where a type would raise or take a longer way (money!,
// time!, pairs in max and min): a value of such a type leaves the call to the walk.
constexpr type_mask integer = bit(TYPE_INTEGER), floats = bit(TYPE_FLOAT) | bit(TYPE_INTEGER),
                    numbers = floats | bit(TYPE_PERCENT), zero_tested = numbers | bit(TYPE_CHAR);

struct row {
  uint32_t index;  // the native's
  uint32_t arity;
  std::array<type_mask, 2> admits;
};

constexpr row rows[] = {
    {},
    {.index = natives::index_square_root, .arity = 1, .admits = {numbers}},
    {.index = natives::index_sine, .arity = 1, .admits = {floats}},
    {.index = natives::index_cosine, .arity = 1, .admits = {floats}},
    {.index = natives::index_tangent, .arity = 1, .admits = {floats}},
    {.index = natives::index_arcsine, .arity = 1, .admits = {floats}},
    {.index = natives::index_arccosine, .arity = 1, .admits = {floats}},
    {.index = natives::index_arctangent, .arity = 1, .admits = {floats}},
    {.index = natives::index_arctangent2, .arity = 2, .admits = {floats, floats}},
    {.index = natives::index_log_2, .arity = 1, .admits = {numbers}},
    {.index = natives::index_log_10, .arity = 1, .admits = {numbers}},
    {.index = natives::index_log_e, .arity = 1, .admits = {numbers}},
    {.index = natives::index_exp, .arity = 1, .admits = {numbers}},
    {.index = natives::index_shift, .arity = 2, .admits = {integer, integer}},
    {.index = natives::index_max, .arity = 2, .admits = {floats, floats}},
    {.index = natives::index_min, .arity = 2, .admits = {floats, floats}},
    {.index = natives::index_negative_p, .arity = 1, .admits = {numbers}},
    {.index = natives::index_positive_p, .arity = 1, .admits = {numbers}},
    {.index = natives::index_sign_p, .arity = 1, .admits = {numbers}},
    {.index = natives::index_zero_p, .arity = 1, .admits = {zero_tested}},
    {.index = natives::index_nan_p, .arity = 1, .admits = {numbers}},
};
constexpr uint32_t row_count = sizeof(rows) / sizeof(rows[0]);
// The rows of the actions next, at, even?, odd?, skip, back, head, tail and index?, after the natives'.
constexpr uint32_t next_row = row_count, at_row = row_count + 1, even_row = row_count + 2, odd_row = row_count + 3,
                   skip_row = row_count + 4, back_row = row_count + 5, head_row = row_count + 6,
                   tail_row = row_count + 7, index_row = row_count + 8;
// And the natives not's, type?'s and type?/word's, and the actions find's, negate's, absolute's and
// round's.
constexpr uint32_t not_row = row_count + 9, find_row = row_count + 10, negate_row = row_count + 11,
                   absolute_row = row_count + 12, round_row = row_count + 13, type_row = row_count + 14,
                   type_word_row = row_count + 15;

// The row of each native index, 0 for none.
constexpr auto by_index = [] {
  std::array<uint8_t, natives::table_slots + 1> found{};
  for (uint32_t k = 1; k < row_count; ++k) found[rows[k].index] = static_cast<uint8_t>(k);
  return found;
}();

}  // namespace

uint32_t classify_operator(const cell& operator_value, int32_t& code) {
  const uint32_t kind = detail::classify(operator_value, code);
  if (kind != detail::fast_none || !enabled()) return kind;
  if (op::source_type(operator_value) != TYPE_ACTION ||
      detail::source_of(operator_value) != detail::action_source(action_slot::divide))
    return detail::fast_none;
  code = math_op::divide;
  return detail::fast_math;
}

namespace {

// next on a series whose next is the series module's own: its position one on, stopping at its
// tail, as that does.
template <class Handler>
bool handled_by(uint8_t type, action_slot slot, Handler handler) {
  return datatype::handler_at(type, static_cast<uint32_t>(slot)) ==
         reinterpret_cast<erased_handler>(handler);
}

bool next_in_place(const cell& series_value, cell& out) {
  const uint8_t type = series_value.type();
  if (!series::any_series_p(type) || !handled_by(type, action_slot::next, &series::next)) return false;
  out = series_value;
  series::move_by(out, 1);
  return true;
}

// at of a block by an integer, as the series module's at moves it: counted from 1, from 0 for
// an index below 1, clamped to the block.
bool at_in_place(const cell& series_value, const cell& index, cell& out) {
  if (series_value.type() != TYPE_BLOCK || index.type() != TYPE_INTEGER ||
      !handled_by(TYPE_BLOCK, action_slot::at, &series::at))
    return false;
  const int32_t n = integer::get(index);
  const int64_t moved = int64_t{series::head_of(series_value)} + n - (n < 1 ? 0 : 1);
  out = series_value;
  series::set_head(out, static_cast<int32_t>(std::clamp<int64_t>(moved, 0, series::count_of(series_value))));
  return true;
}

// A series whose action in this slot is the series module's own.
template <class Handler>
bool plain_position_p(const cell& series_value, action_slot slot, Handler handler) {
  return series::any_series_p(series_value.type()) && handled_by(series_value.type(), slot, handler);
}

// skip by an integer, as the series module's skip moves it: clamped to the series.
bool skip_in_place(const cell& series_value, const cell& offset, cell& out) {
  if (offset.type() != TYPE_INTEGER || !plain_position_p(series_value, action_slot::skip, &series::skip)) return false;
  const int64_t moved = int64_t{series::head_of(series_value)} + integer::get(offset);
  out = series_value;
  series::set_head(out, static_cast<int32_t>(std::clamp<int64_t>(moved, 0, series::count_of(series_value))));
  return true;
}

// back, head, tail and index? as the series module answers them.
bool position_in_place(uint32_t row, const cell& series_value, cell& out) {
  const int32_t head = series::head_of(series_value);
  out = series_value;
  switch (row) {
    case back_row:
      if (!plain_position_p(series_value, action_slot::back, &series::back)) return false;
      if (head >= 1) series::set_head(out, head - 1);
      return true;
    case head_row:
      if (!plain_position_p(series_value, action_slot::head, &series::head)) return false;
      series::set_head(out, 0);
      return true;
    case tail_row:
      if (!plain_position_p(series_value, action_slot::tail, &series::tail)) return false;
      series::set_head(out, series::count_of(series_value));
      return true;
    default:
      if (!plain_position_p(series_value, action_slot::index_p, &series::index_p)) return false;
      out = scalar::integer(head + 1);
      return true;
  }
}

// even? and odd? of an integer, as the integer module answers.
bool parity_in_place(const cell& number, bool even, cell& out) {
  if (number.type() != TYPE_INTEGER ||
      !handled_by(TYPE_INTEGER, even ? action_slot::even_p : action_slot::odd_p, even ? &integer::even_p : &integer::odd_p))
    return false;
  out = logic::value_of(((number.payload2 & 1) == 0) == even);
  return true;
}

// find without refinements of text in a string, or of a value of a flat kind in a block, as
// their modules find it. Comparing a block's values may allocate, never raise; anything thrown
// all the same leaves the call to the walk.
bool find_in_place(const cell& series_value, const cell& value, cell& out) {
  const uint8_t type = value.type();
  const bool text = series_value.type() == TYPE_STRING && (type == TYPE_STRING || type == TYPE_CHAR) &&
                    handled_by(TYPE_STRING, action_slot::find, &string::find);
  const bool flat = type == TYPE_INTEGER || type == TYPE_CHAR || type == TYPE_FLOAT || type == TYPE_STRING ||
                    type == TYPE_WORD;
  if (!text && !(series_value.type() == TYPE_BLOCK && flat && handled_by(TYPE_BLOCK, action_slot::find, &block::find)))
    return false;
  cell series = series_value, sought = value;
  try {
    out = *(text ? string::find : block::find)(&series, &sought, {});
  } catch (...) {
    return false;
  }
  return true;
}

// negate and absolute of an integer or a float, as their modules answer: the integer whose
// opposite overflows is left to the walk, which raises.
bool sign_in_place(uint32_t row, const cell& number, cell& out) {
  const bool negated = row == negate_row;
  const action_slot slot = negated ? action_slot::negate : action_slot::absolute;
  if (number.type() == TYPE_INTEGER) {
    const int32_t value = integer::get(number);
    if (value == INT32_MIN ||
        !(negated ? handled_by(TYPE_INTEGER, slot, &integer::negate) : handled_by(TYPE_INTEGER, slot, &integer::absolute)))
      return false;
    out = scalar::integer(negated || value < 0 ? -value : value);
    return true;
  }
  if (number.type() != TYPE_FLOAT ||
      !(negated ? handled_by(TYPE_FLOAT, slot, &float_::negate) : handled_by(TYPE_FLOAT, slot, &float_::absolute)))
    return false;
  const double value = scalar::float_value(number);
  out = scalar::float_cell(negated ? 0.0 - value : float_::abs(value));
  return true;
}

// round without refinements of an integer or a float, by their modules' own round: what it raises
// for (a float rounded past the largest) leaves the call to the walk.
bool round_in_place(const cell& number, cell& out) {
  const uint8_t type = number.type();
  const bool whole = type == TYPE_INTEGER && handled_by(TYPE_INTEGER, action_slot::round, &integer::round);
  if (!whole && !(type == TYPE_FLOAT && handled_by(TYPE_FLOAT, action_slot::round, &float_::round))) return false;
  cell rounded = number;
  try {
    out = *(whole ? integer::round : float_::round)(&rounded, {});
  } catch (...) {
    return false;
  }
  return true;
}

// The row of an action called in place, 0 for another.
uint32_t action_row(action_slot slot) {
  switch (slot) {
    case action_slot::next: return next_row;
    case action_slot::at: return at_row;
    case action_slot::even_p: return even_row;
    case action_slot::odd_p: return odd_row;
    case action_slot::skip: return skip_row;
    case action_slot::back: return back_row;
    case action_slot::head: return head_row;
    case action_slot::tail: return tail_row;
    case action_slot::index_p: return index_row;
    case action_slot::find: return find_row;
    case action_slot::negate: return negate_row;
    case action_slot::absolute: return absolute_row;
    case action_slot::round: return round_row;
    default: return 0;
  }
}

}  // namespace

uint32_t row_of(const cell& callable) {
  if (enabled() && callable.type() == TYPE_ACTION)
    return action_row(static_cast<action_slot>(native::index_of(callable)));
  if (!enabled() || callable.type() != TYPE_NATIVE) return 0;
  const uint32_t index = native::index_of(callable);
  if (index == natives::index_logic_not) return not_row;
  if (index == natives::index_type_p) return type_row;
  return index < by_index.size() ? by_index[index] : 0;
}

uint32_t type_word_row_of(const cell& callable) {
  return enabled() && callable.type() == TYPE_NATIVE && native::index_of(callable) == natives::index_type_p
             ? type_word_row
             : 0;
}

uint32_t arity_of(uint32_t row) {
  if (row >= row_count) return row == at_row || row == skip_row || row == find_row ? 2 : 1;
  return rows[row].arity;
}

bool allocates_p(uint32_t row) { return row == find_row; }

bool call(uint32_t row, const cell* arguments, cell& out) {
  if (row >= row_count) [[unlikely]] {
    switch (row) {
      case next_row: return next_in_place(arguments[0], out);
      case at_row: return at_in_place(arguments[0], arguments[1], out);
      case skip_row: return skip_in_place(arguments[0], arguments[1], out);
      case even_row:
      case odd_row: return parity_in_place(arguments[0], row == even_row, out);
      case not_row:
        if (arguments[0].type() == TYPE_UNSET) return false;
        out = logic::value_of(logic::false_p(arguments[0]));
        return true;
      case find_row: return find_in_place(arguments[0], arguments[1], out);
      case negate_row:
      case absolute_row: return sign_in_place(row, arguments[0], out);
      case round_row: return round_in_place(arguments[0], out);
      case type_row:
        if (arguments[0].type() == TYPE_UNSET) return false;
        datatype::make_at(out, arguments[0].type());
        return true;
      case type_word_row:
        if (arguments[0].type() == TYPE_UNSET) return false;
        out = datatype::type_name(arguments[0].type()).word;
        return true;
      default: return position_in_place(row, arguments[0], out);
    }
  }
  const struct row& taken = rows[row];
  for (uint32_t k = 0; k < taken.arity; ++k)
    if (!(taken.admits[k] & bit(arguments[k].type()))) [[unlikely]]
      return false;
  return natives::math_in_place(taken.index, arguments, out);
}

uint32_t change_of(const cell& callable, bool part) {
  if (!enabled() || callable.type() != TYPE_ACTION) return change::none;
  const auto slot = static_cast<action_slot>(native::index_of(callable));
  if (slot == action_slot::poke && !part) return change::poke;
  if (slot == action_slot::append && !part) return change::append;
  if (slot == action_slot::reverse && part) return change::reverse_part;
  if (slot == action_slot::put && !part) return change::put;
  if (slot == action_slot::take && !part) return change::take;
  if (slot == action_slot::insert && !part) return change::insert;
  return change::none;
}

uint32_t change_arity(uint32_t which) {
  if (which == change::take) return 1;
  return which == change::poke || which == change::put ? 3 : 2;
}

bool undoable_p(uint32_t which) { return which != change::none && which != change::put; }

namespace {

// A block whose cells a form may change in place with the series module's action: no owner is
// told of its changes and no form runs it as code.
template <class Handler>
bool changeable_block(const cell& value, action_slot slot, Handler handler) {
  return value.type() == TYPE_BLOCK &&
         !(series::buffer(value)->flags & (series_flag::owned | path_steps::decoded_code)) &&
         handled_by(TYPE_BLOCK, slot, handler);
}

// insert, append and append/only of one value into a block that changes quietly.
[[gnu::always_inline]] inline bool takes_one_cell(uint32_t which, const cell* arguments) {
  const uint8_t type = arguments[1].type();
  const action_slot slot = which == change::insert ? action_slot::insert : action_slot::append;
  return changeable_block(arguments[0], slot, &block::insert) && detail::pushed_as_value.types[type] &&
         (which == change::append_only || !series::any_block_p(type));
}

}  // namespace

bool make_append_room(uint32_t which, const cell* arguments) {
  if ((which != change::append && which != change::append_only) || !takes_one_cell(which, arguments)) return false;
  const series_buffer* buffer = series::buffer(arguments[0]);
  if (buffer->tail + sizeof(cell) <= buffer->size) return false;
  try {
    block::make_tail_room(arguments[0]);
  } catch (...) {
    return false;
  }
  return true;
}

bool append_text(const cell* arguments, cell& out) {
  cell series_value = arguments[0], value = arguments[1];
  if (series_value.type() != TYPE_STRING || !handled_by(TYPE_STRING, action_slot::append, &string::insert) ||
      !(string::bare_text_p(value.type()) || value.type() == TYPE_INTEGER) ||
      (series::buffer(series_value)->flags & series_flag::owned))
    return false;
  try {
    out = *string::insert(&series_value, &value, {.append = true});
  } catch (...) {
    return false;
  }
  return true;
}

bool change_in_place(uint32_t which, const cell* arguments, cell& out) {
  cell series_value = arguments[0];
  if (which == change::poke) {
    // An index within the block and a value: what the action raises for (an index out of range)
    // is left to the walk.
    cell index = arguments[1], value = arguments[2];
    if (!changeable_block(series_value, action_slot::poke, &series::poke) || index.type() != TYPE_INTEGER ||
        !detail::pushed_as_value.types[value.type()])
      return false;
    const int32_t at = integer::get(index);
    const int32_t head = series::head_of(series_value);
    if (at <= 0 || head < 0 || int64_t{head} + at > series::count_of(series_value)) return false;
    // The action's store into a block that no owner hears of and no hash indexes.
    series::buffer(series_value)->cells()[head + at - 1] = value;
    out = value;
    return true;
  }
  if (which == change::append) {
    // The action's own way for a value that does not spread into a block with room for it, or for
    // text of the string's width (or an integer's digits) into a string with room for it: no
    // allocation. Anything else is left to the walk.
    const cell& value = arguments[1];
    if (series_value.type() == TYPE_STRING) {
      if (!handled_by(TYPE_STRING, action_slot::append, &string::insert) ||
          !string::append_in_place(series_value, value))
        return false;
      out = series_value;
      return true;
    }
    if (!changeable_block(series_value, action_slot::append, &block::insert) ||
        !detail::pushed_as_value.types[value.type()] || !block::append_in_place(series_value, value))
      return false;
    out = series_value;
    return true;
  }
  if (which == change::take || which == change::insert || which == change::append_only) {
    site found;
    return site_of(which, arguments, found) && change_at(which, arguments, found, out);
  }
  cell part = arguments[1];
  if (!changeable_block(series_value, action_slot::reverse, &series::reverse) || part.type() != TYPE_INTEGER)
    return false;
  series::reverse(&series_value, &part, nullptr);
  out = series_value;
  return true;
}

bool change_at(uint32_t which, const cell* arguments, const site& found, cell& out) {
  cell* const first = found.buffer->cells() + found.at;
  const auto after = static_cast<size_t>(found.buffer->end() - reinterpret_cast<uint8_t*>(first));
  switch (which) {
    case change::poke:
      // The series module's poke of a block's cell.
      *first = arguments[2];
      out = arguments[2];
      return true;
    case change::reverse_part:
      // Its reverse, cell by cell.
      std::reverse(first, first + found.count);
      out = arguments[0];
      return true;
    case change::take:
      // Its take of one cell, without the copy it leaves in its scratch buffer.
      out = *first;
      std::memmove(first, first + 1, after - sizeof(cell));
      found.buffer->tail -= sizeof(cell);
      return true;
    case change::insert:
    case change::append:
    case change::append_only: {
      // The block module's insert of one value into a buffer with room: the cells from the
      // index on move up one; insert answers the series after the value, append at its head.
      const cell value = arguments[1];
      std::memmove(first + 1, first, after);
      found.buffer->tail += sizeof(cell);
      *first = value;
      out = arguments[0];
      series::set_head(out, which == change::insert ? static_cast<int32_t>(found.at) + 1 : 0);
      return true;
    }
    default: return false;
  }
}

bool form_is_action(const cell& callable) {
  return enabled() && callable.type() == TYPE_ACTION &&
         native::index_of(callable) == static_cast<uint32_t>(action_slot::form);
}

bool form_in_place(const cell& value, cell& out) {
  // The bytes are gathered before the string is made, which may move a string formed.
  char bytes[64];
  uint32_t count;
  if (value.type() == TYPE_INTEGER && handled_by(TYPE_INTEGER, action_slot::form, &integer::form)) {
    const char* digits = integer::to_c_string(integer::get(value));
    count = static_cast<uint32_t>(std::strlen(digits));
    std::memcpy(bytes, digits, count);
  } else if (value.type() == TYPE_STRING && handled_by(TYPE_STRING, action_slot::form, &string::form) &&
             series::buffer(value)->unit() == 1) {
    series_buffer* buffer = series::buffer(value);
    const uint32_t total = buffer->count();
    const uint32_t from = std::min(static_cast<uint32_t>(std::max(series::head_of(value), 0)), total);
    count = total - from;
    if (count > sizeof bytes) return false;
    std::memcpy(bytes, buffer->head() + from, count);
  } else {
    return false;
  }
  library_steps::make_ascii_text(bytes, count, out);
  return true;
}

bool copy_is_action(const cell& callable) {
  return enabled() && callable.type() == TYPE_ACTION &&
         native::index_of(callable) == static_cast<uint32_t>(action_slot::copy);
}

bool copy_in_place(const cell& value, const cell* part, cell& out) {
  const uint8_t type = value.type();
  const bool block_copy = type == TYPE_BLOCK && handled_by(TYPE_BLOCK, action_slot::copy, &block::copy);
  if (!block_copy && !plain_position_p(value, action_slot::copy, &series::copy)) return false;
  cell source = value, made = unset_cell, length = part ? *part : none_cell;
  try {
    (block_copy ? block::copy : series::copy)(&source, &made, part ? &length : nullptr, false, nullptr);
  } catch (...) {
    return false;
  }
  out = made;
  return true;
}

bool site_of(uint32_t which, const cell* arguments, site& found) {
  const cell& series_value = arguments[0];
  if (series_value.type() != TYPE_BLOCK) return false;
  series_buffer* const buffer = series::buffer(series_value);
  const int32_t total = series::count_of(series_value), head = series::head_of(series_value);
  found.buffer = buffer;
  switch (which) {
    case change::poke: {
      const cell& index = arguments[1];
      if (!changeable_block(series_value, action_slot::poke, &series::poke) || index.type() != TYPE_INTEGER ||
          !detail::pushed_as_value.types[arguments[2].type()])
        return false;
      const int32_t at = integer::get(index);
      if (at <= 0 || head < 0 || int64_t{head} + at > total) return false;
      found.at = static_cast<uint32_t>(head + at - 1);
      found.count = 1;
      return true;
    }
    case change::reverse_part: {
      const cell& part = arguments[1];
      if (!changeable_block(series_value, action_slot::reverse, &series::reverse) || part.type() != TYPE_INTEGER)
        return false;
      // Any part the action raises for or takes otherwise than counted forward is left to the walk.
      const int32_t from = head, count = integer::get(part);
      if (from < 0 || from > total || count < 0) return false;
      found.at = static_cast<uint32_t>(from);
      found.count = static_cast<uint32_t>(std::min(count, total - from));
      return true;
    }
    case change::take:
      if (!changeable_block(series_value, action_slot::take, &block::take) || head < 0 || head >= total ||
          !detail::pushed_as_value.types[buffer->cells()[head].type()])
        return false;
      found.at = static_cast<uint32_t>(head);
      found.count = 1;
      return true;
    case change::insert:
    case change::append:
    case change::append_only: {
      if (!takes_one_cell(which, arguments) || buffer->offset + buffer->used() + sizeof(cell) > buffer->size)
        return false;
      found.at = static_cast<uint32_t>(which != change::insert || head >= total ? total : std::max(head, 0));
      found.count = 1;
      return true;
    }
    default: return false;
  }
}

bool put_in_place(const cell* arguments, cell& out, bool may_allocate) {
  const cell& target = arguments[0];
  const cell key = arguments[1], value = arguments[2];
  const uint8_t type = key.type();
  const bool flat_key = series::any_string_p(type) || any_word_p(type) || type == TYPE_INTEGER || type == TYPE_CHAR;
  if (target.type() != TYPE_MAP || !handled_by(TYPE_MAP, action_slot::put, &map::put) || !flat_key ||
      !detail::pushed_as_value.types[value.type()] || !map::put_quietly(target, key, value, may_allocate))
    return false;
  out = value;
  return true;
}

}  // namespace tav::interpreter::decoded_natives
