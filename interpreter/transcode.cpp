// Transcode: lexer runs that answer values, the trace callback adapter, and the core of the
// `transcode` native.
#include "interpreter/transcode.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "datatypes/block.hpp"
#include "datatypes/function.hpp"
#include "datatypes/number_handoff.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/lexer_internal.hpp"
#include "interpreter/lexer_loaders.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/string_cell.hpp"
#include "runtime/throw.hpp"
#include "runtime/unicode.hpp"

namespace tav::lexer {
namespace {

callback_caller call_callback = nullptr;

struct event_name {
  uint32_t bit;
  const char* name;
};
// Each event bit paired with its word: `notify_tracer` reads it to name an event, and `event_mask`
// reads it to turn words back into bits. An event bit found in no entry is named "error".
constexpr event_name event_names[] = {{event::prescan, "prescan"}, {event::scan, "scan"},   {event::load, "load"},
                                      {event::open, "open"},       {event::close, "close"}, {event::error, "error"}};

// The type argument of a token without a datatype (-n): entry n of the lexer's exit states,
// a datatype or, for the four tokens that name none, a word.
struct exit_state {
  uint8_t type;
  const char* word;
};
// Indexed by -type - 1, so a type of -1 gives the word eof, -2 gives error! and -12 gives the word
// comment.
constexpr exit_state exit_states[] = {
    {0, "eof"},        {TYPE_ERROR, nullptr},   {TYPE_BLOCK, nullptr},   {TYPE_BLOCK, nullptr},
    {TYPE_PAREN, nullptr}, {TYPE_PAREN, nullptr}, {TYPE_STRING, nullptr}, {TYPE_STRING, nullptr},
    {TYPE_MAP, nullptr},   {TYPE_PATH, nullptr},  {TYPE_DATATYPE, nullptr}, {0, "comment"},
    {TYPE_STRING, nullptr}, {TYPE_WORD, nullptr}, {TYPE_ISSUE, nullptr},  {TYPE_INTEGER, nullptr},
    {TYPE_REFINEMENT, nullptr}, {TYPE_CHAR, nullptr}, {TYPE_FILE, nullptr}, {TYPE_BINARY, nullptr},
    {TYPE_PERCENT, nullptr}, {TYPE_FLOAT, nullptr}, {TYPE_FLOAT, nullptr}, {TYPE_TUPLE, nullptr},
    {TYPE_DATE, nullptr},  {TYPE_PAIR, nullptr},  {TYPE_TIME, nullptr},   {TYPE_MONEY, nullptr},
    {TYPE_TAG, nullptr},   {TYPE_URL, nullptr},   {TYPE_EMAIL, nullptr},  {0, "hex"},
    {0, "rawstring"},      {TYPE_REF, nullptr},
};

cell word_named(const char* name) {
  cell word;
  word::make_at(word, symbol::make(name));
  return word;
}

// A positive type is a datatype. A negative one within the table is its exit state. Zero, or a
// negative past the table's end, gives none.
cell type_argument(int32_t type) {
  cell value = none::value;
  if (type > 0) {
    datatype::make_at(value, static_cast<uint8_t>(type));
  } else if (type < 0 && static_cast<size_t>(-type) <= std::size(exit_states)) {
    const exit_state& state = exit_states[-type - 1];
    if (state.word)
      value = word_named(state.word);
    else
      datatype::make_at(value, state.type);
  }
  return value;
}

bool function_p(const cell& value) { return value.type() == TYPE_FUNCTION || value.type() == TYPE_ROUTINE; }

// What a traced run knows of its caller's values: on the machine stack, so the collector
// sees them.
struct trace_context {
  cell callback;
  cell source;  // its index at the first byte lexed
};

// Builds the callback's five arguments (event word, input, type, line, token), calls it and
// answers whether its result is anything but false. If the callback moved the input, the run's
// next byte is set to match.
bool notify_tracer(lexer_state& ls, trace_event& e, void* context) {
  auto& trace = *static_cast<trace_context*>(context);
  const char* name = "error";
  for (const event_name& n : event_names)
    if (n.bit == e.event) name = n.name;
  // Character positions are counted on from the last one: ascending order keeps that cheap.
  uint32_t start = char_offset(ls, e.start), end = char_offset(ls, e.end);
  // A position equal to the token's start or end reuses the offset just counted, which saves a
  // third count.
  uint32_t at = e.index == e.start ? start : e.index == e.end ? end : char_offset(ls, e.index);
  // Without a source the input argument is none and carries no position, so moves are neither made
  // nor read back.
  bool positioned = trace.source.type() != TYPE_NONE;
  uint32_t base = series::position_of(trace.source);
  cell arguments[5];
  arguments[0] = word_named(name);
  arguments[1] = trace.source;
  // The input is shown positioned at the event's character, counted from where the source's
  // position stood when lexing began.
  if (positioned) series::set_position(arguments[1], base + at);
  arguments[2] = type_argument(e.type);
  arguments[3] = scalar::integer(static_cast<int32_t>(e.line));
  if (e.cell >= 0) {
    // A token that produced a value is handed over as that value, copied from the run's output
    // area.
    const out_cell& c = output_base()[e.cell];
    arguments[4] = cell{c.header, c.word1, c.word2, c.word3};
  } else {
    // Otherwise the token is a pair of 1-based character positions; a token over characters 0 to 3
    // gives 1x4.
    arguments[4] = cell{TYPE_PAIR, 0, start + 1, end + 1};
  }
  cell answer = handoff::need(call_callback)(trace.callback, arguments);
  uint32_t moved = series::position_of(arguments[1]);
  // A position moved back before the base clamps to 0, the start of the lexed text.
  if (positioned && moved != base + at) e.index = byte_offset(ls, moved > base ? moved - base : 0);
  return !logic::false_p(answer);
}

// Compares without regard to case by setting bit 0x20 of each spelling byte, so `name` must be
// lowercase. A shorter spelling fails on its terminator, whose byte with that bit set (0x20)
// matches no letter. A longer spelling fails at the final check.
bool same_name(uint32_t symbol, const char* name) {
  const char* spelling = symbol::name(symbol);
  for (; *name; ++name, ++spelling)
    if ((*spelling | 0x20) != *name) return false;
  return *spelling == 0;
}

// A traced run into a block that meets a syntax error its callback lets through keeps there the
// values made before it, so that `load/trap` answers them beside the error.
run_result execute_keeping_values(run& r, const load_options& options) {
  try {
    return r.execute();
  } catch (const system_throw_signal&) {
    const uint32_t code = thrown_code();
    const lexer_state& ls = r.state();
    if (code == tav::code::error && options.target && ls.load && !options.one_value)
      append_cells(*options.target, ls.head, ls.tail - ls.head);
    restore_thrown_code(code);
    throw;
  }
}

}  // namespace

void set_callback_caller(callback_caller caller) { call_callback = caller; }

// Any callback that is not a function with a non-empty body starting with a block asks for all
// events. Within that block, values that are not words are skipped, and words that name no event
// add nothing. So `[scan error]` gives scan|error, and `[1 foo]` gives 0.
uint32_t event_mask(const cell& callback) {
  if (!function_p(callback) || !function::more_of(callback)) return event::all;
  cell body = *function::more_cell(callback, function::more_body);
  if (body.type() != TYPE_BLOCK || block::length_of(body) <= 0) return event::all;
  cell first = *block::head_pointer(body);
  if (first.type() != TYPE_BLOCK) return event::all;
  uint32_t mask = 0;
  for (int32_t i = 0, n = block::length_of(first); i < n; ++i) {
    const cell& value = block::head_pointer(first)[i];
    if (value.type() != TYPE_WORD) continue;
    for (const event_name& n : event_names)
      if (same_name(word::symbol_of(value), n.name)) mask |= n.bit;
  }
  return mask;
}

// Output is set only by loading runs: none when a series was left open, otherwise one cell or the
// run's cells. With `one_value` and no cells made, the else branches still run: a target receives
// nothing, and without one `output` takes the run's (empty) cells.
int32_t transcode(cell& output, const uint8_t* text, uint32_t length, const load_options& options,
                  uint32_t* position) {
  run_options o;
  o.one_value = options.one_value;
  o.scan = options.scan;
  o.load = options.load;
  o.remember_names = options.remember_names;
  o.source_is_string = options.source && any_string_p(options.source->type());
  trace_context trace{};
  if (options.callback && function_p(*options.callback)) {
    trace.callback = *options.callback;
    trace.source = options.source ? *options.source : none::value;
    o.tracer = notify_tracer;
    o.tracer_context = &trace;
    o.event_mask = event_mask(*options.callback);
  }
  run r(text, length, o);
  // Only traced runs catch throws to keep values; an untraced run has no callback that could let
  // an error through.
  run_result result = o.tracer ? execute_keeping_values(r, options) : r.execute();
  lexer_state& ls = r.state();
  if (series_open(ls)) {
    output = none::value;
  } else if (ls.load) {
    uint32_t count = ls.tail - ls.head;
    if (options.one_value && count >= 1) {
      if (options.target)
        append_cells(*options.target, ls.head, 1);
      else
        output = *reinterpret_cast<const cell*>(output_base() + ls.head);
    } else if (options.target) {
      append_cells(*options.target, ls.head, count);
    } else {
      output = take_run_cells(ls, TYPE_BLOCK);
    }
  }
  if (position) *position = char_offset(ls, result.position);
  return result.type;
}

// The head is clamped to the buffer's count. A negative count takes everything after it. For
// example, total 10, position 4 and count 20 give taken 6.
int32_t transcode_string(cell& output, const cell& string, int32_t count, const load_options& options,
                         uint32_t* position) {
  series_buffer* buffer = buffer_of(string_cell::node(string));
  uint32_t unit = buffer->unit(), total = buffer->count();
  uint32_t head = std::min<uint32_t>(series::position_of(string), total);
  uint32_t available = total - head;
  uint32_t taken = count < 0 ? available : std::min<uint32_t>(static_cast<uint32_t>(count), available);
  load_options o = options;
  o.source = &string;
  uint8_t* units = buffer->head() + head * unit;
  // Byte-wide ASCII to the tail is already the lexer's input, and is read in place when no
  // callback can run to change it: the pointers held while the run lasts pin the buffer, and
  // the byte after the tail, room the buffer always has, ends the text.
  if (unit == 1 && taken == available && !options.callback && unicode::ascii_p(units, taken)) {
    units[taken] = 0;
    source_text text(units, taken, source_text::in_place);
    return transcode(output, text.data(), text.size(), o, position);
  }
  // Any other text, such as wide units, a part short of the tail or a traced run, is read from a
  // new `source_text` built from the units and their width rather than in place.
  source_text text(units, taken, unit);
  return transcode(output, text.data(), text.size(), o, position);
}

}  // namespace tav::lexer

namespace tav::natives {
namespace {

bool source_p(const cell& value) { return value.type() == TYPE_STRING || value.type() == TYPE_BINARY; }

// A position at or past the end leaves no units, rather than wrapping.
uint32_t units_after_head(const cell& series) {
  uint32_t count = series::buffer(series)->count();
  return series::position_of(series) < count ? count - series::position_of(series) : 0;
}

// An integer is a count. A series of the source's type gives the difference of heads: source at 4
// and part at 12 give 8. Either is clamped to 0 through `available`, so -5 gives 0. Other string
// or source types raise not-same-type, and anything else raises invalid-part.
uint32_t part_length(const cell& source, const cell* part, uint32_t available) {
  if (!part) return available;
  int64_t length;
  if (part->type() == TYPE_INTEGER) {
    length = scalar::integer_value(*part);
  } else if (part->type() == source.type()) {
    length = int64_t{series::head_of(*part)} - series::head_of(source);
  } else if (source_p(*part) || any_string_p(part->type())) {
    fire(error_id::script_not_same_type);
  } else {
    fire(error_id::script_invalid_part, *part);
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(length, 0, available));
}

// A negative lexer type (a token with no datatype) is reported as error!, and 0 as none.
cell type_value(int32_t type) {
  cell value = none::value;
  if (type < 0) type = TYPE_ERROR;
  if (type > 0) datatype::make_at(value, static_cast<uint8_t>(type));
  return value;
}

cell pair_block(const cell& first, const cell& second) {
  cell result;
  block::make_at(result, 2);
  block::append_cell(result, first);
  block::append_cell(result, second);
  return result;
}

}  // namespace

void transcode(const cell& source, const transcode_refinements& refinements, cell& result) {
  if (!source_p(source)) fire(error_id::script_invalid_arg, source);
  if (refinements.into && refinements.into->type() != TYPE_BLOCK) fire(error_id::script_invalid_arg, *refinements.into);
  bool typed = refinements.prescan || refinements.scan;
  uint32_t length = part_length(source, refinements.part, units_after_head(source));
  // Prescan or scan over no text answers none without lexing.
  if (length == 0 && typed) {
    result = none::value;
    return;
  }
  lexer::load_options options;
  // /scan builds no values and stops after the first token. /prescan also turns off checking.
  options.one_value = refinements.next || refinements.one || refinements.scan;
  options.scan = !refinements.prescan;
  options.load = !refinements.scan;
  options.callback = refinements.trace;
  options.target = refinements.into;

  // A copy of the source, so skipping the byte order mark moves only this copy; /next then counts
  // from after the mark.
  cell from = source;  // where the lexed text starts
  cell output = none::value;
  uint32_t reached = 0;
  int32_t type;
  if (source.type() == TYPE_BINARY) {
    const uint8_t* bytes = series::buffer(source)->head() + series::position_of(source);
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      series::set_position(from, series::position_of(from) + 3);
      length -= 3;
      bytes += 3;
    }
    options.source = &from;
    lexer::source_text text(bytes, length);
    // For binary, `reached` counts bytes past `from`; for a string it counts characters. Either
    // way it adds straight onto `from`'s position.
    type = lexer::transcode(output, text.data(), text.size(), options, &reached);
  } else {
    options.source = &from;
    type = lexer::transcode_string(output, from, static_cast<int32_t>(length), options, &reached);
  }

  // With /into the answer is the target block itself, whatever else was asked.
  if (refinements.into) {
    result = *refinements.into;
    return;
  }
  cell first = typed ? type_value(type) : output;
  // /next answers [value-or-type rest] unless /one is also given without /scan.
  if (refinements.next && (!refinements.one || refinements.scan)) {
    cell rest = from;
    series::set_position(rest, series::position_of(rest) + reached);
    result = pair_block(first, rest);
    return;
  }
  result = first;
}

}  // namespace tav::natives
