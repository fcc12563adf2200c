// Library functions done by the actions under them, for the values those actions take quietly.
#include "interpreter/library_steps.hpp"

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include "datatypes/block.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/object.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/test_switches.hpp"

namespace tav::interpreter::library_steps {

#ifdef TAV_TEST_MODES
namespace {
bool enabled_on = true;
}  // namespace
bool enabled() { return enabled_on; }
#endif

namespace {
// rejoin joins ASCII pieces into one string made at its size, unless TAV_ASCII_REJOIN=0 in the
// test build sends them through copy and append.
#ifdef TAV_TEST_MODES
bool ascii_rejoin = true;
#else
constexpr bool ascii_rejoin = true;
#endif
}  // namespace

void read_test_mode() {
#ifdef TAV_TEST_MODES
  enabled_on = test_switch_on("TAV_LIBRARY_STEPS");
  ascii_rejoin = test_switch_on("TAV_ASCII_REJOIN");
#endif
}

namespace {

enum class step : uint32_t {
  pick_1, pick_2, pick_3, pick_4, pick_5, last, empty, rejoin, split, load_json, to_json, mod, modulo, count
};

constexpr const char* names[] = {"first", "second", "third", "fourth", "fifth", "last", "empty?", "rejoin", "split",
                                 "load-json", "to-json", "mod", "modulo"};

codec_step json_reader = nullptr, json_writer = nullptr;
static_assert(std::size(names) == static_cast<size_t>(step::count));

cell* push_none() {
  cell* slot = stack::push_cell();
  *slot = none::value;
  return slot;
}

// The more-series node of each marked function, in step order (0 where the word held none of
// the library's).
node_id marked[static_cast<size_t>(step::count)] = {};

// The types of series whose pick and length? are the series module's own, which neither raise
// nor run code for them; found when the functions are marked.
bool plain_series[256] = {};
// And whose head? and tail? are too.
bool plain_position[256] = {};

bool handler_is(uint8_t type, action_slot slot, erased_handler handler) {
  return datatype::handler_at(type, static_cast<uint32_t>(slot)) == handler;
}

void find_plain_series() {
  for (uint32_t type = 0; type < 256; ++type) {
    const auto t = static_cast<uint8_t>(type);
    plain_series[type] = (series::any_block_p(t) || series::any_string_p(t) || t == TYPE_BINARY) &&
                         handler_is(t, action_slot::pick, reinterpret_cast<erased_handler>(&series::pick)) &&
                         handler_is(t, action_slot::length_p, reinterpret_cast<erased_handler>(&series::length_p));
    plain_position[type] = plain_series[type] &&
                           handler_is(t, action_slot::head_p, reinterpret_cast<erased_handler>(&series::head_p)) &&
                           handler_is(t, action_slot::tail_p, reinterpret_cast<erased_handler>(&series::tail_p));
  }
}

inline bool plain_series_p(uint8_t type) { return plain_series[type]; }

// `pick s index` on a plain series.
bool pick(cell s, int32_t index) {
  if (!plain_series_p(s.type())) return false;
  cell index_cell = scalar::integer(index);
  detail::set_result(*series::pick(&s, index, &index_cell));
  return true;
}

// `pick s length? s`.
bool last(const cell& s) {
  if (!plain_series_p(s.type())) return false;
  cell measured = s;
  return pick(s, series::length_p(&measured));
}

// `either none? data [true] [zero? length? data]`; none reads the word `true`, so it walks.
bool empty(const cell& data) {
  cell measured = data;
  int32_t length;
  if (data.type() == TYPE_MAP)
    length = map::length_p(&measured);
  else if (plain_series_p(data.type()))
    length = series::length_p(&measured);
  else
    return false;
  detail::set_result(logic::value_of(length == 0));
  return true;
}

// Values that reduce gives as they are and that form and append to a string take without
// raising or running code.
bool plain_value_p(uint8_t type) {
  switch (type) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
    case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_MONEY:
    case TYPE_TUPLE: case TYPE_PAIR: case TYPE_TIME: case TYPE_DATE: case TYPE_LOGIC: case TYPE_NONE:
      return true;
    default: return false;
  }
}

// What reduce gives for the element: itself, or a word's value; null for anything that would be
// evaluated otherwise (a call, an operator after it, a path, a paren, an unset word...).
const cell* reduced(const cell& element) {
  if (element.type() == TYPE_WORD) {
    const cell* value = detail::bound_value(element);
    return value && plain_value_p(value->type()) ? value : nullptr;
  }
  return plain_value_p(element.type()) ? &element : nullptr;
}

// The operators whose integer arithmetic a rejoin block may hold, in math_op order of add,
// subtract, multiply and remainder: the values the global words held when the functions were
// marked. A word holding anything else is a call the walk makes.
constexpr const char* operator_names[] = {"+", "-", "*", "%"};
cell operators[std::size(operator_names)] = {};

bool same_cell_p(const cell& a, const cell& b) {
  return a.type() == b.type() && a.payload1 == b.payload1 && a.payload2 == b.payload2 && a.payload3 == b.payload3;
}

// Which of the operators the value is, or -1.
int32_t operator_of(const cell& value) {
  if (value.type() != TYPE_OP) return -1;
  for (uint32_t i = 0; i < std::size(operators); ++i)
    if (same_cell_p(value, operators[i])) return static_cast<int32_t>(i);
  return -1;
}

// left op right for two integers, where the operator's integer arithmetic neither raises nor
// turns to float!: false otherwise.
bool integer_operation(int32_t which, int32_t left, int32_t right, int32_t& out) {
  int64_t wide;
  switch (which) {
    case 0: wide = int64_t{left} + right; break;
    case 1: wide = int64_t{left} - right; break;
    case 2: wide = int64_t{left} * right; break;
    default:
      if (right == 0 || right == -1) return false;
      wide = left % right;
      break;
  }
  if (wide < INT32_MIN || wide > INT32_MAX) return false;
  out = static_cast<int32_t>(wide);
  return true;
}

// The values reduce gives for a block, when every expression of it is a quiet value or a run of
// the operators above and the library's `//` between integers: none of them raises, runs other
// code or changes anything.
struct reduction {
  static constexpr uint32_t room = 16;
  cell values[room];
  uint32_t count = 0;
};

// The expression at `i` of the cells, its value in `out` and `i` moved behind it.
bool quiet_expression(const cell* cells, uint32_t count, uint32_t& i, cell& out) {
  const cell* first = reduced(cells[i]);
  if (!first) return false;
  out = *first;
  for (++i; i < count && cells[i].type() == TYPE_WORD; i += 2) {
    const cell* next = detail::bound_value(cells[i]);
    if (!next || next->type() != TYPE_OP) break;
    const int32_t which = operator_of(*next);
    const uint32_t remainder = which < 0 ? quick_operator_of(*next) : quick::none;
    if ((which < 0 && remainder == quick::none) || out.type() != TYPE_INTEGER || i + 1 >= count) return false;
    const cell* right = reduced(cells[i + 1]);
    if (!right || right->type() != TYPE_INTEGER) return false;
    if (remainder != quick::none) {
      const cell operands[] = {out, *right};
      if (!quick_value(remainder, operands, out)) return false;
      continue;
    }
    int32_t result;
    if (!integer_operation(which, integer::get(out), integer::get(*right), result)) return false;
    out = scalar::integer(result);
  }
  return true;
}

// The reduction of the block from its head, with one value at least, each cleared of its
// new-line mark as reduce clears it; false where the walk has to reduce.
bool reduce_quietly(const cell& block, reduction& into) {
  series_buffer* buffer = series::buffer(block);
  if (buffer->flags & series_flag::tied) return false;
  const uint32_t count = detail::cells_in(buffer);
  const int32_t head = series::head_of(block);
  if (head < 0 || static_cast<uint32_t>(head) >= count) return false;
  const cell* cells = buffer->cells();
  for (auto i = static_cast<uint32_t>(head); i < count;) {
    if (into.count == reduction::room) return false;
    cell& value = into.values[into.count++];
    if (!quiet_expression(cells, count, i, value)) return false;
    clear_new_line(value);
  }
  return true;
}

// `append result value` as the action's entry does it without refinements.
void append_to(cell& result, const cell& value) {
  cell appended = value;
  if (string::append_in_place(result, appended)) return;
  actions::append(&result, &appended, {.append = true});
}

// A string! of one-byte units (which hold ASCII alone) from its head: its bytes; false for
// anything else.
bool ascii_text(const cell& value, const uint8_t*& bytes, uint32_t& count) {
  if (value.type() != TYPE_STRING || value.payload2 == 0) return false;
  series_buffer* buffer = series::buffer(value);
  const int32_t head = series::head_of(value);
  if (buffer->unit() != 1 || head < 0) return false;
  const uint32_t total = buffer->count();
  const uint32_t from = std::min(static_cast<uint32_t>(head), total);
  bytes = buffer->head() + from;
  count = total - from;
  return true;
}

// The bytes rejoin joins when the first value is a string! and every value is a string! of
// one-byte units, an integer or an ASCII character: written into `out`, their count answered;
// -1 when a value is anything else or they pass `room`.
int64_t ascii_join(const cell* values, uint32_t count_of_values, char* out, uint32_t room) {
  uint32_t length = 0;
  for (uint32_t i = 0; i < count_of_values; ++i) {
    const cell& value = values[i];
    const uint8_t* bytes;
    uint32_t count;
    if (value.type() == TYPE_INTEGER) {
      const char* digits = integer::to_c_string(integer::get(value));
      bytes = reinterpret_cast<const uint8_t*>(digits);
      count = static_cast<uint32_t>(std::strlen(digits));
    } else if (value.type() == TYPE_CHAR && i > 0 && value.payload2 < 0x80) {
      bytes = reinterpret_cast<const uint8_t*>(&value.payload2);
      count = 1;
    } else if (!ascii_text(value, bytes, count) || (i == 0 && value.type() != TYPE_STRING)) {
      return -1;
    }
    if (count > room - length) return -1;
    std::memcpy(out + length, bytes, count);
    length += count;
  }
  return length;
}

// The ASCII pieces joined into one string made at its final size: false, with nothing made, for
// other values. The bytes are gathered before the string is made, which may move the pieces.
bool join_ascii_into(const cell* values, uint32_t count, cell& out) {
  char bytes[2048];
  const int64_t length = ascii_join(values, count, bytes, sizeof bytes);
  if (length < 0) return false;
  make_ascii_text(bytes, static_cast<uint32_t>(length), out);
  return true;
}

// rejoin of ASCII pieces.
bool rejoin_ascii(const reduction& values) {
  cell* const base = stack::top();
  cell* result = push_none();
  if (!join_ascii_into(values.values, values.count, *result)) {
    stack::top() = base;
    return false;
  }
  detail::set_result(*result);
  return true;
}

// rejoin: the reduced values joined into a copy of the first when it is a string, else into its
// form.
bool rejoin(const cell& block_given) {
  const cell block = block_given;
  reduction reduced_values;
  if (block.type() != TYPE_BLOCK || !reduce_quietly(block, reduced_values)) return false;
  cell first = reduced_values.values[0];
  if (first.type() != TYPE_STRING && series::any_string_p(first.type())) return false;
  if (ascii_rejoin && first.type() == TYPE_STRING && rejoin_ascii(reduced_values)) return true;
  cell* result = push_none();
  cell* const base = stack::top();
  if (first.type() == TYPE_STRING) {
    *result = *actions::copy(&first, push_none(), nullptr, false, nullptr);
  } else {
    text::make_at(*result, 16);
    actions::form(&first, result, nullptr, INT32_MAX);
  }
  stack::top() = base;
  for (uint32_t i = 1; i < reduced_values.count; ++i) {
    append_to(*result, reduced_values.values[i]);
    stack::top() = base;
  }
  detail::set_result(*result);
  return true;
}

// A delimiter of split that PARSE, caseless, finds where its exact bytes stand: ASCII that is no
// letter, in one-byte units, not empty. Its bytes and count go to `bytes` and `count`.
bool exact_delimiter(const cell& delimiter, const uint8_t*& bytes, uint32_t& count) {
  static uint8_t one;
  if (delimiter.type() == TYPE_CHAR) {
    const uint32_t c = delimiter.payload2;
    if (c >= 0x80 || (c | 0x20) - 'a' < 26u) return false;
    one = static_cast<uint8_t>(c);
    bytes = &one;
    count = 1;
    return true;
  }
  if (delimiter.type() != TYPE_STRING) return false;
  series_buffer* buffer = series::buffer(delimiter);
  const int32_t head = series::head_of(delimiter);
  if (buffer->unit() != 1 || head < 0 || static_cast<uint32_t>(head) >= buffer->count()) return false;
  bytes = buffer->head() + head;
  count = buffer->count() - static_cast<uint32_t>(head);
  for (uint32_t i = 0; i < count; ++i)
    if (bytes[i] >= 0x80 || static_cast<uint32_t>((bytes[i] | 0x20) - 'a') < 26u) return false;
  return true;
}

// Where the delimiter's bytes next stand in the text from `from`, or -1.
int64_t find_bytes(const cell& text, uint32_t from, const cell& delimiter) {
  const uint8_t* bytes;
  uint32_t count;
  exact_delimiter(delimiter, bytes, count);
  series_buffer* buffer = series::buffer(text);
  const uint8_t* head = buffer->head();
  const uint32_t end = buffer->count();
  while (from + count <= end) {
    const void* hit = std::memchr(head + from, bytes[0], end - from - count + 1);
    if (!hit) return -1;
    const auto at = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - head);
    if (std::memcmp(head + at, bytes, count) == 0) return at;
    from = at + 1;
  }
  return -1;
}

// The piece of the text from `from`, `count` units long, as PARSE's copy takes it, kept in the block.
void keep_piece(cell& pieces, const cell& text, uint32_t from, uint32_t count) {
  cell* const base = stack::top();
  cell source = text, part = scalar::integer(static_cast<int32_t>(count));
  series::set_head(source, static_cast<int32_t>(from));
  cell* piece = push_none();
  *piece = *actions::copy(&source, push_none(), &part, false, nullptr);
  if (!block::append_in_place(pieces, *piece)) actions::append(&pieces, piece, {.append = true});
  stack::top() = base;
}

// split: the pieces of a string! of one-byte units between the places where a delimiter PARSE
// finds by its exact bytes stands.
bool split(const cell& text_given, const cell& delimiter_given) {
  const cell text = text_given, delimiter = delimiter_given;
  const uint8_t* bytes;
  uint32_t count;
  if (text.type() != TYPE_STRING || series::buffer(text)->unit() != 1 || !exact_delimiter(delimiter, bytes, count))
    return false;
  const int32_t head = series::head_of(text);
  if (head < 0 || static_cast<uint32_t>(head) > series::buffer(text)->count()) return false;
  cell* pieces = stack::push_cell();
  *pieces = none::value;
  block::make_at(*pieces, 16);
  auto from = static_cast<uint32_t>(head);
  for (;;) {
    const int64_t found = find_bytes(text, from, delimiter);
    if (found < 0) break;
    keep_piece(*pieces, text, from, static_cast<uint32_t>(found) - from);
    from = static_cast<uint32_t>(found) + count;
  }
  keep_piece(*pieces, text, from, series::buffer(text)->count() - from);
  detail::set_result(*pieces);
  return true;
}

// The block the body's first statement, `clear stack`, clears; null when the body does not start
// so.
cell* cleared_stack(const cell& function) {
  const cell body = function::running_body(function);
  series_buffer* buffer = series::buffer(body);
  const auto head = static_cast<uint32_t>(std::max(series::head_of(body), 0));
  if (head + 2 > detail::cells_in(buffer)) return nullptr;
  const cell* code = buffer->cells() + head;
  if (code[0].type() != TYPE_WORD || code[1].type() != TYPE_WORD ||
      !symbol::same_p(word::symbol_of(code[0]), word::symbol_of(*word::load("clear"))) ||
      !symbol::same_p(word::symbol_of(code[1]), word::symbol_of(*word::load("stack"))))
    return nullptr;
  cell* stack_value = detail::bound_value(code[1]);
  return stack_value && stack_value->type() == TYPE_BLOCK ? stack_value : nullptr;
}

// load-json: its stack of open arrays cleared as the body starts, then the text read by the quick
// reader when it takes it.
bool load_json(const cell& function, const cell& input) {
  if (!json_reader) return false;
  cell* open_arrays = cleared_stack(function);
  if (!open_arrays) return false;
  cell result;
  if (!json_reader(input, result)) return false;
  cell cleared = *open_arrays;
  actions::clear(&cleared);
  detail::set_result(result);
  return true;
}

bool refinement_off_p(const cell& flag) {
  return flag.type() == TYPE_NONE || (flag.type() == TYPE_LOGIC && !logic::get(flag));
}

// to-json without /pretty and /ascii.
bool to_json(const cell& value) {
  if (!json_writer || !refinement_off_p(stack::arguments()[1]) || !refinement_off_p(stack::arguments()[3])) return false;
  cell result;
  if (!json_writer(value, result)) return false;
  detail::set_result(result);
  return true;
}

// mod and modulo of two integers, as their bodies come to them: the remainder of the dividend by
// the divisor (by its magnitude for modulo), moved by the divisor when negative. Their bodies'
// other sums and differences may leave the 32-bit range, as floats that hold them exactly, and
// only compare them, so that they do not change the remainder. Left to the body: a zero divisor
// (`%` raises), the dividend -2147483648 (`absolute` raises), so too modulo's divisor, and a
// negative remainder moved below that range (mod then answers a float).
bool integer_remainder_value(const cell& a, const cell& b, bool modulo, cell& out) {
  if (a.type() != TYPE_INTEGER || b.type() != TYPE_INTEGER) return false;
  const int32_t dividend = integer::get(a), divisor = integer::get(b);
  if (divisor == 0 || dividend == INT32_MIN || (modulo && divisor == INT32_MIN)) return false;
  const int32_t by = modulo ? std::abs(divisor) : divisor;
  int32_t r = dividend % by;
  if (r < 0 && __builtin_add_overflow(r, by, &r)) return false;
  out = scalar::integer(r);
  return true;
}
// and, or or xor of two logic values, or of two integers bit by bit, as their actions answer them;
// false for any other pair.
bool bitwise_value(uint32_t which, const cell& a, const cell& b, cell& out) {
  const uint8_t type = a.type();
  if (type != b.type() || (type != TYPE_LOGIC && type != TYPE_INTEGER)) return false;
  const uint32_t x = type == TYPE_LOGIC ? a.payload1 != 0 : a.payload2;
  const uint32_t y = type == TYPE_LOGIC ? b.payload1 != 0 : b.payload2;
  const uint32_t bits = which == quick::and_ ? x & y : which == quick::or_ ? x | y : x ^ y;
  out = type == TYPE_LOGIC ? logic::value_of(bits != 0) : scalar::integer(static_cast<int32_t>(bits));
  return true;
}
bool integer_remainder(const cell& a, const cell& b, bool modulo) {
  cell r;
  if (!integer_remainder_value(a, b, modulo, r)) return false;
  detail::set_result(r);
  return true;
}

}  // namespace

void provide_json(codec_step reader, codec_step writer) {
  json_reader = reader;
  json_writer = writer;
}

void mark() {
  static bool rooted = false;
  if (!rooted) {
    for (node_id& node : marked) collector::add_root(&node);
    for (cell& op : operators) collector::add_root(&op);
  }
  rooted = true;
  find_plain_series();
  for (uint32_t i = 0; i < std::size(operator_names); ++i) {
    const cell* found = context::find_value(context::global(), word::symbol_of(*word::load(operator_names[i])));
    operators[i] = found && found->type() == TYPE_OP ? *found : none::value;
  }
  for (uint32_t i = 0; i < static_cast<uint32_t>(step::count); ++i) {
    marked[i] = 0;
    const cell* found = context::find_value(context::global(), word::symbol_of(*word::load(names[i])));
    if (!found || found->type() != TYPE_FUNCTION) continue;
    const cell body = function::running_body(*found);
    if (body.type() != TYPE_BLOCK || !system_code_p(body)) continue;
    marked[i] = function::more_of(*found);
    buffer_of(marked[i])->flags |= series_flag::library_step;
  }
}

namespace {

// The quick call of the marked function whose more-series is `more`.
uint32_t quick_of_more(node_id more) {
  if (!(buffer_of(more)->flags & series_flag::library_step)) return quick::none;
  uint32_t which = 0;
  while (which < static_cast<uint32_t>(step::count) && marked[which] != more) ++which;
  switch (static_cast<step>(which)) {
    case step::pick_1: case step::pick_2: case step::pick_3: case step::pick_4: case step::pick_5:
      return quick::first + which;
    case step::last: return quick::last;
    case step::empty: return quick::empty;
    case step::mod: return quick::mod;
    case step::modulo: return quick::modulo;
    default: return quick::none;
  }
}

}  // namespace

uint32_t quick_of(const cell& callable) {
  if (callable.type() == TYPE_ACTION) {
    switch (static_cast<action_slot>(native::index_of(callable))) {
      case action_slot::length_p: return quick::length;
      case action_slot::tail_p: return quick::tail;
      case action_slot::head_p: return quick::head;
      case action_slot::pick: return quick::pick;
      case action_slot::select: return enabled() ? quick::select : quick::none;
      default: return quick::none;
    }
  }
  if (!enabled() || callable.type() != TYPE_FUNCTION) return quick::none;
  return quick_of_more(function::more_of(callable));
}

void make_ascii_text(const char* bytes, uint32_t count, cell& out) {
  text::make_at(out, count);
  series_buffer* buffer = series::buffer(out);
  std::memcpy(buffer->data() + buffer->tail, bytes, count);
  buffer->tail += count;
}

bool rejoin_p(const cell& callable) {
  if (!enabled() || !ascii_rejoin || callable.type() != TYPE_FUNCTION) return false;
  const node_id more = function::more_of(callable);
  return (buffer_of(more)->flags & series_flag::library_step) && marked[static_cast<size_t>(step::rejoin)] == more;
}

bool join_ascii(const cell* values, uint32_t count, cell& out) {
  return count > 0 && join_ascii_into(values, count, out);
}

uint32_t quick_operator_of(const cell& op) {
  if (op.type() != TYPE_OP) return quick::none;
  if (op::source_type(op) == TYPE_ACTION) {
    switch (detail::source_of(op)) {
      case detail::action_source(action_slot::and_): return quick::and_;
      case detail::action_source(action_slot::or_): return quick::or_;
      case detail::action_source(action_slot::xor_): return quick::xor_;
      default: return quick::none;
    }
  }
  if (!enabled() || op::source_type(op) != TYPE_FUNCTION) return quick::none;
  const uint32_t which = quick_of_more(op::more_of(op));
  return which == quick::mod || which == quick::modulo ? which : quick::none;
}

namespace {

// `select m key` on a map! whose lookup compares keys in place, for a key whose comparison with
// the stored keys neither recurses nor runs other code: the value under the key, or none.
[[gnu::noinline]] bool map_value(const cell& m, const cell& key, cell& out) {
  const uint8_t type = key.type();
  const bool flat_key = any_string_p(type) || any_word_p(type) || type == TYPE_INTEGER || type == TYPE_CHAR ||
                        type == TYPE_NONE || type == TYPE_LOGIC;
  if (!hashtable::map_keys() || m.type() != TYPE_MAP || !flat_key) return false;
  out = *map::select_equal_key(m, key);
  return true;
}

// `select o 'word` on an object, as the object module selects: the field's value, or none. A
// field that holds no value to push (a function, unset) is left to the walk.
[[gnu::noinline]] bool object_value(const cell& o, const cell& key, cell& out) {
  if (key.type() != TYPE_WORD) return false;
  out = *object::select_word(o, key);
  return detail::pushed_as_value.types[out.type()];
}

// `pick s index` on a plain series, its value in `out`: a block's cell read here as the series
// module reads it.
bool pick_value(const cell& s, int32_t index, cell& out) {
  if (!plain_series_p(s.type())) return false;
  const series_buffer* b = series::buffer(s);
  const uint32_t unit = b->unit();
  // A block's cell, or a char of text held in bytes, read where it lies.
  if (unit == sizeof(cell) || (unit == 1 && series::any_string_p(s.type()))) {
    const int64_t position = int64_t{series::head_of(s)} + index - (index > 0 ? 1 : 0);
    const bool within = index != 0 && position >= 0 && static_cast<uint64_t>(position) < b->count();
    const uint8_t* const head = b->data() + b->offset;
    if (!within)
      out = none::value;
    else if (unit == sizeof(cell))
      out = reinterpret_cast<const cell*>(head)[position];
    else
      out = cell{TYPE_CHAR, 0, head[position], 0};
    return true;
  }
  cell picked = s, index_cell = scalar::integer(index);
  out = *series::pick(&picked, index, &index_cell);
  return true;
}

// The length? of a plain series, as the series module counts it.
inline int32_t length_of(const cell& s) {
  const int32_t count = series::count_of(s), index = series::head_of(s);
  return index < 0 ? count : index > count ? 0 : count - index;
}

// Each quick value by a function of its own, so that choosing one is a jump.
[[gnu::noinline]] bool length_value(const cell& s, cell& out) {
  if (!plain_series_p(s.type())) return false;
  out = scalar::integer(length_of(s));
  return true;
}

[[gnu::noinline]] bool position_value(const cell& s, bool tail, cell& out) {
  if (!plain_position[s.type()]) return false;
  out = logic::value_of(tail ? series::at_tail_p(s) : series::head_of(s) == 0);
  return true;
}

[[gnu::noinline]] bool last_value(const cell& s, cell& out) {
  return plain_series_p(s.type()) && pick_value(s, length_of(s), out);
}

[[gnu::noinline]] bool empty_value(const cell& s, cell& out) {
  if (s.type() == TYPE_MAP) {
    cell measured = s;
    out = logic::value_of(map::length_p(&measured) == 0);
    return true;
  }
  if (!plain_series_p(s.type())) return false;
  out = logic::value_of(length_of(s) == 0);
  return true;
}

}  // namespace

bool quick_value(uint32_t which, const cell* arguments, cell& out) {
  const cell& s = arguments[0];
  switch (which) {
    case quick::length: return length_value(s, out);
    case quick::tail:
    case quick::head: return position_value(s, which == quick::tail, out);
    case quick::pick:
      return arguments[1].type() == TYPE_INTEGER && pick_value(s, integer::get(arguments[1]), out);
    case quick::last: return last_value(s, out);
    case quick::empty: return empty_value(s, out);
    case quick::select:
      return s.type() == TYPE_OBJECT ? object_value(s, arguments[1], out) : map_value(s, arguments[1], out);
    case quick::mod:
    case quick::modulo: return integer_remainder_value(s, arguments[1], which == quick::modulo, out);
    case quick::and_:
    case quick::or_:
    case quick::xor_: return bitwise_value(which, s, arguments[1], out);
    default:
      return which >= quick::first && which < quick::first + 5 &&
             pick_value(s, static_cast<int32_t>(which - quick::first) + 1, out);
  }
}

bool run(const cell& function) {
  if (!enabled() || trace_switch().on) return false;
  const node_id more = function::more_of(function);
  uint32_t which = 0;
  while (which < static_cast<uint32_t>(step::count) && marked[which] != more) ++which;
  const cell argument = stack::arguments()[0];
  cell* const saved = stack::top();
  bool done = false;
  switch (static_cast<step>(which)) {
    case step::pick_1: case step::pick_2: case step::pick_3: case step::pick_4: case step::pick_5:
      done = pick(argument, static_cast<int32_t>(which) + 1);
      break;
    case step::last: done = last(argument); break;
    case step::empty: done = empty(argument); break;
    case step::rejoin: done = rejoin(argument); break;
    case step::split: done = split(argument, stack::arguments()[1]); break;
    case step::load_json: done = load_json(function, argument); break;
    case step::to_json: done = to_json(argument); break;
    case step::mod: done = integer_remainder(argument, stack::arguments()[1], false); break;
    case step::modulo: done = integer_remainder(argument, stack::arguments()[1], true); break;
    case step::count: break;
  }
  if (!done) stack::top() = saved;
  return done;
}

}  // namespace tav::interpreter::library_steps
