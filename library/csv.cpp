// The CSV codec's reader: lines of plain and quoted values read as load-csv's grammar reads them,
// without a Tav call per value.
#include "library/csv.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/values.hpp"
#include "library/pushed_cells.hpp"
#include "library/text_cursor.hpp"
#include "runtime/memory.hpp"
#include "runtime/test_switches.hpp"
#include "runtime/unicode.hpp"

namespace tav::library::csv {
namespace {

bool reader_on() {
#ifdef TAV_TEST_MODES
  static const bool on = test_switch_on("TAV_CSV_READER");
  return on;
#else
  return true;
#endif
}

// The input and the delimiter's characters.
struct reader : text_cursor {
  std::vector<uint32_t> delimiter;
  uint32_t quote;

  bool delimiter_at(uint32_t i) const {
    for (uint32_t k = 0; k < delimiter.size(); ++k)
      if (char_at(i + k) != delimiter[k]) return false;
    return true;
  }
  // The length of the line end at i (CR LF, LF or CR), 0 for none.
  uint32_t line_end_at(uint32_t i) const {
    const uint32_t c = char_at(i);
    if (c == '\r') return char_at(i + 1) == '\n' ? 2 : 1;
    return c == '\n' ? 1 : 0;
  }
};

// A copy of the input's units [from, from + count), as PARSE's copy takes it.
void copy_piece(reader& r, uint32_t from, uint32_t count, cell& into) {
  const stack_level level;
  cell source = r.text, part = scalar::integer(static_cast<int32_t>(count));
  series::set_head(source, static_cast<int32_t>(from));
  into = *actions::copy(&source, push_none(), &part, false, nullptr);
  r.refresh();
}

// Where a quoted value opening at `at` ends, after its closing quote; 0 when the text ends inside
// it (the grammar then reads it as a plain value). `doubled` tells whether it holds a doubled quote.
uint32_t quoted_end(const reader& r, uint32_t at, bool& doubled) {
  doubled = false;
  for (uint32_t i = at + 1;;) {
    const uint32_t c = r.char_at(i);
    if (c == no_char) return 0;
    if (c != r.quote) {
      ++i;
    } else if (r.char_at(i + 1) == r.quote) {
      doubled = true;
      i += 2;
    } else {
      return i + 1;
    }
  }
}

// Each doubled quote of the string, from its head, made one.
void undouble(cell& value, uint32_t quote) {
  const uint32_t length = string::length_of(value);
  series_buffer* buffer = series::buffer(value);
  uint32_t write = 0;
  for (uint32_t read = 0; read < length; ++read) {
    const uint32_t c = string::at_index(value, read);
    if (c == quote) ++read;
    buffer = string::poke_char_at(buffer, write++, c);
  }
  string::truncate_at(buffer, write);
}

// One value at `at` into `value`; answers where it ends.
uint32_t read_value(reader& r, uint32_t at, cell& value) {
  if (r.char_at(at) == r.quote) {
    bool doubled;
    if (const uint32_t after = quoted_end(r, at, doubled)) {
      copy_piece(r, at + 1, after - at - 2, value);
      if (doubled) {
        undouble(value, r.quote);
        r.refresh();
      }
      return after;
    }
  }
  uint32_t i = at;
  for (uint32_t c = r.char_at(i); c != no_char && c != '\r' && c != '\n' && !r.delimiter_at(i); c = r.char_at(i)) ++i;
  copy_piece(r, at, i - at, value);
  return i;
}

// The values of the line at `at` appended to `row`: values followed by the delimiter, then the one
// that is not. Answers where the last ends.
uint32_t read_line(reader& r, uint32_t at, cell& row) {
  const stack_level level;
  cell* value = push_none();
  for (;;) {
    const uint32_t after = read_value(r, at, *value);
    block::append_cell(row, *value);
    if (!r.delimiter_at(after)) return after;
    at = after + static_cast<uint32_t>(r.delimiter.size());
  }
}

// 1 and a line for each line end before `mark`, as the error counts lines.
int32_t line_number(const reader& r, uint32_t from, uint32_t mark) {
  int32_t line = 1;
  for (uint32_t i = from; i < mark;) {
    const uint32_t length = r.line_end_at(i);
    if (length) ++line;
    i += length ? length : 1;
  }
  return line;
}

// What the reader leaves to the grammar: a delimiter that is empty or holds the quote or a line
// end, and a quote that is a line end.
bool readable_p(const reader& r) {
  if (r.delimiter.empty() || r.quote == '\r' || r.quote == '\n') return false;
  for (uint32_t c : r.delimiter)
    if (c == r.quote || c == '\r' || c == '\n') return false;
  return true;
}

void read_delimiter(const cell& delimiter, std::vector<uint32_t>& into) {
  if (delimiter.type() == TYPE_CHAR) {
    into.push_back(char_::get(delimiter));
    return;
  }
  const uint32_t head = string::full_length_of(delimiter) - string::length_of(delimiter);
  for (uint32_t i = 0; i < string::length_of(delimiter); ++i) into.push_back(string::at_index(delimiter, head + i));
}

}  // namespace

routine::answer read_rows(cell* arguments) {
  const cell text = arguments[0];
  const bool flat = !logic::false_p(arguments[3]), strict = !logic::false_p(arguments[4]),
             ignore_empty = !logic::false_p(arguments[5]);
  const int32_t head = series::head_of(text);
  reader r{{text, string::full_length_of(text)}, {}, char_::get(arguments[2])};
  read_delimiter(arguments[1], r.delimiter);
  if (!reader_on() || !readable_p(r) || head < 0 || static_cast<uint32_t>(head) > r.end) {
    arguments[0] = none::value;
    return {0, 0};
  }
  r.refresh();
  const stack_level level;
  cell* output = push_none();
  cell* row = push_none();
  block::make_at(*output, 16);
  uint32_t at = static_cast<uint32_t>(head);
  int32_t longest = 0;
  // Every line is followed by a line end or the end of the text; a line that is not stops the
  // grammar, which then reports the line after the last one read.
  while (at < r.end) {
    block::make_at(*row, 8);
    uint32_t after = read_line(r, at, *row);
    const uint32_t line_end = r.line_end_at(after);
    if (!line_end && after < r.end) {
      arguments[0] = scalar::integer(line_number(r, static_cast<uint32_t>(head), at));
      return {0, 0};
    }
    after += line_end;
    int32_t length = series::count_of(*row);
    if (ignore_empty && length > 0 && string::length_of(series::buffer(*row)->cells()[length - 1]) == 0)
      block::set_tail_at(*row, static_cast<uint32_t>(--length));
    if (series::count_of(*output) == 0) longest = length;
    if (strict && length != longest) {
      arguments[0] = logic::value_of(false);
      return {0, 0};
    }
    if (length > longest) longest = length;
    if (flat) {
      for (int32_t i = 0; i < length; ++i) block::append_cell(*output, series::buffer(*row)->cells()[i]);
    } else {
      block::append_cell(*output, *row);
    }
    r.refresh();
    at = after;
  }
  arguments[0] = *output;
  return {0, 0};
}

}  // namespace tav::library::csv
