// Line editor's model: the key table, history browsing, hidden input and the saved line, on the
// editor's string and block cells. Anything that may allocate can move a buffer, so buffers are
// fetched again from the cells after each change.
#include "console/edit_model.hpp"

#include <algorithm>

#include "console/keys.hpp"
#include "datatypes/block.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::terminal {
namespace {

constexpr int32_t ctrl_a = 1, ctrl_b = 2, ctrl_c = 3, ctrl_d = 4, ctrl_e = 5, ctrl_f = 6, ctrl_k = 11,
                  ctrl_n = 14, ctrl_p = 16, tab = 9, del = 127;

// Reads by absolute index into the buffer, not from the cell's head, so callers pass `start_ + i`
// or an index they got from a head. The buffer is fetched again on each call because an append may
// have moved it.
uint32_t char_at(const cell& string, uint32_t position) {
  series_buffer* b = series::buffer(string);
  return unicode::get_unit(b->head(), position, b->unit());
}

// Positions here are unsigned: the caret never stands before a series' start.
uint32_t unsigned_count(const cell& series) { return static_cast<uint32_t>(series::count_of(series)); }

void set_position(cell& series, uint32_t position) { series::set_head(series, static_cast<int32_t>(position)); }

// The history entry at the block's index, or null past its tail.
const cell* entry_at(const cell& history) {
  // The history block's head serves as the entry number. `add_to_history` inserts at head 0, so
  // index 0 is the newest entry.
  if (series::position_of(history) >= unsigned_count(history)) return nullptr;
  return series::buffer(history)->cells() + series::position_of(history);
}

}  // namespace

// `start_` is the line's head, clamped to its count. For example, head 5 with 3 characters gives
// 3. Text before `start_` is never edited, and every caret value counts from it.
void edit_model::setup(const cell& line, const cell& history) {
  cells_.line = line;
  cells_.history = history;
  start_ = series::position_of(line) > unsigned_count(line) ? unsigned_count(line) : series::position_of(line);
  set_position(cells_.line, start_);
}

uint32_t edit_model::tail() const { return unsigned_count(cells_.line); }

uint32_t edit_model::caret() const { return series::position_of(cells_.line) - start_; }

void edit_model::set_caret(uint32_t caret) { set_position(cells_.line, start_ + caret); }

std::u32string edit_model::text() const {
  std::u32string out;
  const uint32_t end = tail();
  out.reserve(end - start_);
  for (uint32_t i = start_; i < end; ++i) out += static_cast<char32_t>(char_at(cells_.line, i));
  return out;
}

void edit_model::begin(bool hidden) {
  hidden_ = hidden;
  if (cells_.history.type() == TYPE_BLOCK) {
    // When the head stands past the tail, the unsigned difference wraps and reads as negative in
    // int32_t, hence the clamp. `position_` -1 means no entry is shown yet.
    count_ = static_cast<int32_t>(unsigned_count(cells_.history) - series::position_of(cells_.history));
    if (count_ < 0) count_ = 0;
  } else {
    count_ = 0;
  }
  position_ = -1;
  const cell saved = cells_.saved;
  if (saved.type() != TYPE_STRING || unsigned_count(saved) == 0) return;
  // A saved line is appended, and its own head becomes the caret. For example, on an empty line
  // with `start_` 0 and saved "abc" at head 1: tail 3 - 3 + 1 - 0 puts the caret at 1.
  for (uint32_t i = 0; i < unsigned_count(saved); ++i)
    string::append_char(series::buffer(cells_.line), char_at(cells_.saved, i));
  const uint32_t caret = std::min(series::position_of(cells_.saved), unsigned_count(cells_.saved));
  set_caret(tail() - unsigned_count(cells_.saved) + caret - start_);
}

void edit_model::empty_line() {
  // Truncating at `start_` keeps whatever preceded the line in the string.
  string::truncate_at(series::buffer(cells_.line), start_);
  set_caret(0);
}

void edit_model::set_line(const char* text) {
  empty_line();
  // Each byte becomes one character; this is used only for the one-letter quit line.
  for (; *text; ++text) string::append_char(series::buffer(cells_.line), static_cast<uint8_t>(*text));
  set_caret(tail() - start_);
}

// Copies the source from index 0, not from its head, and puts the caret at that head. For example,
// "foo-bar" with head 3 leaves the caret after "foo".
void edit_model::replace(cell source) {
  empty_line();
  const uint32_t end = unsigned_count(source);
  for (uint32_t i = 0; i < end; ++i) string::append_char(series::buffer(cells_.line), char_at(source, i));
  set_caret(series::position_of(source) < end ? series::position_of(source) : end);
}

void edit_model::show(const std::u32string& text) {
  empty_line();
  for (const char32_t c : text) string::append_char(series::buffer(cells_.line), c);
  set_caret(tail() - start_);
}

void edit_model::empty_saved() {
  if (cells_.saved.type() != TYPE_STRING) return;
  string::truncate_at(series::buffer(cells_.saved), 0);
  // Resetting the head too means a later `begin` finds nothing saved.
  series::set_head(cells_.saved, 0);
}

void edit_model::insert(uint32_t cp) {
  const uint32_t at = series::position_of(cells_.line);
  // Appending at the tail avoids shifting; in both cases the caret then steps past the new
  // character.
  if (at >= tail())
    string::append_char(series::buffer(cells_.line), cp);
  else
    string::insert_char(series::buffer(cells_.line), at, cp);
  set_position(cells_.line, at + 1);
}

// Entries that are no text leave the line empty.
void edit_model::copy_entry() {
  empty_line();
  const cell* entry = entry_at(cells_.history);
  if (entry && series::any_string_p(entry->type())) {
    const cell source = *entry;
    const uint32_t end = unsigned_count(source);
    // The entry is copied from its own head, unlike `replace`.
    for (uint32_t i = series::position_of(source); i < end; ++i)
      string::append_char(series::buffer(cells_.line), char_at(source, i));
  }
  set_caret(tail() - start_);
}

// The returned string itself goes in, not a copy; a line equal to the newest entry (case
// counting) is not stored twice.
void edit_model::add_to_history() {
  // The caret goes back to `start_` first, so the string stored in history has its head where its
  // text begins.
  set_position(cells_.line, start_);
  if (hidden_ || tail() == start_ || cells_.history.type() != TYPE_BLOCK) return;
  series::set_head(cells_.history, 0);
  if (const cell* newest = entry_at(cells_.history); newest && series::any_string_p(newest->type())) {
    const cell entry = *newest;
    const uint32_t head = series::position_of(entry);
    // A head past the count gives length 0 rather than a wrapped length.
    const uint32_t length = unsigned_count(entry) > head ? unsigned_count(entry) - head : 0;
    bool same = length == tail() - start_;
    for (uint32_t i = 0; same && i < length; ++i)
      same = char_at(entry, head + i) == char_at(cells_.line, start_ + i);
    if (same) return;
  }
  const cell line = cells_.line;
  block::insert_value(cells_.history, line, false, true);
}

// Up moves the position before it copies, Down after: the first Down after an Up shows the
// entry already shown.
edit_step edit_model::history_up() {
  // With `count_` 2, Up shows entry 0, then entry 1, then empties the line while `position_` stays
  // at 1.
  if (position_ < count_ - 1) {
    ++position_;
    series::set_head(cells_.history, position_);
    copy_entry();
  } else {
    empty_line();
  }
  return edit_step::redraw;
}

edit_step edit_model::history_down() {
  if (position_ < 0) {
    empty_line();
  } else {
    // Continuing the example, Down shows entry 1 again and then entry 0. At `position_` -1 it
    // empties the line.
    series::set_head(cells_.history, position_);
    copy_entry();
    --position_;
  }
  return edit_step::redraw;
}

edit_step edit_model::backspace() {
  if (caret() == 0) return edit_step::nothing;
  const uint32_t at = series::position_of(cells_.line) - 1;
  string::remove_char(cells_.line, at);
  set_position(cells_.line, at);
  // For "ab" with the caret at 2: `at` is 1 and the tail becomes 1, so `erased_end` lets the
  // renderer just erase the last cell.
  return at == tail() ? edit_step::erased_end : edit_step::redraw;
}

edit_step edit_model::remove_at_caret() {
  if (series::position_of(cells_.line) >= tail()) return edit_step::nothing;
  // The caret stays put; the characters after it move left.
  string::remove_char(cells_.line, series::position_of(cells_.line));
  return edit_step::redraw;
}

edit_step edit_model::key(int32_t code) {
  switch (code) {
    case key_enter:
      // Enter stores the line and clears any saved text before the edit ends.
      add_to_history();
      empty_saved();
      return edit_step::done;
    case key_backspace:
    case del: return backspace();
    case key_left:
    case ctrl_b:
      if (caret() == 0) return edit_step::nothing;
      set_caret(caret() - 1);
      return edit_step::cursor;
    case key_right:
    case ctrl_f:
      if (series::position_of(cells_.line) >= tail()) return edit_step::nothing;
      set_caret(caret() + 1);
      return edit_step::cursor;
    case key_up:
    case ctrl_p: return history_up();
    case key_down:
    case ctrl_n: return history_down();
    case key_home:
    case ctrl_a: set_caret(0); return edit_step::redraw;
    case key_end:
    case ctrl_e: set_caret(tail() - start_); return edit_step::redraw;
    case key_delete: return remove_at_caret();
    case ctrl_k:
      if (series::position_of(cells_.line) >= tail()) return edit_step::nothing;
      // Ctrl-K cuts from the caret to the end; at the end there is nothing to cut.
      string::truncate_at(series::buffer(cells_.line), series::position_of(cells_.line));
      return edit_step::redraw;
    case ctrl_d:
      // Ctrl-D deletes under the caret inside the line and does nothing at the end of a non-empty
      // line. Only on an empty line does it end the edit with "q".
      if (series::position_of(cells_.line) < tail()) return remove_at_caret();
      if (tail() > start_) return edit_step::nothing;
      set_line("q");
      return edit_step::done;
    // The terminal is gone (end of input, a hung-up terminal): as Ctrl-D on an empty line, so
    // that the reader of the line quits instead of asking again for ever.
    case key_failed:
    case ctrl_c:
      set_line("q");
      return edit_step::done;
    case key_escape:
      empty_saved();
      // Escape is appended at the tail, wherever the caret stands, and ends the edit, so the
      // reader of the line finds it as the last character.
      string::append_char(series::buffer(cells_.line), key_escape);
      return edit_step::done;
    default: break;
  }
  // Other control codes are dropped; TAB reaches here only when completion had nothing to do.
  // Inserting at the tail answers `appended`, so the renderer can draw just the new cell.
  if (code < 32 && code != tab) return edit_step::nothing;
  const bool at_end = series::position_of(cells_.line) >= tail();
  insert(static_cast<uint32_t>(code));
  return at_end ? edit_step::appended : edit_step::redraw;
}

}  // namespace tav::terminal
