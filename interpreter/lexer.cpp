// Lexer driver: the automaton loop, the nesting of series in the shared output buffer,
// syntax errors, trace events, the nesting chain of runs and the scratch area.
#include "interpreter/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "interpreter/lexer_internal.hpp"
#include "interpreter/lexer_loaders.hpp"
#include "runtime/collector.hpp"
#include "runtime/heap.hpp"
#include "runtime/throw.hpp"
#include "runtime/unicode.hpp"

namespace tav::lexer {
namespace {

// The output buffer starts with this many cells, and `grow_output` doubles it from there: 1000,
// then 2000, then 4000.
constexpr uint32_t initial_cells = 1000;
// `grow_output` raises internal no-memory once the buffer already holds this many cells, instead
// of doubling it again.
constexpr uint32_t max_cells = 1u << 27;
// The output buffer keeps this many cells (4 MB) however much is taken out of it: loads of up
// to that size do not grow it again each time.
constexpr uint32_t kept_cells = 1u << 18;
// Size in bytes of the scratch area. A `source_text` that does not fit in what is left of it gets
// its own heap block instead.
constexpr size_t scratch_capacity = 100000;

// Cell count of the output buffer. Only `output_buffer::resize` sets it; `alloc_cell`,
// `grow_output` and `trim_output` compare against it.
uint32_t output_size = 0;
// The scratch area is used as a stack: each `source_text` saves `scratch_fill` on construction and
// puts it back on destruction, so they must end in reverse order.
uint8_t* scratch = nullptr;
size_t scratch_fill = 0;
// Last run in the nesting chain. `run`'s constructor links a new run after it and the destructor
// unlinks it; `live_cells` walks from here to the outermost run.
lexer_state* innermost = nullptr;

// The loader slots, indexed by terminal state minus `lex_first_terminal`, start as the token
// checks; all other slots stay null. `close_series` and `construct` stay null too, so
// `finish_close` leaves only a typed cell.
value_hooks initial_hooks() {
  value_hooks h{};
  h.loaders[terminal::character - lex_first_terminal] = check_char;
  h.loaders[terminal::file - lex_first_terminal] = check_file;
  h.loaders[terminal::binary - lex_first_terminal] = check_binary;
  h.loaders[terminal::percent - lex_first_terminal] = check_percent;
  h.loaders[terminal::point - lex_first_terminal] = check_point;
  h.loaders[terminal::tag - lex_first_terminal] = check_tag;
  h.loaders[terminal::raw_string - lex_first_terminal] = check_raw_string;
  return h;
}

value_hooks current_hooks = initial_hooks();
// `syntax_error` fills this record before raising, because the run's input and output are gone
// once the error unwinds.
syntax_error_record recorded_syntax_error{};

// Prescan runs no loaders, but a token that ends past its terminal byte must still be
// stepped over, or the next token would start inside it.
token_fn extent_check(uint32_t next) {
  // These are the same checks that `initial_hooks` installs. They are called with load false, and
  // only to move the token end past the token.
  switch (next) {
    case terminal::character: return check_char;
    case terminal::file: return check_file;
    case terminal::binary: return check_binary;
    case terminal::percent: return check_percent;
    case terminal::point: return check_point;
    case terminal::tag: return check_tag;
    case terminal::raw_string: return check_raw_string;
    default: return nullptr;
  }
}

// Doubles the buffer. The buffer can move, so any `out_cell` pointer or reference taken before the
// call must be fetched again afterwards.
[[gnu::cold]] void grow_output() {
  if (output_size >= max_cells) fire(error_id::internal_no_memory);
  uint32_t size = output_size * 2;
  output_buffer::resize(size);
}

// `back` is read before the hook overwrites the marker cell. Without a hook, the marker keeps its
// header flags above the low byte and gets the series type with a zero payload. Setting `tail` to
// `marker + 1` drops the element cells, since the hook has folded them into the marker. For
// example, with the parent series starting at 10 and the marker at 15, `word1` is 5, so
// `series_start` goes back to 10. If the series now innermost is a path, the next token is read as
// a path element.
void finish_close(lexer_state& ls, uint32_t marker, int32_t type) {
  uint32_t back = output_base()[marker].word1;
  if (ls.load && current_hooks.close_series) {
    current_hooks.close_series(ls, marker, type);
  } else {
    out_cell& c = output_base()[marker];
    c = {(c.header & ~0xFFu) | static_cast<uint32_t>(type), 0, 0, 0};
  }
  ls.tail = marker + 1;
  ls.series_start = marker - back;
  --ls.depth;
  ls.token_type = type;
  ls.start_state = type::is_path(innermost_type(ls)) ? start::path_element : 0;
}

// Throws away the innermost series with its contents: the marker and every cell after it. The
// outer series start is restored from the marker's back distance.
void drop_innermost(lexer_state& ls) {
  uint32_t marker = innermost_marker(ls);
  ls.series_start = marker - output_base()[marker].word1;
  ls.tail = marker;
  --ls.depth;
}

// Whole UTF-8 characters are taken while fewer than 30 bytes have been, so the last one can bring
// the quote up to 33 bytes. A byte whose lead size is 0 counts as one byte, and a character cut by
// the input end is clipped.
void record_quote(const lexer_state& ls, uint32_t start) {
  uint32_t taken = 0;
  uint32_t p = start;
  while (p < ls.input_end && taken < 30 && ls.input[p] != '\n') {
    uint32_t n = static_cast<uint32_t>(unicode::utf8_lead_size(ls.input[p]));
    if (n == 0) n = 1;
    if (n > ls.input_end - p) n = ls.input_end - p;
    std::memcpy(recorded_syntax_error.quote + taken, ls.input + p, n);
    taken += n;
    p += n;
  }
  recorded_syntax_error.quote_length = taken;
}

// A block or map needs `]`, anything else `)`. On a mismatch, if the byte at `token_end` (or the
// last byte, when `token_end` is the input end) is that closer itself, the matching opener is
// reported instead: a stray `]` gives `[`.
uint32_t missing_character(const lexer_state& ls, int32_t open_type, int32_t code) {
  uint32_t missing = (open_type == type::block || open_type == type::map) ? ']' : ')';
  if (code == code::missing_mismatch) {
    uint32_t at = ls.token_end < ls.input_end ? ls.token_end : ls.token_end - 1;
    if (ls.input_end > 0 && ls.input[at] == missing) missing = missing == ']' ? '[' : '(';
  }
  return missing;
}

error_id error_for(int32_t code) {
  switch (code) {
    case code::bad_char: return error_id::syntax_bad_char;
    case code::bad_construction: return error_id::syntax_malconstruct;
    case code::missing_mismatch:
    case code::missing_at_end: return error_id::syntax_missing;
    default: return error_id::syntax_invalid;
  }
}

// Sets `stopped` before throwing `lexer_stop`, which `execute` catches. This is how a scan-mode
// error ends a run without raising.
[[noreturn]] void stop_run(lexer_state& ls) {
  ls.stopped = true;
  system_throw(tav::code::lexer_stop);
}

// Value tokens: the scanner or the loader checks, then with events, the loader builds.
void process_value(lexer_state& ls, uint32_t next, uint32_t start, uint32_t end, uint32_t flags) {
  uint32_t t = next - lex_first_terminal;
  token_fn scanner = scanners[t];
  token_fn loader = current_hooks.loaders[t];
  bool scan_events = wants(ls, event::scan);
  // The check pass runs unless the run is in load mode with no scanner and no scan event wanted.
  // In that case the loader checks the token while it builds, in the second call.
  if (!ls.load || scanner || scan_events) {
    if (scanner) {
      scanner(ls, start, end, flags, false);
      end = ls.token_end;  // a word may have been cut
    } else if (loader) {
      loader(ls, start, end, flags, false);
    }
  }
  // A positive type set by the scanner replaces the type the automaton gave the terminal state.
  if (ls.scanner_type > 0) ls.token_type = ls.scanner_type;
  // A point token is shown to events as starting one byte earlier than `start`.
  uint32_t shown_start = next == terminal::point ? start - 1 : start;
  bool load_now = ls.load;
  // A scan event answered false cancels only the load of this token.
  if (scan_events) load_now = notify(ls, event::scan, ls.token_type, ls.position, shown_start, ls.position) && load_now;
  if (!load_now || !loader) return;
  uint32_t before = ls.tail;
  loader(ls, start, end, flags, true);
  // A refused load event drops the new value by taking back its cell. This is done only when the
  // loader appended one.
  if (ls.tail > before && wants(ls, event::load) &&
      !notify(ls, event::load, ls.token_type, ls.position, shown_start, ls.position, static_cast<int32_t>(ls.tail - 1)))
    ls.tail = ls.tail - 1;
}

// The first value is done when a typed token ends outside any path, brace string or pending slash,
// and this run's output holds no cell or a single non-marker cell. An open `[` leaves a marker
// there, so it never counts as done.
bool one_value_done(const lexer_state& ls, uint32_t next) {
  if (ls.token_type <= 0 || ls.start_state == start::path_element || ls.brace_depth != 0 ||
      next == terminal::path_slash)
    return false;
  uint32_t n = ls.tail - ls.head;
  return n == 0 || (n == 1 && cell_type(output_base()[ls.head]) != type::marker);
}

// Transition rows as offsets (next state x 64), so that the byte loop's chain of
// dependent loads needs no multiply and a state is one shift away.
constexpr uint32_t row_shift = 6;
// Each entry is the next state already shifted by `row_shift`, so states and classes must both fit
// in 64 columns.
constexpr auto lex_rows = [] {
  std::array<uint16_t, lex_state_count << row_shift> rows{};
  for (uint32_t s = 0; s < lex_state_count; ++s)
    for (uint32_t c = 0; c < lex_class_count; ++c)
      rows[(s << row_shift) + c] = static_cast<uint16_t>(lex_transitions[s][c] << row_shift);
  return rows;
}();
// Terminal states are numbered from `lex_first_terminal` up, so any shifted next state at or above
// this row ends the token.
constexpr uint32_t terminal_row = lex_first_terminal << row_shift;

// Per state, the classes that keep it: a run of such bytes needs no transition lookups.
constexpr auto lex_keeps = [] {
  // Bit c is set when class c leads state s back to itself. The mask is 64 bits wide, which
  // matches the 64-column rows.
  std::array<uint64_t, lex_state_count> keeps{};
  for (uint32_t s = 0; s < lex_state_count; ++s)
    for (uint32_t c = 0; c < lex_class_count; ++c)
      if (lex_transitions[s][c] == s) keeps[s] |= uint64_t{1} << c;
  return keeps;
}();

// `next` is the terminal state and `previous` the state before it. `start` skips leading white
// space, and `end` is the byte that led into the terminal state; that byte is not consumed.
struct scanned_token {
  uint32_t next;
  uint32_t previous;
  uint32_t start;
  uint32_t end;
  uint32_t lines;
  uint32_t flags;
};

// Runs the automaton from `state` at `pos` to the byte that leads into a terminal state.
// Within a token the bytes that keep the current state are taken in a run without
// transition lookups; white space before a token is such a run in state 0.
inline scanned_token scan_token(const uint8_t* in, uint32_t pos, uint32_t input_end, uint32_t state) {
  const uint8_t* p = in + pos;
  const uint8_t* const e = in + input_end;
  uint32_t lines = 0, flags = 0, high = 0;
  // Leading white space is skipped only from state 0, and it still counts line feeds.
  if (state == 0) {
    while (p != e) {
      uint32_t cls = lex_classes[*p] & lex_flag::class_mask;
      if (!((lex_keeps[0] >> cls) & 1)) break;
      lines += lex_lines[cls];
      ++p;
    }
  }
  uint32_t start = static_cast<uint32_t>(p - in);
  uint32_t row = state << row_shift, next_row;
  for (;;) {
    if (p == e) {
      // At the end of input, the last class column stands for end of input in the transition
      // table.
      next_row = lex_rows[row + lex_class_count - 1];
      break;
    }
    uint32_t entry = lex_classes[*p];
    // Bits above the class field are OR-ed into `flags`, and `high` collects bytes so one test can
    // find any byte of 0x80 or above.
    flags |= entry;
    high |= *p;
    next_row = lex_rows[row + (entry & lex_flag::class_mask)];
    // The byte that leads into a terminal state is left unconsumed: `p` stays on it, and its line
    // feeds are not counted.
    if (next_row >= terminal_row) break;
    lines += lex_lines[entry & lex_flag::class_mask];
    ++p;
    if (next_row == row) {  // the state keeps: take the run of bytes that keep it without lookups
      uint64_t keep = lex_keeps[row >> row_shift];
      while (p != e) {
        entry = lex_classes[*p];
        uint32_t cls = entry & lex_flag::class_mask;
        if (!((keep >> cls) & 1)) break;
        flags |= entry;
        high |= *p;
        lines += lex_lines[cls];
        ++p;
      }
    }
    row = next_row;
  }
  // The class bits are cleared so that only the per-byte flags are returned.
  flags &= ~lex_flag::class_mask;
  if (high & 0x80) flags |= lex_flag::high_byte;
  return {next_row >> row_shift, row >> row_shift, start, static_cast<uint32_t>(p - in), lines, flags};
}

void run_fsm(lexer_state& ls) {
  const uint32_t input_end = ls.input_end;
  uint32_t carried_lines = 0;  // line feeds before Unicode white space, for the token after it
  do {
    const uint32_t entry_state = ls.start_state;
    scanned_token token = scan_token(ls.input, ls.position, input_end, entry_state);
    uint32_t next = token.next, start = token.start, pos = token.end, flags = token.flags;
    ls.line += token.lines;
    // `lines_crossed` includes line feeds carried over from skipped Unicode white space;
    // `alloc_cell` turns a nonzero value into `new_line_flag`.
    ls.lines_crossed = token.lines + carried_lines;
    carried_lines = 0;
    ls.position = ls.token_end = pos;
    ls.token_start = start;
    ls.previous_state = token.previous;
    // Reset for every token, so a scanner type never leaks into the next token.
    ls.scanner_type = -1;
    ls.token_type = lex_types[next];

    // In prescan, terminals up to `string` still run their scanner, with load false.
    if (ls.prescan_only && next <= terminal::string) scanners[next - lex_first_terminal](ls, start, pos, flags, false);

    // Unicode spaces read as a word by the automaton are white space: the token is lexed
    // again from the first byte after them, which need not belong to a word.
    if (next == terminal::word && (flags & lex_flag::leads)) {
      // If the word holds only Unicode spaces up to the input end, the token becomes the end
      // terminal with type 0.
      uint32_t rest = skip_leading_delimiters(ls, start, pos);
      if (rest != start) {
        if (rest < input_end) {
          ls.position = rest;
          carried_lines = ls.lines_crossed;
          continue;
        }
        next = terminal::end;
        ls.token_type = 0;
      }
    }

    // No prescan event is sent for tokens inside a brace string, or for a `(` that opens a point.
    if (ls.tracer && entry_state != start::brace_string &&
        !(next == terminal::paren_open && point_ahead(ls, pos + 1))) {
      // A terminal state with no datatype is shown as a negative number: terminal 67 is shown as
      // -2, matching the -n convention of `trace_event`.
      int32_t shown = ls.token_type ? ls.token_type : -static_cast<int32_t>(next - 65);
      uint32_t s = start, e = pos;
      // An error inside a brace string is shown from the brace's start.
      if (next == terminal::error && ls.brace_depth) s = ls.brace_start;
      if (next == terminal::point) {
        s = start - 1;
        e = pos < input_end ? pos + 1 : pos;
      }
      if (!notify(ls, event::prescan, shown, shown > 0 ? pos : start, s, e)) {
        // A refused token is skipped. An empty token that the callback did not move past is
        // stepped over one byte, so the loop still advances.
        if (ls.position == pos && start == pos && pos < input_end) ++ls.position;  // an empty token: step over its byte
        continue;
      }
    }

    // Prescan only steps over value tokens; it opens no series and builds nothing.
    if (ls.prescan_only) {
      if (token_fn check = extent_check(next)) check(ls, start, pos, flags, false);
    } else if (next <= terminal::comma) {
      scanners[next - lex_first_terminal](ls, start, pos, flags, ls.load);
    } else {
      process_value(ls, next, start, pos, flags);
    }

    // A path ends at the first element that is not followed by a slash, except when an error ended
    // the token.
    if (ls.start_state == start::path_element && next != terminal::path_slash && next != terminal::error) path_end(ls);

    // In one-value or prescan mode, the run returns after the first complete value, with
    // `position` just past it.
    if ((ls.one_value || ls.prescan_only) && one_value_done(ls, next)) return;
    ls.last_type = ls.token_type;
  } while (ls.position < input_end);

  // A brace string that is still open at the input end, with no typed token before it, is a syntax
  // error.
  if (ls.start_state == start::brace_string && ls.last_type <= 0)
    syntax_error(ls, ls.brace_start, input_end, type::string);
}

}  // namespace

const value_hooks& hooks() { return current_hooks; }
// Replaces every hook at once by copying the whole table.
void install_hooks(const value_hooks& installed) { current_hooks = installed; }
const syntax_error_record& last_syntax_error() { return recorded_syntax_error; }

// `heap_realloc` may move the buffer; cell indices stay valid but pointers into it do not.
void output_buffer::resize(uint32_t cells) {
  base_ = static_cast<out_cell*>(heap_realloc(base_, size_t{cells} * sizeof(out_cell)));
  output_size = cells;
}

// The buffer, the collector callback and the loaders are set up only on the first call. The
// scratch area is checked separately.
void init() {
  if (!output_base()) {
    output_buffer::resize(initial_cells);
    // Output cells have the value-cell layout: the values of live runs are collector roots.
    collector::register_callback([] {
      uint32_t count = 0;
      const auto* first = reinterpret_cast<const cell*>(live_cells(count));
      collector::mark_values(first, first + count);
    });
    install_loaders();
  }
  if (!scratch) scratch = static_cast<uint8_t*>(heap_alloc(scratch_capacity));
}

// Shrinks only: never below `kept_cells`, and never to more cells than the buffer has now.
void trim_output(uint32_t cells) {
  cells = std::max(cells, kept_cells);
  if (cells >= output_size) return;
  output_buffer::resize(cells);
}

// Returns an index rather than a pointer, because the buffer may grow and move. The new cell is
// unset, and flagged when the token crossed a line feed.
uint32_t alloc_cell(lexer_state& ls) {
  if (ls.tail >= output_size) grow_output();
  output_base()[ls.tail] = {static_cast<uint32_t>(type::unset) | (ls.lines_crossed ? new_line_flag : 0), 0, 0, 0};
  return ls.tail++;
}

// Returns true when the event is not wanted. If the callback changed `e.index`, the run resumes
// there, clamped to the input end.
bool notify(lexer_state& ls, uint32_t event, int32_t type, uint32_t index, uint32_t start, uint32_t end, int32_t cell) {
  if (!wants(ls, event)) return true;
  trace_event e{event, type, index, ls.line, start, end, cell};
  bool answer = ls.tracer(ls, e, ls.tracer_context);
  if (e.index != index) ls.position = e.index < ls.input_end ? e.index : ls.input_end;
  return answer;
}

// Opening a series inside a point2d is a syntax error. A refused open event opens nothing and
// returns false. With `series_start` at 10, a marker placed at 15 stores a back distance of 5, and
// elements then start at 16.
bool open_series(lexer_state& ls, int32_t type, uint32_t opening, uint32_t end) {
  if (innermost_type(ls) == type::point2d) syntax_error(ls, opening, end, type::point2d);
  if (ls.depth >= max_depth) fire(error_id::internal_stack_overflow);
  if (!notify(ls, event::open, type, opening, opening, end)) return false;
  uint32_t marker = alloc_cell(ls);
  out_cell& c = output_base()[marker];
  c.header = (c.header & ~0xFFu) | static_cast<uint32_t>(type::marker);
  c.word1 = marker - ls.series_start;
  c.word2 = static_cast<uint32_t>(type);
  c.word3 = opening;
  ls.series_start = marker + 1;
  ++ls.depth;
  ls.start_state = 0;
  return true;
}

// A negative `closing` closes whatever series is open. A refused close event leaves the series
// open and only resets the start state.
void close_series(lexer_state& ls, int32_t closing) {
  bool open = series_open(ls);
  int32_t open_type = innermost_type(ls);
  if (wants(ls, event::close)) {
    int32_t shown = (closing < 0 || (closing == type::block && open_type == type::map)) ? open_type : closing;
    uint32_t opening = open ? output_base()[innermost_marker(ls)].word3 : ls.token_start;
    if (!notify(ls, event::close, shown, ls.token_end, opening, ls.token_end)) {
      ls.start_state = 0;
      return;
    }
  }
  if (!open) {
    ls.error_type = closing;
    syntax_error(ls, from_open_series, ls.token_end, code::missing_mismatch);
  }
  int32_t type = closing < 0 ? open_type : closing;
  // A `]` may close a map, and a set-path closer may end a path; any other difference in type is a
  // mismatch.
  if (type != open_type && !(closing == type::block && open_type == type::map) &&
      !(closing == type::set_path && open_type == type::path)) {
    ls.error_type = open_type;
    syntax_error(ls, from_open_series, ls.token_end, code::missing_mismatch);
  }
  if (closing == type::block && open_type == type::map) {
    type = type::map;
    // `tail - series_start` counts the map's cells, so an odd count means a key without a value
    // (checked in load mode only).
    if (ls.load && ((ls.tail - ls.series_start) & 1)) syntax_error(ls, from_open_series, ls.token_end, type::map);
  }
  finish_close(ls, innermost_marker(ls), type);
}

// Blocks and parens are closed into values; any other open series is discarded together with its
// contents.
void close_all(lexer_state& ls) {
  while (series_open(ls)) {
    int32_t t = innermost_type(ls);
    if (t == type::block || t == type::paren)
      finish_close(ls, innermost_marker(ls), t);
    else
      drop_innermost(ls);
  }
}

void syntax_error(lexer_state& ls, uint32_t start, uint32_t end, int32_t code) {
  // In scan or prescan mode, an error only marks the token type as error and stops the run;
  // nothing is raised.
  if (!ls.load) {
    ls.token_type = type::error;
    stop_run(ls);
  }
  // `from_open_series` resolves to the innermost series' opening byte, or 0 when none is open.
  if (start == from_open_series) start = series_open(ls) ? output_base()[innermost_marker(ls)].word3 : 0;
  if (wants(ls, event::error)) {
    int32_t shown = code > 0                ? code
                    : ls.error_type > 0     ? ls.error_type
                    : ls.token_type > 0     ? ls.token_type
                    : ls.scanner_type > 0   ? ls.scanner_type
                                            : type::error;
    // A path whose marker is the last cell is closed first, so the error is seen with that path
    // closed.
    if (type::is_path(innermost_type(ls)) && innermost_marker(ls) == ls.tail - 1)
      finish_close(ls, innermost_marker(ls), innermost_type(ls));
    // An error event answered false stops the run instead of raising.
    if (!notify(ls, event::error, shown, end, start, end)) stop_run(ls);
  }
  syntax_error_record& r = recorded_syntax_error;
  record_quote(ls, start);
  r.line = ls.line;
  std::snprintf(r.line_text, sizeof r.line_text, "(line %u)", ls.line);
  int32_t recorded = ls.error_type;
  ls.error_type = 0;
  r.missing = 0;
  if (code == code::missing_mismatch || code == code::missing_at_end) r.missing = missing_character(ls, recorded, code);
  // Errors recorded for a path type are reported as bad-char.
  if (type::is_path(recorded)) code = code::bad_char;
  r.datatype = code > 0 ? code : 0;
  r.id = error_for(code);
  // Open blocks and parens are closed and other open series dropped before raising.
  close_all(ls);
  fire_syntax_error(r);
}

// A nested run's output starts at its parent's tail, so all live runs share one contiguous range.
// Load needs scan.
run::run(const uint8_t* text, uint32_t length, const run_options& options) : ls_{} {
  init();
  uint32_t base = innermost ? innermost->tail : 0;
  ls_.parent = innermost;
  if (innermost) innermost->child = &ls_;
  innermost = &ls_;
  ls_.head = ls_.series_start = ls_.tail = base;
  ls_.input = text;
  ls_.input_end = length;
  ls_.line = 1;
  ls_.scanner_type = -1;
  ls_.load = options.scan && options.load;
  ls_.prescan_only = !options.scan;
  ls_.one_value = options.one_value;
  ls_.source_is_string = options.source_is_string;
  ls_.tracer = options.tracer;
  ls_.tracer_context = options.tracer_context;
  ls_.event_mask = options.event_mask;
  ls_.remember_names = options.remember_names;
}

// Only the outermost run's end gives the buffer back down to `kept_cells`.
run::~run() {
  innermost = ls_.parent;
  if (innermost)
    innermost->child = nullptr;
  else
    trim_output(kept_cells);
}

const out_cell* run::cells() const { return output_base() + ls_.head; }

run_result run::execute() {
  lexer_state& ls = ls_;
  // Clears the thrown code and marks the run stopped, so a stop does not propagate.
  auto stopped = [&](uint32_t) { clear_thrown_code(); ls.stopped = true; };
  catch_slot(tav::code::lexer_stop, [&] { run_fsm(ls); }, stopped);
  bool complete = !ls.stopped;
  // A prescan that ends inside a path reports the path's type.
  if (!ls.stopped && ls.prescan_only && ls.start_state == start::path_element && type::is_path(innermost_type(ls))) {
    ls.token_type = innermost_type(ls);
  } else if (!ls.stopped && series_open(ls)) {
    complete = false;
    ls.error_type = innermost_type(ls);
    // Needs its own catch because in scan mode `syntax_error` ends by throwing `lexer_stop`. In
    // load mode the error is raised out of `execute`.
    catch_slot(tav::code::lexer_stop, [&] { syntax_error(ls, from_open_series, ls.input_end, code::missing_at_end); }, stopped);
  }
  return {ls.token_type, ls.position, complete};
}

source_text::source_text(const uint8_t* bytes, uint32_t length) : saved_fill_(scratch_fill), temporary_(nullptr) {
  init();
  // One extra byte holds the terminating NUL.
  size_t need = size_t{length} + 1;
  if (scratch_capacity - scratch_fill >= need) {
    data_ = scratch + scratch_fill;
    scratch_fill += need;
  } else {
    data_ = temporary_ = static_cast<uint8_t*>(heap_alloc(need));
  }
  if (length) std::memcpy(data_, bytes, length);
  data_[length] = 0;
  size_ = length;
}

source_text::source_text(const void* units, uint32_t count, uint32_t width)
    : saved_fill_(scratch_fill), temporary_(nullptr) {
  init();
  // Bytes reserved per unit: 4 for width 4, and width + 1 otherwise, since a Latin-1 unit needs up
  // to 2 UTF-8 bytes and a 2-byte unit up to 3. Ten 2-byte units need 31 bytes, NUL included.
  size_t need = size_t{count} * (width == 4 ? 4 : width + 1) + 1;
  if (scratch_capacity - scratch_fill >= need) {
    data_ = scratch + scratch_fill;
    scratch_fill += need;
  } else {
    data_ = temporary_ = static_cast<uint8_t*>(heap_alloc(need));
  }
  size_t size;
  try {
    size = unicode::encode_utf8(units, count, width, data_, false);  // raises on a code point above 10FFFF
  } catch (...) {
    // The reservation is undone before the error propagates, since the destructor does not run.
    scratch_fill = saved_fill_;
    if (temporary_) heap_free(temporary_);
    throw;
  }
  data_[size] = 0;
  size_ = static_cast<uint32_t>(size);
}

// Takes no scratch space; the destructor still puts `saved_fill_` back, which leaves the fill
// unchanged.
source_text::source_text(uint8_t* text, uint32_t length, in_place_t)
    : data_(text), size_(length), saved_fill_(scratch_fill), temporary_(nullptr) {}

source_text::~source_text() {
  scratch_fill = saved_fill_;
  if (temporary_) heap_free(temporary_);
}

// The cache lets offsets that only grow count just the new bytes; an offset before the cached one
// is counted again from 0. Offsets past the end are clamped.
uint32_t char_offset(lexer_state& ls, uint32_t byte_offset) {
  if (!ls.source_is_string) return byte_offset;
  if (byte_offset > ls.input_end) byte_offset = ls.input_end;
  uint32_t from = 0, chars = 0;
  if (byte_offset >= ls.cached_byte) {
    from = ls.cached_byte;
    chars = ls.cached_char;
  }
  chars += static_cast<uint32_t>(unicode::count_utf8_chars(ls.input + from, ls.input + byte_offset));
  ls.cached_byte = byte_offset;
  ls.cached_char = chars;
  return chars;
}

uint32_t byte_offset(const lexer_state& ls, uint32_t char_offset) {
  // For byte sources, character and byte offsets are the same, clamped to the input end.
  if (!ls.source_is_string) return char_offset < ls.input_end ? char_offset : ls.input_end;
  const uint8_t* p = unicode::skip_utf8_chars(ls.input, ls.input + ls.input_end, char_offset);
  return static_cast<uint32_t>(p - ls.input);
}

// Walks to the outermost run: the range runs from its head to the innermost run's tail, since each
// nested run appends after its parent's tail.
const out_cell* live_cells(uint32_t& count) {
  if (!innermost) {
    count = 0;
    return output_base();
  }
  const lexer_state* outer = innermost;
  while (outer->parent) outer = outer->parent;
  count = innermost->tail - outer->head;
  return output_base() + outer->head;
}

}  // namespace tav::lexer
