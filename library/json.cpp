// The JSON decoder's escape resolution, in place over a string that the grammar has already
// checked: only the escapes JSON allows reach it; and load-json's quick reading of the texts
// whose every part it reads as the grammar would.
#include "library/json.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/float.hpp"
#include "datatypes/map.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "library/pushed_cells.hpp"
#include "library/text_cursor.hpp"
#include "runtime/errors.hpp"
#include "runtime/float_text.hpp"
#include "runtime/memory.hpp"
#include "runtime/test_switches.hpp"
#include "runtime/unicode.hpp"

namespace tav::library::json {
namespace {

int32_t hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  return -1;
}

// The four hexadecimal digits from `at`, or -1 when they are not all there.
int32_t hex4(const std::vector<uint32_t>& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int32_t digit = hex_value(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

uint32_t simple_escape(uint32_t c) {
  switch (c) {
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return c;
  }
}

// Resolves the escapes of `text` in place; answers false for a high surrogate without its low
// half.
bool resolve(std::vector<uint32_t>& text) {
  size_t write = 0;
  for (size_t read = 0; read < text.size();) {
    uint32_t c = text[read++];
    if (c == '\\' && read < text.size()) {
      const uint32_t kind = text[read++];
      if (kind != 'u') {
        c = simple_escape(kind);
      } else {
        const int32_t high = hex4(text, read);
        if (high < 0) return false;
        read += 4;
        c = static_cast<uint32_t>(high);
        if (high >= 0xD800 && high <= 0xDBFF) {
          if (read + 6 > text.size() || text[read] != '\\' || text[read + 1] != 'u') return false;
          const int32_t low = hex4(text, read + 2);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          read += 6;
          c = 0x10000 + (static_cast<uint32_t>(high) - 0xD800) * 1024 + (static_cast<uint32_t>(low) - 0xDC00);
        }
      }
    }
    text[write++] = c;
  }
  text.resize(write);
  return true;
}

}  // namespace

// The characters are decoded into a scratch vector of code points first and stored back by
// position, so no address into the buffer is held across a widening.
routine::answer unescape(cell* arguments) {
  cell str = arguments[0];
  const uint32_t head = static_cast<uint32_t>(string::full_length_of(str) - string::length_of(str));
  const uint32_t length = string::length_of(str);
  std::vector<uint32_t> text(length);
  for (uint32_t i = 0; i < length; ++i) text[i] = string::at_index(str, head + i);
  if (!resolve(text)) fire(error_id::script_invalid_data, str);
  series_buffer* buffer = series::buffer(str);
  for (uint32_t i = 0; i < text.size(); ++i) buffer = string::poke_char_at(buffer, head + i, text[i]);
  string::truncate_at(buffer, head + static_cast<uint32_t>(text.size()));
  arguments[0] = str;
  return {0, 0};
}

}  // namespace tav::library::json

// ---- load-json's quick reading ----------------------------------------------------------------

namespace tav::library::json {
namespace {

// Deeper texts are left to the grammar, which has limits of its own.
constexpr uint32_t depth_limit = 64;

// The input text and the reading position.
struct reader : text_cursor {
  uint32_t at;

  uint32_t peek() const { return char_at(at); }
  void skip_blanks() {
    for (uint32_t c = peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = peek()) ++at;
  }
  bool take(const char* word) {
    uint32_t i = 0;
    for (; word[i]; ++i)
      if (char_at(at + i) != static_cast<uint8_t>(word[i])) return false;
    at += i;
    return true;
  }
};

bool read_value(reader& r, uint32_t depth, cell& into);

// A copy of the input's units [from, from + count), as PARSE's copy takes it.
void copy_piece(reader& r, uint32_t from, uint32_t count, cell& into) {
  const stack_level level;
  cell source = r.text, part = scalar::integer(static_cast<int32_t>(count));
  series::set_head(source, static_cast<int32_t>(from));
  into = *actions::copy(&source, push_none(), &part, false, nullptr);
  r.refresh();
}

bool hex_digit_p(uint32_t c) { return c < 128 && hex_value(c) >= 0; }

// A string literal, its escapes checked as the grammar checks them and resolved as it resolves
// them. A high surrogate escape is left to the grammar, which raises for a lone one.
bool read_string(reader& r, cell& into) {
  if (r.peek() != '"') return false;
  const uint32_t start = ++r.at;
  bool escaped = false;
  for (uint32_t c = r.peek(); c != '"'; c = r.peek()) {
    if (c == no_char || c < 32) return false;
    if (c != '\\') {
      ++r.at;
      continue;
    }
    escaped = true;
    const uint32_t kind = r.char_at(r.at + 1);
    if (kind == 'u') {
      for (uint32_t i = 2; i < 6; ++i)
        if (!hex_digit_p(r.char_at(r.at + i))) return false;
      const uint32_t first = r.char_at(r.at + 2) | 0x20, second = r.char_at(r.at + 3) | 0x20;
      if (first == 'd' && second >= '8' && second <= 'b') return false;
      r.at += 6;
    } else if (kind == '"' || kind == '\\' || kind == '/' || kind == 'b' || kind == 'f' || kind == 'n' ||
               kind == 'r' || kind == 't') {
      r.at += 2;
    } else {
      return false;
    }
  }
  const uint32_t stop = r.at++;
  copy_piece(r, start, stop - start, into);
  if (escaped) {
    const stack_level level;
    unescape(&into);
    r.refresh();
  }
  return true;
}

// A number the grammar takes and load reads as this reading does: an integer of up to nine
// digits, or a decimal with a fraction and no exponent. Others are left to the grammar.
bool read_number(reader& r, cell& into) {
  char digits[48];
  uint32_t count = 0, at = r.at;
  auto put = [&](uint32_t c) {
    if (count < sizeof digits) digits[count] = static_cast<char>(c);
    ++count;
  };
  if (r.char_at(at) == '-') put(r.char_at(at++));
  const uint32_t first = r.char_at(at);
  if (first < '0' || first > '9') return false;
  const uint32_t whole_start = at;
  if (first == '0') {
    put(r.char_at(at++));
  } else {
    while (r.char_at(at) >= '0' && r.char_at(at) <= '9') put(r.char_at(at++));
  }
  const uint32_t whole = at - whole_start;
  bool fraction = false;
  if (r.char_at(at) == '.') {
    put(r.char_at(at++));
    const uint32_t fraction_start = at;
    while (r.char_at(at) >= '0' && r.char_at(at) <= '9') put(r.char_at(at++));
    if (at == fraction_start) return false;
    fraction = true;
  }
  const uint32_t next = r.char_at(at);
  if (next == 'e' || next == 'E' || count >= sizeof digits) return false;
  if (fraction) {
    size_t left = 0;
    const double value = tav::strtod(digits, digits + count, 0, &left);
    if (left != 0) return false;
    float_::make_at(into, value);
  } else {
    if (whole > 9) return false;
    int32_t value = 0;
    for (uint32_t i = digits[0] == '-' ? 1 : 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
    into = scalar::integer(digits[0] == '-' ? -value : value);
  }
  r.at = at;
  return true;
}

bool not_word_char_p(uint32_t c) {
  switch (c) {
    case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}': case '"':
    case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case 0xA0: case ' ': case '\t':
    case '\r': case '<': case '>':
      return true;
    default: return false;
  }
}

bool plain_word_char_p(uint32_t c, bool first) {
  return (c | 0x20) - 'a' < 26u || c == '_' || (!first && ((c >= '0' && c <= '9') || c == '-'));
}

// The key as the grammar emits it: the word it reads back as exactly, else the text; false for
// keys whose reading is left to the grammar.
bool make_key(cell& key) {
  const uint32_t length = string::length_of(key);
  const uint32_t head = static_cast<uint32_t>(series::head_of(key));
  if (length == 0) return true;
  const uint32_t first = string::at_index(key, head);
  if (not_word_char_p(first) || (first >= '0' && first <= '9') || first == '\'') return true;
  bool plain = plain_word_char_p(first, true);
  for (uint32_t i = 1; i < length; ++i) {
    const uint32_t c = string::at_index(key, head + i);
    if (not_word_char_p(c)) return true;
    plain = plain && plain_word_char_p(c, false);
  }
  if (!plain) return false;
  // Such a key reads back as the word of its own spelling, bound as loaded words are.
  std::string spelling(length, '\0');  // held in place for the usual short key
  for (uint32_t i = 0; i < length; ++i) spelling[i] = static_cast<char>(string::at_index(key, head + i));
  cell word;
  word::make_at(word, symbol::make_from_buffer(reinterpret_cast<const uint8_t*>(spelling.data()), length));
  key = word;
  return true;
}

// An array or object: the values go into a new block, an object's pairs then into a map.
bool read_members(reader& r, uint32_t depth, bool object, cell& into) {
  const stack_level level;
  ++r.at;
  block::make_at(into, 4);
  r.refresh();
  cell* const member = push_none();
  const uint32_t close = object ? '}' : ']';
  r.skip_blanks();
  if (r.peek() != close) {
    for (;;) {
      if (object) {
        r.skip_blanks();
        if (!read_string(r, *member) || !make_key(*member)) return false;
        r.refresh();
        block::append_cell(into, *member);
        r.skip_blanks();
        if (r.peek() != ':') return false;
        ++r.at;
      }
      if (!read_value(r, depth + 1, *member)) return false;
      block::append_cell(into, *member);
      r.refresh();
      if (r.peek() != ',') break;
      ++r.at;
      r.skip_blanks();
    }
    if (r.peek() != close) return false;
  }
  ++r.at;
  if (object) {
    cell type;
    datatype::make_at(type, TYPE_MAP);
    cell pairs = into;
    into = *actions::make(&type, &pairs);
    r.refresh();
  }
  return true;
}

// json-value: blanks, one value, blanks.
bool read_value(reader& r, uint32_t depth, cell& into) {
  if (depth > depth_limit) return false;
  r.skip_blanks();
  const uint32_t c = r.peek();
  bool read = true;
  if (c == 't' && r.take("true"))
    into = logic::value_of(true);
  else if (c == 'f' && r.take("false"))
    into = logic::value_of(false);
  else if (c == 'n' && r.take("null"))
    into = none::value;
  else if (c == '{' || c == '[')
    read = read_members(r, depth, c == '{', into);
  else if (c == '"')
    read = read_string(r, into);
  else
    read = read_number(r, into);
  if (!read) return false;
  r.skip_blanks();
  return true;
}

}  // namespace

bool decode(const cell& input, cell& result) {
  const int32_t head = series::head_of(input);
  if (input.type() != TYPE_STRING || head < 0 || static_cast<uint32_t>(head) > string::full_length_of(input))
    return false;
  reader r{{input, string::full_length_of(input)}, static_cast<uint32_t>(head)};
  r.refresh();
  const stack_level level;
  cell* value = push_none();
  if (!read_value(r, 0, *value) || r.at != r.end) return false;
  result = *value;
  return true;
}

}  // namespace tav::library::json

// ---- to-json's quick writing ------------------------------------------------------------------

namespace tav::library::json {
namespace {

// The escapes emit-char takes from its map; other control characters are left to the function.
const char* escape_of(uint32_t c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case 0x08: return "\\b";
    case 0x0C: return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

// emit-string: the text from its head between quotes, each character outside normal-chars
// written as its escape.
bool bytes_on() {
#ifdef TAV_TEST_MODES
  static const bool on = test_switch_on("TAV_JSON_BYTES");
  return on;
#else
  return true;
#endif
}

bool plain_json_byte_p(uint8_t c) { return c >= 32 && c != '"' && c != '\\'; }

// Appends ASCII bytes of a string! of one-byte units (from `from` of its series, `count` of
// them) to the output: copied whole when the output has one-byte units too. The bytes are found
// again after the output grows, which may move them.
void append_ascii_run(cell& out, const cell& text, uint32_t from, uint32_t count) {
  series_buffer* buffer = series::buffer(out);
  if (buffer->unit() != 1) {
    text::append_c_part(out, reinterpret_cast<const char*>(series::buffer(text)->head()) + from, count);
    return;
  }
  buffer = string::reserve(buffer, uint64_t{buffer->count()} + count);
  std::memcpy(buffer->end(), series::buffer(text)->head() + from, count);
  buffer->tail += count;
}

// A string! of one-byte units (ASCII alone) read by its bytes: the runs that need no escape are
// appended whole.
bool write_ascii_string(cell& out, const cell& text, uint32_t head, uint32_t length) {
  const uint8_t* bytes = series::buffer(text)->head() + head;
  for (uint32_t i = 0; i < length; ++i)
    if (bytes[i] < 32 && !escape_of(bytes[i])) return false;
  text::append_char(out, '"');
  for (uint32_t i = 0; i < length;) {
    bytes = series::buffer(text)->head() + head;
    uint32_t end = i;
    while (end < length && plain_json_byte_p(bytes[end])) ++end;
    if (end < length) {
      const char* escape = escape_of(bytes[end]);
      if (end > i) append_ascii_run(out, text, head + i, end - i);
      text::append_c_string(out, escape);
    } else if (end > i) {
      append_ascii_run(out, text, head + i, end - i);
    }
    i = end + 1;
  }
  text::append_char(out, '"');
  return true;
}

bool write_string(cell& out, const cell& text) {
  const uint32_t length = string::length_of(text);
  if (bytes_on() && text.payload2 != 0 && series::buffer(text)->unit() == 1 && series::head_of(text) >= 0)
    return write_ascii_string(out, text, static_cast<uint32_t>(series::head_of(text)), length);
  const auto head = static_cast<uint32_t>(std::max(series::head_of(text), 0));
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t c = string::at_index(text, head + i);
    if (c < 32 && !escape_of(c)) return false;
  }
  text::append_char(out, '"');
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t c = string::at_index(text, head + i);
    if (const char* escape = (c < 32 || c == '"' || c == '\\') ? escape_of(c) : nullptr)
      text::append_c_string(out, escape);
    else
      text::append_char(out, c);
  }
  text::append_char(out, '"');
  return true;
}

bool write_value(cell& out, const cell& value, uint32_t depth);

// emit-members of a block: its values from its head, between brackets.
bool write_block(cell& out, const cell& block, uint32_t depth) {
  const auto head = static_cast<uint32_t>(std::max(series::head_of(block), 0));
  const uint32_t count = series::buffer(block)->count();
  if (head >= count) {
    text::append_c_string(out, "[]");
    return true;
  }
  text::append_char(out, '[');
  for (uint32_t i = head; i < series::buffer(block)->count(); ++i) {
    if (i > head) text::append_char(out, ',');
    const cell item = series::buffer(block)->cells()[i];
    if (!write_value(out, item, depth + 1)) return false;
  }
  text::append_char(out, ']');
  return true;
}

// emit-members of a map: its live keys in their order, each formed (a word) or as it is (a
// string), with the value it holds.
bool write_map(cell& out, const cell& map, uint32_t depth) {
  const node_id pairs = map::block_of(map);
  bool first = true;
  for (uint32_t i = 0; i + 1 < buffer_of(pairs)->count(); i += 2) {
    const cell key = buffer_of(pairs)->cells()[i], item = buffer_of(pairs)->cells()[i + 1];
    if (item.header == 0) continue;
    text::append_char(out, first ? '{' : ',');
    first = false;
    if (key.type() == TYPE_SET_WORD) {
      const stack_level level;
      cell* formed = push_none();
      text::make_at(*formed, 16);
      cell word = key;
      set_type(word, TYPE_WORD);
      actions::form(&word, formed, nullptr, INT32_MAX);
      if (!write_string(out, *formed)) return false;
    } else if (key.type() != TYPE_STRING || !write_string(out, key)) {
      return false;
    }
    text::append_char(out, ':');
    if (!write_value(out, item, depth + 1)) return false;
  }
  text::append_c_string(out, first ? "{}" : "}");
  return true;
}

// tav-to-json-value for the datatypes it writes without calling other code or raising.
bool write_value(cell& out, const cell& value, uint32_t depth) {
  if (depth > depth_limit) return false;
  switch (value.type()) {
    case TYPE_NONE: text::append_c_string(out, "null"); return true;
    case TYPE_LOGIC: text::append_c_string(out, logic::get(value) ? "true" : "false"); return true;
    case TYPE_INTEGER:
    case TYPE_FLOAT: {
      if (value.type() == TYPE_FLOAT && !std::isfinite(float_::get(value))) return false;
      const stack_level level;
      cell number = value;
      if (value.type() == TYPE_INTEGER)
        actions::form(&number, &out, nullptr, INT32_MAX);
      else
        actions::mold(&number, &out, {}, INT32_MAX);
      return true;
    }
    case TYPE_STRING: return write_string(out, value);
    case TYPE_BLOCK: return write_block(out, value, depth);
    case TYPE_MAP: return write_map(out, value, depth);
    default: return false;
  }
}

}  // namespace

bool encode(const cell& value, cell& result) {
  const stack_level level;
  cell* out = push_none();
  text::make_at(*out, 4000);
  if (!write_value(*out, value, 0)) return false;
  result = *out;
  return true;
}

}  // namespace tav::library::json
