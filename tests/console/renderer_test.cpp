// Cell counting and the renderer: the cells texts take, and what a terminal shows after the
// renderer's bytes, read back from a model of the screen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/cells.hpp"
#include "console/renderer.hpp"
#include "console/terminal.hpp"
#include "console/vt_screen.hpp"
#include "runtime/console_out.hpp"

namespace tav::testing {
namespace {

TEST(cells, texts_count_their_cells_from_the_cells_left_on_the_row) {
  const struct {
    std::u32string text;
    int left;
    int expected;
  } cases[] = {
      {U"\x1b[31m>> \x1b[0m", 80, 3},
      {U"e\u0301", 80, 1},
      {U"\t", 80, 4},
      {U"\u4E00", 1, 3},  // the last cell stays empty, the character takes two of the next row
      {U"\u4E00", 2, 2},
      {U"\U0001F300", 80, 2},
      {U"\U0001F600", 80, 2},
      {U"abc", 0, 3},
      {U"\x1b(B", 80, 0},
      {U"", 5, 0},
      {U"a\u4E00\u4E00", 4, 6},  // 1, 2, then 3 for the one that wraps
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(terminal::count_cells(c.text, c.left, {10}, &out), c.expected);
  }
}

TEST(cells, escape_sequences_are_copied_tabs_become_spaces_and_hidden_text_stars) {
  std::string out;
  terminal::count_cells(U"\x1b[1;32mok\tz", 80, {80}, &out);
  EXPECT_EQ(out, "\x1b[1;32mok    z");
  out.clear();
  EXPECT_EQ(terminal::count_cells(U"pa\u4E00\t", 80, {80, true}, &out), 4);
  EXPECT_EQ(out, "****");
}

struct drawn {
  vt_screen screen;
  terminal::renderer r;

  drawn(int columns, int rows, int start_column) : screen(columns, rows) {
    screen.x = start_column;
    r.start(columns, start_column);
    r.set_rows(rows);
  }
  void redraw(std::u32string_view prompt, std::u32string_view line, size_t caret, bool full = true) {
    screen.feed(r.redraw(prompt, line, caret, full));
  }
};

TEST(renderer, a_line_exactly_filling_the_row_leaves_the_cursor_at_column_0_below) {
  drawn d(10, 5, 0);
  d.redraw(U">> ", U"abcdefg", 7);
  EXPECT_EQ(d.screen.row(0), ">> abcdefg");
  EXPECT_EQ(d.screen.x, 0);
  EXPECT_EQ(d.screen.y, 1);
  // Typing on goes on that row, and moving left goes back up.
  d.redraw(U">> ", U"abcdefgh", 8);
  EXPECT_EQ(d.screen.row(1), "h         ");
  d.redraw(U">> ", U"abcdefgh", 6, false);
  EXPECT_EQ(d.screen.x, 9);
  EXPECT_EQ(d.screen.y, 0);
}

TEST(renderer, the_line_feed_at_the_last_row_scrolls_and_the_text_stays_whole) {
  drawn d(10, 2, 0);
  d.screen.feed("\r\n");
  d.redraw(U">> ", U"abcdefg", 7);
  EXPECT_EQ(d.screen.row(0), ">> abcdefg");
  EXPECT_EQ(d.screen.y, 1);
  d.redraw(U">> ", U"abcdefg", 0, false);
  EXPECT_EQ(d.screen.x, 3);
  EXPECT_EQ(d.screen.y, 0);
}

TEST(renderer, a_wide_character_with_one_cell_left_is_drawn_at_the_next_row_start) {
  drawn d(10, 5, 0);
  d.redraw(U">> ", U"abcdef\u4E00x", 7);
  EXPECT_EQ(d.screen.row(0), ">> abcdef ");
  EXPECT_EQ(d.screen.row(1), "\u4E00x       ");
  EXPECT_EQ(d.screen.x, 2);
  EXPECT_EQ(d.screen.y, 1);
  // The caret before it stands at the next row's start too.
  d.redraw(U">> ", U"abcdef\u4E00x", 6, false);
  EXPECT_EQ(d.screen.x, 0);
  EXPECT_EQ(d.screen.y, 1);
}

TEST(renderer, a_tab_shows_as_four_spaces_and_moves_the_caret_four_cells) {
  drawn d(20, 3, 0);
  d.redraw(U"> ", U"a\tb", 2);
  EXPECT_EQ(d.screen.row(0), "> a    b            ");
  EXPECT_EQ(d.screen.x, 7);
}

TEST(renderer, a_prompt_started_at_column_3_wraps_3_cells_earlier) {
  drawn d(10, 5, 3);
  d.screen.x = 0;
  d.screen.feed("abc");
  d.redraw(U">> ", U"1234567", 7);
  EXPECT_EQ(d.screen.row(0), "abc>> 1234");
  EXPECT_EQ(d.screen.row(1), "567       ");
  EXPECT_EQ(d.screen.x, 3);
  EXPECT_EQ(d.screen.y, 1);
}

TEST(renderer, a_redraw_after_a_shorter_edit_blanks_what_the_longer_text_left) {
  drawn d(8, 5, 0);
  d.redraw(U"> ", U"abcdefghij", 10);
  EXPECT_EQ(d.screen.row(1), "ghij    ");
  d.redraw(U"> ", U"abc", 1);
  EXPECT_EQ(d.screen.row(0), "> abc   ");
  EXPECT_EQ(d.screen.row(1), "        ");
  EXPECT_EQ(d.screen.x, 3);
  EXPECT_EQ(d.screen.y, 0);
  // Enter takes the cursor to column 0 of the text's last row.
  d.screen.feed(d.r.redraw(U"> ", U"abcdefghij", 3, true));
  d.screen.feed(d.r.to_last_row(U"> ", U"abcdefghij"));
  EXPECT_EQ(d.screen.x, 0);
  EXPECT_EQ(d.screen.y, 1);
}

// Typing at the end writes one character each time; the screen and the cursor end as a full
// redraw leaves them, through row ends, a wide character at the edge and a scroll.
TEST(renderer, characters_appended_one_by_one_show_as_a_full_redraw_does) {
  const std::u32string typed = U"abcdefg\u4E00hijklmn\u4E00\u4E00op";
  for (int start : {0, 3}) {
    drawn by_key(10, 3, start), whole(10, 3, start);
    by_key.redraw(U">> ", U"", 0);
    for (size_t n = 1; n <= typed.size(); ++n) {
      const std::string bytes = by_key.r.append(typed.substr(0, n));
      // Within a row only the character itself is written, with no cursor movement.
      if (n == 2) {
        EXPECT_EQ(bytes, "b");
      }
      by_key.screen.feed(bytes);
      whole.redraw(U">> ", typed.substr(0, n), n);
      for (int row = 0; row < 3; ++row) EXPECT_EQ(by_key.screen.row(row), whole.screen.row(row)) << n << " " << row;
      EXPECT_EQ(by_key.screen.x, whole.screen.x) << n;
      EXPECT_EQ(by_key.screen.y, whole.screen.y) << n;
    }
  }
}

TEST(renderer, removing_the_last_character_blanks_the_rows_the_text_leaves) {
  drawn d(8, 5, 0);
  d.redraw(U"> ", U"abcdefg", 7);
  EXPECT_EQ(d.screen.row(1), "g       ");
  // The caret goes back to the end of the first row, which is full: row 1 must go blank.
  d.screen.feed(d.r.erased_end(U"> ", U"abcdef"));
  EXPECT_EQ(d.screen.row(0), "> abcdef");
  EXPECT_EQ(d.screen.row(1), "        ");
  EXPECT_EQ(d.screen.x, 0);
  EXPECT_EQ(d.screen.y, 1);
  d.screen.feed(d.r.erased_end(U"> ", U"abcde"));
  EXPECT_EQ(d.screen.row(0), "> abcde ");
  EXPECT_EQ(d.screen.x, 7);
  EXPECT_EQ(d.screen.y, 0);
}

// Terminals that keep a scroll-back move the whole screen into it on an erase to the end of the
// screen from its first cell: a one-row text redrawn there erases its own row only.
TEST(renderer, a_one_row_redraw_erases_no_more_than_its_row) {
  terminal::renderer r;
  r.start(20, 0);
  r.redraw(U">> ", U"abc", 3, true);
  const std::string bytes = r.redraw(U">> ", U"aXbc", 2, true);
  EXPECT_EQ(bytes.find("\x1b[J"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(r.erased_end(U">> ", U"aXb").find("\x1b[J"), std::string::npos);
}

// A terminal that wraps its text again when it narrows keeps the cursor on its character; the
// renderer counts the rows again and goes on from there.
TEST(renderer, after_the_window_narrows_redraws_stand_on_the_rewrapped_rows) {
  drawn d(20, 5, 0);
  d.redraw(U">> ", U"abcdefghijklmno", 15);
  vt_screen narrowed(10, 5);
  narrowed.feed(">> abcdefghijklmno");
  ASSERT_EQ(narrowed.x, 8);
  ASSERT_EQ(narrowed.y, 1);
  d.r.reflow(10, U">> ", U"abcdefghijklmno", 15);
  narrowed.feed(d.r.append(U"abcdefghijklmnop"));
  narrowed.feed(d.r.redraw(U">> ", U"abcdefghijklmnop", 0, true));
  EXPECT_EQ(narrowed.row(0), ">> abcdefg");
  EXPECT_EQ(narrowed.row(1), "hijklmnop ");
  EXPECT_EQ(narrowed.row(2), "          ");
  EXPECT_EQ(narrowed.x, 3);
  EXPECT_EQ(narrowed.y, 0);
}

// ---- A line taller than the screen ----------------------------------------------------------

std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(unicode::cp_to_utf8(c, bytes)));
  }
  return out;
}

// The prompt and a line of distinct rows, typed at the end on a screen too short for them.
struct tall_line : drawn {
  std::u32string prompt = U">> ";
  std::u32string line;
  int start_column;
  int rows;

  tall_line(std::u32string typed, int rows, int start_column, int rows_above = 0)
      : drawn(10, rows, start_column), line(std::move(typed)), start_column(start_column), rows(rows) {
    screen.x = 0;
    for (int k = 0; k < rows_above; ++k) screen.feed("above\r\n");
    screen.feed(std::string(static_cast<size_t>(start_column), '.'));
    redraw(prompt, U"", 0);
    for (size_t n = 1; n <= line.size(); ++n) screen.feed(r.append(line.substr(0, n)));
  }

  // The rows the whole text takes on a screen tall enough for it.
  vt_screen whole() const {
    vt_screen all(10, 100);
    all.x = start_column;
    all.feed(utf8(prompt + line));
    return all;
  }

  void expect_shows(std::initializer_list<const char*> expected, int x, int y) {
    int row = 0;
    for (const char* text : expected) EXPECT_EQ(screen.row(row++), text);
    EXPECT_EQ(screen.x, x);
    EXPECT_EQ(screen.y, y);
  }

  // The screen shows consecutive rows of the text, nothing below its end, and the cursor on the
  // character at `caret` (after the last one at the end).
  void expect_caret_on_its_text(size_t caret, const std::string& step) {
    const vt_screen all = whole();
    // Rows compared after the start column: before it, the prompt's row holds what was there.
    const auto shown = [&](const vt_screen& s, int row) { return s.row(row).substr(static_cast<size_t>(start_column)); };
    int offset = -1;
    for (int t = 0; t <= all.y; ++t)
      if (shown(all, t) == shown(screen, screen.y)) offset = t - screen.y;
    ASSERT_GE(offset + screen.y, 0) << step << ": the cursor's row is no row of the text: " << screen.row(screen.y);
    for (int y = 0; y < rows; ++y) {
      const int t = y + offset;
      if (t < 0) continue;
      const std::string expected = t <= all.y ? shown(all, t) : std::string(static_cast<size_t>(10 - start_column), ' ');
      EXPECT_EQ(shown(screen, y), expected) << step << ", screen row " << y;
    }
    if (caret < line.size()) {
      EXPECT_EQ(screen.at(screen.x, screen.y), line[caret]) << step;
    } else if (screen.x > 0) {
      EXPECT_EQ(screen.at(screen.x - 1, screen.y), line.back()) << step;
    } else {
      EXPECT_EQ(screen.at(9, screen.y - 1), line.back()) << step;
    }
  }
};

const std::u32string forty = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

TEST(renderer, a_line_taller_than_the_screen_shows_its_first_rows_after_home_and_its_last_after_end) {
  tall_line d(forty, 3, 0);
  // ">> " and 40 characters take five rows; typing scrolled the first two away.
  d.expect_shows({"rstuvwxyzA", "BCDEFGHIJK", "LMN       "}, 3, 2);
  d.redraw(d.prompt, d.line, 0, true);
  d.expect_shows({">> abcdefg", "hijklmnopq", "rstuvwxyzA"}, 3, 0);
  // An insertion at the start shows where the caret stands.
  d.line = U"X" + forty;
  d.redraw(d.prompt, d.line, 1, true);
  d.expect_shows({">> Xabcdef", "ghijklmnop", "qrstuvwxyz"}, 4, 0);
  d.redraw(d.prompt, d.line, d.line.size(), true);
  d.expect_shows({"qrstuvwxyz", "ABCDEFGHIJ", "KLMN      "}, 4, 2);
}

TEST(renderer, moving_left_off_the_top_row_brings_back_one_row_of_a_tall_line) {
  tall_line d(forty, 3, 0);
  // The caret on "r", the first character of the top row, then one to the left.
  d.redraw(d.prompt, d.line, 17, false);
  d.expect_shows({"rstuvwxyzA", "BCDEFGHIJK", "LMN       "}, 0, 0);
  d.redraw(d.prompt, d.line, 16, false);
  d.expect_shows({"hijklmnopq", "rstuvwxyzA", "BCDEFGHIJK"}, 9, 0);
  // Right again stays on the rows shown; End brings the last row back.
  d.redraw(d.prompt, d.line, 17, false);
  d.expect_shows({"hijklmnopq", "rstuvwxyzA", "BCDEFGHIJK"}, 0, 1);
  d.redraw(d.prompt, d.line, 40, true);
  d.expect_shows({"rstuvwxyzA", "BCDEFGHIJK", "LMN       "}, 3, 2);
}

// Every caret place, walked over with the cursor keys, Home and End, and edits at both ends:
// the cursor always stands on the caret's character among the text's own rows, wherever on the
// screen the prompt started and whatever stood before it on its row.
TEST(renderer, the_cursor_stands_on_the_caret_of_a_tall_line_after_every_move) {
  for (const int start_column : {0, 3}) {
    for (const int rows_above : {0, 2}) {
      for (const int rows : {1, 2, 4, 6}) {
        // At column 0 the wide character has one cell left on the first row.
        tall_line d(U"abcdef\u4E00ghijklmnopqrstuvwxyzABCDEFGHIJKLMN", rows, start_column, rows_above);
        const std::string name =
            "start " + std::to_string(start_column) + "/" + std::to_string(rows_above) + " rows " + std::to_string(rows);
        d.expect_caret_on_its_text(d.line.size(), name + " typed");
        for (size_t caret = d.line.size(); caret-- > 0;) {
          d.redraw(d.prompt, d.line, caret, false);
          d.expect_caret_on_its_text(caret, name + " left to " + std::to_string(caret));
        }
        for (size_t caret = 1; caret <= d.line.size(); ++caret) {
          d.redraw(d.prompt, d.line, caret, false);
          d.expect_caret_on_its_text(caret, name + " right to " + std::to_string(caret));
        }
        d.redraw(d.prompt, d.line, 0, true);
        d.expect_caret_on_its_text(0, name + " home");
        d.line = U"#" + d.line;
        d.redraw(d.prompt, d.line, 1, true);
        d.expect_caret_on_its_text(1, name + " inserted at the start");
        d.redraw(d.prompt, d.line, d.line.size(), true);
        d.expect_caret_on_its_text(d.line.size(), name + " end");
        d.line.pop_back();
        d.screen.feed(d.r.erased_end(d.prompt, d.line));
        d.expect_caret_on_its_text(d.line.size(), name + " erased at the end");
        d.redraw(d.prompt, d.line, 0, true);
        // Enter after Home shows the line's end and leaves the cursor on its last row.
        d.screen.feed(d.r.to_last_row(d.prompt, d.line));
        EXPECT_EQ(d.screen.x, 0) << name;
        EXPECT_EQ(d.screen.row(d.screen.y), d.whole().row(d.whole().y)) << name;
      }
    }
  }
}

TEST(renderer, the_colour_of_a_prompt_takes_no_cells) {
  drawn d(20, 3, 0);
  d.redraw(U"\x1b[31m>> \x1b[0m", U"", 0);
  EXPECT_EQ(d.screen.x, 3);
  EXPECT_EQ(d.r.caret(), 3);
}

void print_text(std::u32string_view text) { print_ucs4(text.data(), text.size() * sizeof(char32_t)); }

TEST(output_column, the_output_layer_counts_cells_since_its_last_line_feed) {
  console_out::set_width_function(terminal::cell_width);
  print_text(U"\n");
  EXPECT_EQ(console_out::column(), 0u);
  print_text(U"abc");
  EXPECT_EQ(console_out::column(), 3u);
  print_text(U"\x1b[31m\u4e00\x1b[0m\u0301");
  EXPECT_EQ(console_out::column(), 5u);
  print_text(U"\x1b]0;title\x07z\r");
  EXPECT_EQ(console_out::column(), 0u);
  // After `prin "abc"` an edit's prompt starts at column 3.
  print_text(U"abc");
  terminal::renderer& r = terminal::start_edit();
  r.redraw(U">> ", U"x", 1, true);
  EXPECT_EQ(r.caret(), 7);
  print_text(U"\n");
}

}  // namespace
}  // namespace tav::testing
