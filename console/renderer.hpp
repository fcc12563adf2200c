// Renderer: the prompt and the edited line drawn from where the cursor stands, wrapped over
// as many rows as they need, and the cursor placed at the caret; one byte string per redraw.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tav::terminal {

class renderer {
 public:
  // A new edit: the prompt starts at `column` of the cursor's row on a screen `columns` wide.
  void start(int columns, int column);
  // The window changed width.
  void resize(int columns) { columns_ = columns < 1 ? 1 : columns; }
  // The window's height in rows; 0 or less while it is unknown, and then any text fits.
  void set_rows(int rows) { rows_ = rows; }
  // The window changed width while `prompt` and `line` stood drawn with the cursor before
  // `line[caret]`, and the terminal wrapped that text again at the new width, the cursor
  // staying on its character: the positions are counted again from the text's new first row.
  void reflow(int columns, std::u32string_view prompt, std::u32string_view line, size_t caret, bool hidden = false);

  // The bytes that draw `prompt` and `line` (when `full`; else only the cursor moves) and put
  // the cursor before `line[caret]`. Every move is relative to where the last redraw left
  // the cursor, so the text may start anywhere on the screen and scroll. A text taller than
  // the screen shows the rows around the caret: when the caret leaves the rows on the screen,
  // the text is drawn again, moved by as few rows as bring the caret's row back.
  std::string redraw(std::u32string_view prompt, std::u32string_view line, size_t caret, bool full,
                     bool hidden = false);

  // The bytes that show the last character of `line`, just added, when the caret stood at the
  // end of the line the last redraw drew: only that character is written.
  std::string append(std::u32string_view line, bool hidden = false);

  // The bytes that show `line` after its last character was removed with the caret at its
  // end: the cursor moves back and the screen is blanked from there to the end of the text's
  // rows.
  std::string erased_end(std::u32string_view prompt, std::u32string_view line, bool hidden = false);

  // The cursor to column 0 of the text's last row (Enter ends an edit there), the text's end
  // drawn first when the screen showed rows above it.
  std::string to_last_row(std::u32string_view prompt, std::u32string_view line, bool hidden = false);

  // Where the last redraw put things, in cells from column 0 of the prompt's first row.
  int caret() const { return caret_; }
  int end() const { return end_; }
  int columns() const { return columns_; }

 private:
  struct place {
    int row, column;
  };

  void count(std::u32string_view prompt, std::u32string_view line, size_t caret, bool hidden);
  place caret_place(std::u32string_view line, size_t caret, bool hidden) const;
  int bottom() const;
  bool follow(place caret);
  void draw_text(std::string& out, std::u32string_view prompt, std::u32string_view line, bool hidden, int caret_row);
  void move_to(std::string& out, int row, int column);
  void blank_from(std::string& out, int row, int column);
  void after_text(int end, int from);
  void made(int row);
  void place_caret(std::string& out, place caret);

  int columns_ = 80;
  int rows_ = 0;
  int start_column_ = 0;
  // Rows count down from the row the prompt started on; the text's row r is drawn on row
  // r + shift_, and only the rows from top_ on are surely still on the screen.
  int shift_ = 0, top_ = 0;
  // The cursor, in rows and columns.
  int row_ = 0, column_ = 0;
  // Set when the cursor is past the last column of a full row, waiting to wrap.
  bool pending_wrap_ = false;
  // The lowest row the text has made on the screen so far.
  int lowest_ = 0;
  // In cells from column 0 of the prompt's first row: the caret, the text's end, and the end
  // of what is drawn of it (less than the end when the rows after the caret's did not fit).
  int caret_ = 0, end_ = 0, drawn_end_ = 0;
};

}  // namespace tav::terminal
