// The cell screen: the bytes of a frame inline and fullscreen, the inline region, windows,
// focus and the cursor, terminal mode, and shutdown.
#include <string>
#include <vector>

#include "view/screen_fixture.hpp"

namespace tav::testing {
namespace {

using tui::make_color;
namespace kind = tui::color_kind;
namespace flag = tui::widget_flag;

// The three red cells share one colour, so the foreground is set once before the run and reset to
// the default with \033[39m after it; the frame starts with a carriage return and an erase to the
// end of the screen, goes out in one write, and a single row leaves lines_up at 0.
TEST_F(screen_test, one_row_flushes_its_colours_and_a_final_reset) {
  grid({U"abc"});
  for (int x = 0; x < 3; ++x) at(x, 0).fg = make_color(kind::slot16, 1);
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\r\033[0J\033[31mabc\033[39m");
  EXPECT_EQ(terminal.writes, 1);
  EXPECT_TRUE(tui::screen().drawn);
  EXPECT_EQ(tui::screen().lines_up, 0);
}

// After two rows lines_up is 1, the row count minus one, so the next inline flush first climbs
// that many lines with \033[1A before erasing.
TEST_F(screen_test, rows_are_separated_and_a_redraw_goes_back_up_first) {
  grid({U"ab", U"cd"});
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\r\033[0Jab\033[49m\r\ncd");
  EXPECT_EQ(tui::screen().lines_up, 1);
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\r\033[1A\033[0Jab\033[49m\r\ncd");

  // Fullscreen frames start from the home position with \033[H and neither erase nor climb.
  tui::screen().fullscreen = true;
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\033[Hab\033[49m\r\ncd");
}

// Each row drops its background with \033[49m before the line break, and the next row sets the
// same colour again instead of carrying it over.
TEST_F(screen_test, a_background_ends_at_each_row_and_is_set_again) {
  grid({U"a", U"b"});
  at(0, 0).bg = at(0, 1).bg = make_color(kind::indexed, 21);
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\r\033[0J\033[48;5;21ma\033[49m\r\n\033[48;5;21mb\033[49m");
}

// Row "x", wide char, continuation, masked, empty: the wide character goes out as its three UTF-8
// bytes, its continuation cell writes nothing, the masked cell shows as '*' and code point 0 as a
// space.
TEST_F(screen_test, masked_wide_and_empty_cells_are_written_as_they_show) {
  grid({U"x\u4e00?yz"});
  at(2, 0) = tui::tui_cell{0, 0, 0, tui::attr::continuation};
  at(3, 0).attr = tui::attr::masked;
  at(4, 0).cp = 0;
  tui::flush_screen();
  EXPECT_EQ(terminal.take(), "\r\033[0Jx\xe4\xb8\x80* ");
}

// No cells means no write, and drawn stays false.
TEST_F(screen_test, an_empty_grid_writes_nothing) {
  tui::flush_screen();
  EXPECT_EQ(terminal.writes, 0);
  EXPECT_FALSE(tui::screen().drawn);
}

// Five rows leave the cursor on row 4; the caret at row 2, column 3 takes it back 4 - 2 = 2 lines
// and 3 columns right, the last nine bytes of the frame.
TEST_F(screen_test, the_caret_of_a_focused_text_entry_places_the_cursor) {
  const tui::widget_id root = window(4, 5);
  const tui::widget_id entry = add(root, 0, 2, 4, 1, none::value, flag::text_entry);
  tui::screen().focus = entry;
  grid({U"aaaa", U"bbbb", U"cccc", U"dddd", U"eeee"});
  tui::screen().caret_row = 2;
  tui::screen().caret_column = 3;
  tui::flush_screen();
  const std::string bytes = terminal.take();
  EXPECT_EQ(bytes.substr(bytes.size() - 9), "\r\033[2A\033[3C");
  // lines_up now counts from the caret row, not from the last row.
  EXPECT_EQ(tui::screen().lines_up, 2);
  // Down to the last row, then to the line after it.
  tui::move_below_ui();
  // From the caret row 2 down to the last row 4 is \033[2B, then CR LF opens the line below.
  EXPECT_EQ(terminal.take(), "\033[2B\r\n");

  // Without a caret the cursor stays at the end of the last row.
  tui::screen().caret_row = -1;
  tui::flush_screen();
  // With no caret the cursor ends on the last row, so lines_up is height 5 minus one and
  // move_below_ui needs only CR LF.
  EXPECT_EQ(tui::screen().lines_up, 4);
  terminal.take();
  tui::move_below_ui();
  EXPECT_EQ(terminal.take(), "\r\n");
}

// Five rows on a 24-row console: a top of 23 would run past the bottom, so it is raised to 24 - 5
// = 19; 19 and 3 already fit; fullscreen puts both top and left at 0.
TEST_F(screen_test, the_inline_region_scrolls_up_to_fit_the_console) {
  enter_terminal(80, 24);
  grid({U"a", U"b", U"c", U"d", U"e"});
  struct row {
    int top;
    bool fullscreen;
    int expected;
  };
  for (const row& r : {row{23, false, 19}, row{19, false, 19}, row{3, false, 3}, row{23, true, 0}}) {
    tui::screen().inline_top = r.top;
    tui::screen().inline_left = 7;
    tui::screen().fullscreen = r.fullscreen;
    tui::fit_scroll();
    EXPECT_EQ(tui::screen().inline_top, r.expected) << r.top;
    // Only fullscreen resets inline_left; the inline cases keep 7.
    EXPECT_EQ(tui::screen().inline_left, r.fullscreen ? 0 : 7);
  }
  // A console of unknown size moves nothing.
  tui::console().rows = -1;
  tui::screen().fullscreen = false;
  tui::screen().inline_top = 23;
  tui::fit_scroll();
  EXPECT_EQ(tui::screen().inline_top, 23);
}

// Both calls write nothing while no frame has been drawn.
TEST_F(screen_test, erasing_the_interface_goes_back_to_its_first_line) {
  tui::erase_inline_ui();
  EXPECT_EQ(terminal.writes, 0);  // nothing drawn, nothing to erase
  tui::move_below_ui();
  EXPECT_EQ(terminal.writes, 0);

  tui::screen().drawn = true;
  tui::screen().lines_up = 4;
  tui::erase_inline_ui();
  // Carriage return, climb lines_up lines, erase below; lines_up is then 0, so a second erase is
  // just the carriage return and the erase.
  EXPECT_EQ(terminal.take(), "\r\033[4A\033[0J");
  EXPECT_EQ(tui::screen().lines_up, 0);
  // A one-line interface is cleared too.
  tui::erase_inline_ui();
  EXPECT_EQ(terminal.take(), "\r\033[0J");
}

// A 6 by 2 window with a 3-cell face at 1,1: the grid takes the window size and "abc" lands at
// column 1 of row 1, the rest spaces.
TEST_F(screen_test, a_frame_draws_the_tree_of_the_current_window) {
  enter_terminal(80, 24);
  const tui::widget_id root = window(6, 2);
  const cell face = evaluated("make object! [text: {abc} color: none font: none para: none options: none]");
  add(root, 1, 1, 3, 1, face);
  tui::request_redraw(root);
  tui::render_frame();
  EXPECT_EQ(tui::screen().width, 6);
  EXPECT_EQ(tui::screen().height, 2);
  EXPECT_EQ(row_text(0), U"      ");
  EXPECT_EQ(row_text(1), U" abc  ");
  const std::string bytes = terminal.take();
  // The frame opens with a cursor hide, as no text entry has the focus.
  EXPECT_EQ(bytes, "\033[?25l\r\033[0J      \033[49m\r\n abc  ");
  EXPECT_FALSE(tui::screen().redraw);

  // No redraw asked: no frame.
  tui::render_frame();
  // Without a new redraw request render_frame adds no write, so the count stays where the first
  // frame left it.
  EXPECT_EQ(terminal.writes, 2);
}

// A Ctrl-C between the frame's bytes and the way back being told of them would leave the
// shell writing beside the window's last row.
TEST_F(screen_test, a_frame_is_written_with_the_way_below_it_already_in_place) {
  enter_terminal(80, 24);
  const tui::widget_id root = window(6, 5);
  tui::request_redraw(root);
  tui::render_frame();
  ASSERT_TRUE(tui::screen().drawn);
  // A 5-row window leaves the cursor 4 lines below its first row.
  EXPECT_EQ(tui::screen().lines_up, 4);
  EXPECT_TRUE(terminal.leave_bytes.starts_with("\r\n")) << ::testing::PrintToString(terminal.leave_bytes);
  // The fake records, at the write carrying \033[0J, whether SIGINT was in the thread's blocked
  // set.
  EXPECT_TRUE(terminal.frame_interrupt_held) << "the frame was written with Ctrl-C open";
  sigset_t mask;
  // A null new set only reads the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT)) << "Ctrl-C is held back after the frame";
}

// Children paint in order: "aaaaa", then "bb" over columns 1 and 2; the hidden group at column 3
// and its own child "d" are both skipped, so columns 3 and 4 keep "aa".
TEST_F(screen_test, later_faces_paint_over_earlier_ones_and_hidden_ones_are_skipped) {
  enter_terminal(80, 24);
  const tui::widget_id root = window(5, 1);
  add(root, 0, 0, 5, 1, evaluated("make object! [text: {aaaaa}]"));
  add(root, 1, 0, 2, 1, evaluated("make object! [text: {bb}]"));
  const tui::widget_id group = add(root, 3, 0, 2, 1, evaluated("make object! [text: {cc}]"), flag::hidden);
  add(group, 0, 0, 1, 1, evaluated("make object! [text: {d}]"));
  tui::request_redraw(root);
  tui::render_frame();
  EXPECT_EQ(row_text(0), U"abbaa");
}

// The child reaches to 5 + 40 = 45 and 2 + 20 = 22: the window record grows to that extent while
// the grid is clipped to the 30 by 10 console.
TEST_F(screen_test, a_window_larger_than_the_console_is_cut_to_it) {
  enter_terminal(30, 10);
  const tui::widget_id root = window(20, 4);
  add(root, 5, 2, 40, 20);
  tui::fit_window_buffer(root);
  EXPECT_EQ(tui::screen().width, 30);
  EXPECT_EQ(tui::screen().height, 10);
  const tui::window_record& area = *tui::screen().current;
  EXPECT_EQ(area.x2, 45);
  EXPECT_EQ(area.y2, 22);
  // Smaller again: the grid keeps its room and takes the new size.
  tui::widget_of(root)->x2 = 4;
  tui::widget_of(root)->y2 = 3;
  tui::widget_of(root)->children.clear();
  tui::fit_window_buffer(root);
  EXPECT_EQ(tui::screen().width, 4);
  EXPECT_EQ(tui::screen().height, 3);
  EXPECT_GE(tui::screen().cells.size(), 300u);
}

// Not a terminal: terminal mode stays off, raw_on returns false, no frame is drawn and the grid is
// never sized.
TEST_F(screen_test, without_terminal_mode_no_grid_is_sized_and_nothing_is_written) {
  terminal.terminal = false;
  tui::enter_terminal_mode(false);
  EXPECT_FALSE(tui::console().ui_active);
  const tui::widget_id root = window(10, 3);
  add(root, 0, 0, 10, 1, evaluated("make object! [text: {abc}]"), flag::focusable);
  tui::request_redraw(root);
  tui::render_frame();
  tui::leave_terminal_mode();
  EXPECT_EQ(terminal.writes, 0);
  EXPECT_EQ(tui::screen().width, 0);
  EXPECT_FALSE(terminal.raw);
}

// Inline mode reads the console size, turns raw mode on and writes the cursor position request
// \033[6n.
TEST_F(screen_test, terminal_mode_reads_the_size_and_asks_for_the_cursor) {
  terminal.columns = 132;
  terminal.rows = 40;
  tui::enter_terminal_mode(false);
  EXPECT_TRUE(tui::console().ui_active);
  EXPECT_TRUE(terminal.raw);
  EXPECT_EQ(tui::console().columns, 132);
  EXPECT_EQ(tui::console().rows, 40);
  EXPECT_EQ(terminal.take(), "\033[6n");
  tui::enter_terminal_mode(true);  // already on; fullscreen asks nothing
  // A second enter while active writes nothing, and a fullscreen enter would not ask for the
  // cursor anyway.
  EXPECT_EQ(terminal.writes, 1);

  tui::hide_cursor();
  tui::hide_cursor();
  // The second hide is dropped while the cursor is already hidden.
  EXPECT_EQ(terminal.take(), "\033[?25l");
  tui::leave_terminal_mode();
  EXPECT_EQ(terminal.take(), "\033[?25h");
  EXPECT_FALSE(terminal.raw);
  EXPECT_FALSE(tui::console().ui_active);
  tui::show_cursor();
  // After leaving, the cursor is already shown, so show_cursor adds no write; three writes in all.
  EXPECT_EQ(terminal.writes, 3);

  terminal.size_known = false;
  EXPECT_FALSE(tui::get_console_size());
  // An unknown size answers false and falls back to 80 by 24 instead of keeping 132 by 40.
  EXPECT_EQ(tui::console().columns, 80);
  EXPECT_EQ(tui::console().rows, 24);
}

TEST_F(screen_test, control_sequences) {
  tui::enable_mouse();
  // Mouse reporting turns on four private modes in this order; turning off uses the same modes
  // with 'l'.
  EXPECT_EQ(terminal.take(), "\033[?1000h\033[?1003h\033[?1015h\033[?1006h");
  tui::disable_mouse();
  EXPECT_EQ(terminal.take(), "\033[?1000l\033[?1003l\033[?1015l\033[?1006l");
  tui::cursor_down(0);
  // A move of zero lines writes nothing.
  tui::cursor_down(12);
  EXPECT_EQ(terminal.take(), "\033[12B");

  tui::enter_fullscreen();
  // Nothing happens unless the screen is marked fullscreen.
  EXPECT_EQ(terminal.written, "");  // no fullscreen window
  tui::screen().fullscreen = true;
  tui::enter_fullscreen();
  tui::enter_fullscreen();
  // The alternate screen and a clear are written once; a repeated enter or leave adds nothing.
  EXPECT_EQ(terminal.take(), "\033[?1049h\033[2J");
  tui::leave_fullscreen();
  tui::leave_fullscreen();
  EXPECT_EQ(terminal.take(), "\033[?1049l");
}

// The events the screen sends, in order.
std::vector<std::string> sent;
// Logs "widget type XxY" with the coordinates truncated to int, ignores the last argument, and
// returns false.
bool record_event(tui::widget_id widget, uint32_t type, float x, float y, int32_t) {
  sent.push_back(std::to_string(widget) + " " + std::to_string(type) + " " + std::to_string(static_cast<int>(x)) + "x" +
                 std::to_string(static_cast<int>(y)));
  return false;
}

TEST_F(screen_test, moving_the_focus_sends_unfocus_then_focus) {
  sent.clear();
  tui::set_widget_event_sender(record_event);
  const tui::widget_id root = window(10, 2);
  const tui::widget_id a = add(root, 0, 0, 5, 1, none::value, flag::focusable);
  const tui::widget_id b = add(root, 5, 0, 5, 1, none::value, flag::focusable);
  // With no focusable child focused yet, the new window holds the focus itself.
  EXPECT_EQ(tui::screen().focus, root);  // the first window takes the focus

  tui::auto_focus(a);
  tui::auto_focus(b);  // the window has its focus already
  const auto s = [](tui::widget_id w, int type) { return std::to_string(w) + " " + std::to_string(type) + " 0x0"; };
  // Only auto_focus(a) moved the focus: the old holder, the window, gets type 18, then the new
  // holder gets 17.
  EXPECT_EQ(sent, (std::vector<std::string>{s(root, 18), s(a, 17)}));
  sent.clear();
  tui::set_focus(b);
  EXPECT_EQ(sent, (std::vector<std::string>{s(a, 18), s(b, 17)}));
  EXPECT_FALSE(tui::widget_of(a)->flags & flag::focused);
  EXPECT_TRUE(tui::widget_of(b)->flags & flag::focused);
  EXPECT_EQ(tui::screen().focus, b);
  // set_focus moves the focused bit, the screen focus and the current window's remembered focus
  // together.
  EXPECT_EQ(tui::screen().current->focused, b);

  sent.clear();
  tui::resize_windows(100, 30);
  // Resizing sends one event to the window, carrying the new size.
  EXPECT_EQ(sent, (std::vector<std::string>{std::to_string(root) + " 30 100x30"}));
}

TEST_F(screen_test, windows_keep_their_focus_and_closing_one_activates_the_last) {
  const tui::widget_id first = window(10, 2);
  const tui::widget_id field = add(first, 0, 0, 5, 1, none::value, flag::focusable);
  tui::set_focus(field);
  const tui::widget_id second = window(8, 1);
  EXPECT_EQ(tui::window_count(), 2u);
  EXPECT_EQ(tui::screen().focus, second);
  // Hover and capture point into the first window, yet closing the second clears them.
  tui::screen().hover = field;
  tui::screen().capture = field;
  tui::screen().captures.push_back(field);

  tui::close_window(second);
  tui::free_widget(second);
  EXPECT_EQ(tui::window_count(), 1u);
  EXPECT_EQ(tui::screen().current->window, first);
  // The first window becomes current again and hands the focus back to the field it remembered.
  EXPECT_EQ(tui::screen().focus, field);
  EXPECT_EQ(tui::screen().hover, tui::no_widget);
  EXPECT_EQ(tui::screen().capture, tui::no_widget);
  EXPECT_TRUE(tui::screen().captures.empty());

  // A redraw is asked only for a widget of the current window.
  const tui::widget_id other = add(tui::no_widget, 0, 0, 1, 1);
  // A widget outside the current window does not set the redraw flag; with no argument the request
  // always does.
  tui::request_redraw(other);
  EXPECT_FALSE(tui::screen().redraw);
  tui::request_redraw();
  EXPECT_TRUE(tui::screen().redraw);
  tui::free_widget(other);
}

TEST_F(screen_test, a_window_shown_again_gives_the_focus_back_to_the_widget_that_had_it) {
  const tui::widget_id first = window(10, 2);
  const tui::widget_id button = add(first, 0, 0, 5, 1, none::value, flag::focusable);
  tui::set_focus(button);
  const tui::widget_id second = window(8, 1);
  const tui::widget_id inner = add(second, 0, 0, 5, 1, none::value, flag::focusable);
  // Focusing a child of the second window takes the bit from the first window's button as well.
  tui::set_focus(inner, tui::widget_of(second)->window);
  EXPECT_FALSE(tui::widget_of(button)->flags & flag::focused);
  EXPECT_FALSE(tui::widget_of(first)->flags & flag::focused);

  // Freeing the inner widget before closing keeps the closing window from naming a freed focus.
  tui::free_view(inner);  // as the window's own widgets go first when it is destroyed
  tui::close_window(second);
  tui::free_widget(second);
  // The first window is activated again, and its remembered button gets the focus and the bit
  // back.
  EXPECT_EQ(tui::screen().focus, button);
  EXPECT_TRUE(tui::widget_of(button)->flags & flag::focused);
  EXPECT_FALSE(tui::widget_of(first)->flags & flag::focused);

  // Showing a window without a focused child focuses the window and takes the bit away.
  const tui::widget_id third = window(4, 1);
  EXPECT_EQ(tui::screen().focus, third);
  EXPECT_TRUE(tui::widget_of(third)->flags & flag::focused);
  EXPECT_FALSE(tui::widget_of(button)->flags & flag::focused);
  // Activating a window restores its remembered focus and clears the bit on the one being left.
  tui::activate_window(tui::widget_of(first)->window);
  EXPECT_TRUE(tui::widget_of(button)->flags & flag::focused);
  EXPECT_FALSE(tui::widget_of(third)->flags & flag::focused);
  tui::close_window(third);
  tui::free_widget(third);
}

TEST_F(screen_test, the_cursor_shows_only_while_a_text_entry_has_the_focus) {
  enter_terminal(80, 24);
  const tui::widget_id root = window(10, 2);
  // The hide is written when the window is shown, before any frame.
  EXPECT_EQ(terminal.take(), "\033[?25l");  // the window counts no text entry
  const tui::widget_id button = add(root, 0, 0, 5, 1, none::value, flag::focusable);
  const tui::widget_id field = add(root, 5, 0, 5, 1, none::value, flag::focusable | flag::text_entry);
  // add does not count text entries, so the count is set by hand.
  tui::screen().current->text_entries = 1;

  const auto frame = [&] {
    tui::request_redraw(root);
    tui::render_frame();
    const std::string bytes = terminal.take();
    // Two digits: whether the frame hid the cursor, then whether it showed it.
    return std::to_string(static_cast<int>(bytes.find("\033[?25l") != std::string::npos)) +
           std::to_string(static_cast<int>(bytes.find("\033[?25h") != std::string::npos));
  };
  tui::set_focus(button);
  // Each sequence is written only when the cursor state changes, so repeated frames with the same
  // focus give "00".
  EXPECT_EQ(frame(), "00");  // hidden already
  tui::set_focus(field);
  EXPECT_EQ(frame(), "01");
  EXPECT_EQ(frame(), "00");
  tui::set_focus(button);
  EXPECT_EQ(frame(), "10");
  EXPECT_EQ(frame(), "00");
}

TEST_F(screen_test, without_terminal_mode_activating_a_window_writes_nothing) {
  window(10, 2);
  tui::request_redraw();
  tui::render_frame();
  tui::leave_terminal_mode();
  EXPECT_EQ(terminal.writes, 0);
  EXPECT_FALSE(tui::console().cursor_hidden);
}

TEST_F(screen_test, shutdown_leaves_nothing_and_the_next_frame_writes_nothing) {
  const uint32_t before = tui::live_widgets();
  enter_terminal(80, 24);
  // The window is fullscreen, so the frame opens with a home \033[H rather than a carriage return.
  const tui::widget_id root = window(6, 2, flag::fullscreen);
  const tui::widget_id child = add(root, 0, 0, 3, 1, evaluated("make object! [text: {x}]"), flag::focusable);
  tui::set_focus(child);
  tui::screen().hover = child;
  tui::screen().capture = child;
  tui::screen().captures.push_back(child);
  tui::request_redraw();
  tui::render_frame();
  EXPECT_EQ(terminal.take().substr(0, 9), "\033[?25l\033[H");

  // Shutdown frees every widget, back to the count from before the test, and clears windows,
  // focus, hover, capture, the grid and fullscreen.
  tui::shutdown();
  EXPECT_EQ(tui::window_count(), 0u);
  EXPECT_EQ(tui::screen().current, nullptr);
  EXPECT_EQ(tui::screen().focus, tui::no_widget);
  EXPECT_EQ(tui::screen().hover, tui::no_widget);
  EXPECT_EQ(tui::screen().capture, tui::no_widget);
  EXPECT_TRUE(tui::screen().captures.empty());
  EXPECT_EQ(tui::screen().width * tui::screen().height, 0);
  EXPECT_TRUE(tui::screen().cells.empty());
  EXPECT_FALSE(tui::screen().fullscreen);
  EXPECT_EQ(tui::live_widgets(), before);
  EXPECT_EQ(tui::widget_of(child), nullptr);

  // Even a forced redraw and flush write nothing once nothing is left to draw.
  tui::screen().redraw = true;
  tui::render_frame();
  tui::flush_screen();
  EXPECT_EQ(terminal.written, "");
}

}  // namespace
}  // namespace tav::testing
