// Renderer: relative cursor movement (CR, ESC[nA, ESC[nB, ESC[nC), blanking with ESC[K and ESC[J.
#include "console/renderer.hpp"

#include <algorithm>

#include "console/cells.hpp"

namespace tav::terminal {
namespace {

void csi(std::string& out, int n, char final) {
  if (n <= 0) return;
  out += "\x1b[";
  if (n != 1) out += std::to_string(n);
  out += final;
}

// Rows below any screen's, for a window whose height is unknown.
constexpr int unbounded = 1 << 28;

}  // namespace

void renderer::start(int columns, int column) {
  resize(columns);
  start_column_ = column < 0 ? 0 : column % columns_;
  row_ = lowest_ = shift_ = top_ = 0;
  column_ = start_column_;
  pending_wrap_ = false;
  caret_ = end_ = drawn_end_ = start_column_;
}

void renderer::move_to(std::string& out, int row, int column) {
  // A carriage return also ends a pending wrap: the cursor stays on its row.
  if (pending_wrap_ || column != column_) {
    out += '\r';
    column_ = 0;
    pending_wrap_ = false;
  }
  csi(out, row_ - row, 'A');
  csi(out, row - row_, 'B');
  csi(out, column - column_, 'C');
  row_ = row;
  column_ = column;
}

// A terminal moves the cursor up no further than its first row: the rows that scrolled away
// above it are out of reach. Counting as if the prompt had started on the screen's first row
// gives the rows that are surely still on it.
void renderer::made(int row) {
  lowest_ = std::max(lowest_, row);
  if (rows_ > 0) top_ = std::max(top_, lowest_ - (rows_ - 1));
}

int renderer::bottom() const { return rows_ > 0 ? top_ + rows_ - 1 : unbounded; }

// The cursor stands after the text written from cell `from` to `end`, or past the last column
// when that text filled its row.
void renderer::after_text(int end, int from) {
  if (end == from) return;
  if (end % columns_ == 0) {
    row_ = end / columns_ - 1 + shift_;
    column_ = columns_ - 1;
    pending_wrap_ = true;
  } else {
    row_ = end / columns_ + shift_;
    column_ = end % columns_;
    pending_wrap_ = false;
  }
  made(row_);
}

void renderer::count(std::u32string_view prompt, std::u32string_view line, size_t caret, bool hidden) {
  const int x = start_column_ + count_cells(prompt, columns_ - start_column_, {columns_}, nullptr);
  caret_ = x + count_cells(line.substr(0, caret), columns_ - x % columns_, {columns_, hidden}, nullptr);
  end_ = caret_ + count_cells(line.substr(caret), columns_ - caret_ % columns_, {columns_, hidden}, nullptr);
}

// The text's row and column of the caret. A wide character with one cell left on the row is
// drawn at the next row's start, and so is the caret before it.
renderer::place renderer::caret_place(std::u32string_view line, size_t caret, bool hidden) const {
  place at{caret_ / columns_, caret_ % columns_};
  if (caret < line.size() && !hidden && at.column == columns_ - 1 && cell_width(line[caret]) == 2) {
    ++at.row;
    at.column = 0;
  }
  return at;
}

// Moves the text's rows by as few rows as keep the caret's row on the screen, back towards
// where they started when the caret goes down; answers whether the text must be drawn again.
bool renderer::follow(place caret) {
  const int before = shift_;
  if (caret.row + shift_ < top_) {
    shift_ = top_ - caret.row;
  } else if (caret.row + shift_ > bottom()) {
    shift_ = std::max(0, bottom() - caret.row);
  }
  return shift_ != before || caret.row * columns_ + caret.column > drawn_end_;
}

// Blanks from the cursor's place to the end of the text's rows, row by row: an erase to the
// end of the screen from the screen's first cell would make some terminals push the whole
// screen into their scroll-back.
void renderer::blank_from(std::string& out, int row, int column) {
  move_to(out, row, column);
  out += "\x1b[K";
  if (lowest_ <= row) return;
  move_to(out, row + 1, 0);
  out += "\x1b[J";
  move_to(out, row, column);
}

// Draws the text's rows from the first on the screen down to the caret's, and further while
// they fit; the rows after them wait until the caret comes to them.
void renderer::draw_text(std::string& out, std::u32string_view prompt, std::u32string_view line, bool hidden,
                         int caret_row) {
  const int first = std::max(0, top_ - shift_);
  const int last = std::min(end_ / columns_, std::max(caret_row, bottom() - shift_));
  const int from = first == 0 ? start_column_ : first * columns_;
  const int to = (last + 1) * columns_;
  // The prompt's row drawn lower than where it started shows nothing before the prompt.
  blank_from(out, first + shift_, first + shift_ == 0 ? start_column_ : 0);
  move_to(out, first + shift_, from % columns_);
  const int x = start_column_ + count_cells(prompt, columns_ - start_column_,
                                            {columns_, false, from - start_column_, to - start_column_}, &out);
  count_cells(line, columns_ - x % columns_, {columns_, hidden, from - x, to - x}, &out);
  if (end_ <= to) {
    after_text(end_, from);
    drawn_end_ = end_;
    return;
  }
  // A wide character left for the next row may leave the last cell empty: the carriage return
  // of the next move puts the cursor right either way.
  row_ = last + shift_;
  column_ = columns_ - 1;
  pending_wrap_ = true;
  made(row_);
  drawn_end_ = to - 1;
}

void renderer::place_caret(std::string& out, place caret) {
  const int row = caret.row + shift_;
  if (caret.column == 0 && caret_ == end_ && pending_wrap_ && row == row_ + 1) {
    // The line feed makes the terminal take the new row, scrolling when it is the last.
    out += "\n";
    row_ = row;
    column_ = 0;
    pending_wrap_ = false;
    made(row);
  }
  move_to(out, row, caret.column);
}

std::string renderer::redraw(std::u32string_view prompt, std::u32string_view line, size_t caret, bool full,
                             bool hidden) {
  if (caret > line.size()) caret = line.size();
  std::string out;
  count(prompt, line, caret, hidden);
  const place at = caret_place(line, caret, hidden);
  if (follow(at) || full) draw_text(out, prompt, line, hidden, at.row);
  place_caret(out, at);
  return out;
}

void renderer::reflow(int columns, std::u32string_view prompt, std::u32string_view line, size_t caret,
                      bool hidden) {
  const bool drawn_whole = shift_ == 0 && top_ == 0;
  resize(columns);
  start_column_ %= columns_;
  count(prompt, line, std::min(caret, line.size()), hidden);
  row_ = caret_ / columns_ + shift_;
  column_ = caret_ % columns_;
  pending_wrap_ = false;
  if (drawn_whole) {
    lowest_ = end_ / columns_;
    drawn_end_ = end_;
    made(lowest_);
    return;
  }
  // Of a text taller than the screen only the cursor's row is surely known: the next move off
  // it draws the text again from there.
  top_ = lowest_ = row_;
  drawn_end_ = caret_;
}

std::string renderer::append(std::u32string_view line, bool hidden) {
  std::string out;
  if (line.empty()) return out;
  const int before = end_;
  end_ = caret_ = before + count_cells(line.substr(line.size() - 1), columns_ - before % columns_,
                                       {columns_, hidden}, &out);
  after_text(end_, before);
  drawn_end_ = end_;
  place_caret(out, caret_place(line, line.size(), hidden));
  return out;
}

std::string renderer::erased_end(std::u32string_view prompt, std::u32string_view line, bool hidden) {
  std::string out = redraw(prompt, line, line.size(), false, hidden);
  // Placed at the caret, the cursor never waits to wrap: it comes back to the same cell.
  blank_from(out, row_, column_);
  drawn_end_ = end_;
  return out;
}

std::string renderer::to_last_row(std::u32string_view prompt, std::u32string_view line, bool hidden) {
  std::string out;
  if (end_ > drawn_end_) out = redraw(prompt, line, line.size(), false, hidden);
  const int last = end_ / columns_ + shift_;
  if (last > lowest_) {
    // The text ended with a full row and the row below it was never made: a line feed makes it.
    move_to(out, lowest_, 0);
    out += "\n";
    row_ = last;
    made(last);
  } else {
    move_to(out, last, 0);
  }
  return out;
}

}  // namespace tav::terminal
