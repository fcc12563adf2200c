// The lexer driver and scanners: token types and extents in every mode, syntax errors with
// their texts, nesting, trace events, the scratch area, large input and random input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/lexer.hpp"
#include "interpreter/lexer_internal.hpp"
#include "runtime/memory.hpp"
#include "runtime/throw.hpp"
#include "runtime/unicode.hpp"

namespace tav::lexer {
namespace {

// Load mode builds values, and a collection at every allocation makes that slow: the stress
// run takes fewer and smaller inputs through the same paths.
bool under_stress() { return memory::state().stress_interval != 0; }

// The lexer takes unsigned bytes, so the view's characters are reinterpreted in place without a
// copy; the text must outlive the call.
const uint8_t* bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }
// The lexer takes 32-bit lengths, so every input used here has to stay below 4 GiB.
uint32_t size(std::string_view text) { return static_cast<uint32_t>(text.size()); }

// With the defaults, mode(true) scans only the first value and mode(false) scans the whole input.
// mode(false, false) is a prescan of the whole input. mode(false, true, true) is a load, which
// builds output and raises syntax errors.
run_options mode(bool one_value, bool scan = true, bool load = false) {
  run_options o;
  o.one_value = one_value;
  o.scan = scan;
  o.load = load;
  return o;
}

// A run_result gives the type of the token where the run stopped, the byte position it reached and
// whether it completed.
run_result lex(std::string_view text, const run_options& options) {
  return transcode(bytes(text), size(text), options);
}

// Runs a load (which raises syntax errors) and answers whether it raised, leaving the
// error in last_fired() and last_syntax_error().
bool raises(std::string_view text, run_options options = mode(false, true, true)) {
  // The default options of raises are a full load, because only a load throws; the scan modes
  // answer type error! instead.
  try {
    lex(text, options);
    return false;
  } catch (const system_throw_signal&) {
    // Any throw seen here must carry the error code; a throw with another code fails the test even
    // though it counts as raised.
    EXPECT_EQ(thrown_code(), tav::code::error);
    // The thrown code is cleared so that a later test does not see a stale one.
    clear_thrown_code();
    return true;
  }
}

std::string quote() {
  // The quote is copied by pointer and length, not as a C string.
  return std::string(reinterpret_cast<const char*>(last_syntax_error().quote), last_syntax_error().quote_length);
}

// position is the byte offset where a one-value scan stops. Type 0 with position 3 means white
// space was consumed but no value was found.
struct type_case {
  std::string_view text;
  int32_t type;
  uint32_t position;
};

// transcode/scan: the type of the first value and where it ends.
TEST(Lexer, ScanFindsTheFirstTokenTypeAndItsEnd) {
  using namespace std::string_view_literals;
  // Positions count bytes. "\xC2\xA0x" ends at 3 because the two-byte space is skipped and the
  // word is one byte. "\n\xE3\x80\x80" "12 x" ends at 1 + 3 + 2 = 6. "x\0y" stops at 1 because the
  // NUL ends the first value.
  const type_case cases[] = {
      {"", 0, 0},
      {"   ", 0, 3},
      {"abc def", type::word, 3},
      {"a: 1", type::set_word, 2},
      {":a", type::get_word, 2},
      {"'a", type::lit_word, 2},
      {"/only", type::refinement, 5},
      {"#abc", type::issue, 4},
      {"123 ", type::integer, 3},
      {"1.5", type::float_, 3},
      {"1.#INF", type::float_, 6},
      {"1.2.3", type::tuple, 5},
      {"1x2", type::pair, 3},
      {"12:30", type::time, 5},
      {"1-Feb-99", type::date, 8},
      {"-$1'001.50", type::money, 10},
      {"50%", type::percent, 3},
      {"0FFh", type::integer, 4},
      {"a@b.c", type::email, 5},
      {"http://x.y/z", type::url, 12},
      {"@ref", type::ref, 4},
      {"%file.txt", type::file, 9},
      {"%\"a b\" x", type::file, 6},
      {"<a href=\"x\">", type::tag, 12},
      {"#{00 FF ; c\n}", type::binary, 13},
      {"#\"a\"", type::character, 4},
      {"#\"^(tab)\"", type::character, 9},
      {"\"s\"", type::string, 3},
      {"{a{b}c}", type::string, 7},
      {"%{a}b}% x", type::string, 7},
      {"%%{a}% b}%% x", type::string, 11},
      {"[1 2] 3", type::block, 5},
      {"[[a] [b [c]]]", type::block, 13},
      {"(x y)", type::paren, 5},
      {"#[a 1]", type::map, 6},
      {"a/b c", type::path, 3},
      {"'a/b", type::lit_path, 4},
      {":a/b", type::get_path, 4},
      {"a/b: 1", type::set_path, 4},
      {"a/(b)/c", type::path, 7},
      {"(1, 2)", type::point2d, 6},
      {"( 1 ,\t2 ) x", type::point2d, 9},
      {"(1, 2, 3)", type::point3d, 9},
      {"#(true)", type::logic, 7},
      {"#(NONE)", type::none, 7},
      {"#(INTEGER!)", type::datatype, 11},
      {"; note\nx", type::word, 8},
      {"x\0y"sv, type::word, 1},
      {"\xC2\xA0x", type::word, 3},      // a leading no-break space is white space
      {"\n\xE3\x80\x80" "12 x", type::integer, 6},  // and so is an ideographic space
      {"a/(1, 2)/c", type::path, 10},
      {"a\xE2\x80\x83" "b", type::word, 1},  // an em space cuts the word
  };
  // Every case is run in one-value scan mode and must report complete, including the empty input.
  for (const type_case& c : cases) {
    run_result r = lex(c.text, mode(true));
    EXPECT_EQ(r.type, c.type) << c.text;
    EXPECT_EQ(r.position, c.position) << c.text;
    EXPECT_TRUE(r.complete) << c.text;
  }
}

TEST(Lexer, ModesAgreeOnTypesAndDifferOnHowFarTheyGo) {
  // Prescan stops after the first value without checking it; a full scan goes to the end
  // and answers the type of the last token.
  EXPECT_EQ(lex("1 2", mode(true)).position, 1u);
  // A prescan of the whole input also stops after the first value, here at byte 1.
  EXPECT_EQ(lex("1 2", mode(false, false)).position, 1u);
  // The full scan reaches byte 12, the whole input: 1 + 1 + 3 + 1 + 3 + 1 + 2 bytes for "1",
  // "[a]", the string, "x:" and the spaces between them.
  run_result full = lex("1 [a] \"s\" x:", mode(false));
  EXPECT_EQ(full.type, type::set_word);
  EXPECT_EQ(full.position, 12u);
  // A prescan does not validate bytes inside a word, so the stray 0x80 goes unnoticed; the
  // one-value scan on the next line rejects it.
  EXPECT_EQ(lex("a\x80 b", mode(false, false)).type, type::word);  // prescan does not look inside
  EXPECT_EQ(lex("a\x80 b", mode(true)).type, type::error);
  EXPECT_EQ(lex("a/", mode(false, false)).type, type::path);  // prescan ending inside a path
  // A point inside a block: prescan steps over the whole point token.
  run_result nested = lex("[(1, 2) #\"a\" x]", mode(false, false));
  // "[(1, 2) #\"a\" x]" has 15 bytes, so the prescan treats the whole block as one value and ends
  // at its last byte.
  EXPECT_EQ(nested.type, type::block);
  EXPECT_EQ(nested.position, 15u);
  // The end of the input, a NUL or trailing white space do not change the type.
  using namespace std::string_view_literals;
  EXPECT_EQ(lex("1 abc \n"sv, mode(false)).type, type::word);
  // In a full scan a NUL does not end the run: it goes on to byte 7, the whole input. A one-value
  // scan of "x\0y" stops at the NUL instead.
  EXPECT_EQ(lex("abc\0def"sv, mode(false)).type, type::word);
  EXPECT_EQ(lex("abc\0def"sv, mode(false)).position, 7u);
}

// Every input here is a syntax error: a scan stops with type error!.
TEST(Lexer, ScanStopsWithErrorTypeOnBadInput) {
  // Each text is checked in full-scan mode, where an error gives type error! and complete false
  // instead of a throw.
  const std::string_view cases[] = {
      "[1 2", "(1", "]", "[1 2)", "#[a", "a)", "#(yes)", "#(integer!x)", "#(", "a/b:/c", ":a/b:", "'a/b:",
      "a/", "a/b/", "a/)", "(1, 2", "(1, 2 3)", "(1, 2, 3, 4)", "(1, , 2)", "(b , [c])", "(b , c)", "1, 2",
      "{a{b}", "{abc", "{a{", "#", "1#a", "'a:", ":a:", "a\x80", "\"a\x80\"", "\"a\nb\"", "\"^(1234567)\"",
      "\"^()\"", "\"^(tabs)\"", "#\"ab\"", "#\"\"", "'<a>", "%{a}%%", "%%{a}% b", "\xC0", "}", "\\", "$",
      "<a", "a%b", "1a", "#{zz", "a\xC2\xA0\xC2",
  };
  for (std::string_view text : cases) {
    run_result r = lex(text, mode(false));
    EXPECT_EQ(r.type, type::error) << text;
    EXPECT_FALSE(r.complete) << text;
  }
}

// datatype is compared only for syntax_invalid and missing only for syntax_missing. line is the
// exact line text of the error.
struct error_case {
  std::string_view text;
  error_id id;
  int32_t datatype;  // invalid
  char missing;      // missing
  const char* line;
  std::string_view quote;
};

// In load mode a syntax error raises with the catalog id and its argument texts.
TEST(Lexer, LoadRaisesSyntaxErrorsWithLineAndQuote) {
  const error_case cases[] = {
      {"[1 2", error_id::syntax_missing, 0, ']', "(line 1)", "[1 2"},
      {"x [1 2)", error_id::syntax_missing, 0, ']', "(line 1)", "[1 2)"},
      {"(1", error_id::syntax_missing, 0, ')', "(line 1)", "(1"},
      {"[(1]", error_id::syntax_missing, 0, ')', "(line 1)", "(1]"},
      {"1 ]", error_id::syntax_missing, 0, '[', "(line 1)", "1 ]"},
      {"x (b , c)", error_id::syntax_missing, 0, '(', "(line 1)", "(b , c)"},
      {"#[a 1", error_id::syntax_missing, 0, ']', "(line 1)", "#[a 1"},
      {"#(yes)", error_id::syntax_malconstruct, 0, 0, "(line 1)", "#(yes)"},
      {":a/b:", error_id::syntax_bad_char, 0, 0, "(line 1)", ":a/b:"},
      {"a/)", error_id::syntax_bad_char, 0, 0, "(line 1)", "a/)"},
      {"a/", error_id::syntax_bad_char, 0, 0, "(line 1)", "a/"},
      {"x }", error_id::syntax_bad_char, 0, 0, "(line 1)", "}"},
      {"a/b:/c", error_id::syntax_invalid, type::path, 0, "(line 1)", "a/b:/c"},
      {"x\n\n{abc\ndef", error_id::syntax_invalid, type::string, 0, "(line 4)", "{abc"},
      {"\n\"abc", error_id::syntax_invalid, type::string, 0, "(line 2)", "\"abc"},
      {"1, 2", error_id::syntax_invalid, type::point2d, 0, "(line 1)", ", 2"},
      {"(1, 2, 3, 4)", error_id::syntax_invalid, type::point3d, 0, "(line 1)", "(1, 2, 3, 4)"},
      {"'a:", error_id::syntax_invalid, type::lit_word, 0, "(line 1)", "'a:"},
      {"#\"ab\"", error_id::syntax_invalid, type::character, 0, "(line 1)", "#\"ab\""},
      {"[1\n2", error_id::syntax_missing, 0, ']', "(line 2)", "[1"},
      {"[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", error_id::syntax_missing, 0, ']', "(line 1)",
       "[aaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      // Characters are taken whole: 1 + 15 x 2 bytes, the last one crossing 30.
      {"[\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       error_id::syntax_missing, 0, ']', "(line 1)",
       "[\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9"},
  };
  // ASSERT stops the loop at the first text that does not raise, since the error fields would then
  // be stale.
  for (const error_case& c : cases) {
    ASSERT_TRUE(raises(c.text)) << c.text;
    EXPECT_EQ(last_fired().id, c.id) << c.text;
    EXPECT_EQ(last_syntax_error().id, c.id) << c.text;
    EXPECT_STREQ(last_syntax_error().line_text, c.line) << c.text;
    EXPECT_EQ(quote(), c.quote) << c.text;
    // A union-like record: only the field that belongs to the error id is meaningful.
    if (c.id == error_id::syntax_invalid) {
      EXPECT_EQ(last_syntax_error().datatype, c.datatype) << c.text;
    }
    if (c.id == error_id::syntax_missing) {
      EXPECT_EQ(last_syntax_error().missing, static_cast<uint32_t>(c.missing)) << c.text;
    }
  }
  // The catalog numbers of the syntax errors are fixed values that the tests hold on to.
  EXPECT_EQ(error_code(error_id::syntax_missing), 201u);
  EXPECT_EQ(error_code(error_id::syntax_malconstruct), 205u);
  EXPECT_EQ(error_code(error_id::syntax_bad_char), 206u);
}

TEST(Lexer, LoadOfCorrectInputRaisesNothingAndLeavesNoRun) {
  // One line covering paths, nested blocks and parens, a brace string with inner braces, a point,
  // a percent string, a construct and a comment loads without a throw.
  EXPECT_FALSE(raises("a/b: [1 (2) [k v]] {x{y}} (1, 2) %{r}% #(none) ; c\n"));
  ASSERT_TRUE(raises("[[[ a"));
  // count starts at 1, so the check below fails if live_cells does not write it.
  uint32_t count = 1;
  live_cells(count);
  EXPECT_EQ(count, 0u);  // the failed run was unlinked and its output dropped
}

// Mirrors the fields of a trace_event. The defaulted == lets EXPECT_EQ compare whole records.
struct recorded {
  uint32_t event;
  int32_t type;
  uint32_t index, line, start, end;
  bool operator==(const recorded&) const = default;
};

// refuse is a bit mask of event kinds (event values are bit flags). Each event whose bit is set
// gets the answer false. extra can inspect or change the event and the lexer state before the
// answer is given.
struct recorder {
  std::vector<recorded> events;
  uint32_t refuse = 0;  // events answered false
  bool (*extra)(recorder&, lexer_state&, trace_event&) = nullptr;
};

// The event is logged before extra runs, so the log holds what the lexer reported, not what extra
// changed. If extra answers false, that wins over the refuse mask.
bool record(lexer_state& ls, trace_event& e, void* context) {
  auto& r = *static_cast<recorder*>(context);
  r.events.push_back({e.event, e.type, e.index, e.line, e.start, e.end});
  if (r.extra && !r.extra(r, ls, e)) return false;
  return !(r.refuse & e.event);
}

// one_value and scan keep their run_options defaults. mask limits which event kinds reach the
// tracer at all.
run_options traced(recorder& r, uint32_t mask = event::all, bool load = false) {
  run_options o;
  o.load = load;
  o.tracer = record;
  o.tracer_context = &r;
  o.event_mask = mask;
  return o;
}

TEST(Lexer, TraceEventsFollowTheTokens) {
  recorder r;
  run_result res = lex("1 [a]\n; c\n{x}", traced(r));
  EXPECT_EQ(res.type, type::string);
  namespace e = event;
  // Delimiters get no scan event. '[' and '{' give an open event, and each close event starts at
  // its opening (2 for the block, 10 for the string). The comment's prescan sits at index 6 while
  // its scan moves the index to its end at 9. The string's scan spans 10 to 13 once its brace has
  // closed. The negative types are compared as raw numbers.
  const recorded expected[] = {
      {e::prescan, type::integer, 1, 1, 0, 1},  {e::scan, type::integer, 1, 1, 0, 1},
      {e::prescan, -3, 2, 1, 2, 2},             {e::open, type::block, 2, 1, 2, 3},
      {e::prescan, type::word, 4, 1, 3, 4},     {e::scan, type::word, 4, 1, 3, 4},
      {e::prescan, -4, 4, 1, 4, 4},             {e::close, type::block, 4, 1, 2, 4},
      {e::prescan, -12, 6, 2, 6, 9},            {e::scan, -12, 9, 2, 6, 9},
      {e::prescan, -7, 10, 3, 10, 10},          {e::open, type::string, 10, 3, 10, 11},
      {e::close, type::string, 12, 3, 10, 12},  {e::scan, type::string, 13, 3, 10, 13},
  };
  // Asserting the count first keeps the indexed loop from reading past the log.
  ASSERT_EQ(r.events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(r.events[i], expected[i]) << "event " << i;
}

TEST(Lexer, BraceStringIsOneTokenWithItsInnerBraces) {
  recorder r;
  // The mask leaves out prescan events, so only open, close and scan events are logged.
  run_result res = lex("{a{b}c} x", traced(r, event::scan | event::open | event::close));
  EXPECT_EQ(res.type, type::word);
  ASSERT_EQ(r.events.size(), 4u);  // one open, one close and one scan for the string, then the word
  EXPECT_EQ(r.events[0].event, event::open);
  EXPECT_EQ(r.events[1].event, event::close);
  EXPECT_EQ(r.events[2], (recorded{event::scan, type::string, 7, 1, 0, 7}));
  // end - start - 2 removes the outer braces: 7 - 0 - 2 = 5 bytes of content, inner braces kept.
  std::string_view content = std::string_view("{a{b}c}").substr(1, r.events[2].end - r.events[2].start - 2);
  EXPECT_EQ(content, "a{b}c");
  // The content is ASCII, so its 5 bytes are 5 characters.
  EXPECT_EQ(unicode::count_utf8_chars(bytes(content), bytes(content) + content.size()), 5u);
}

TEST(Lexer, TraceAnswersSteerTheRun) {
  {  // false on an error stops the run quietly, also in load mode
    recorder r;
    r.refuse = event::error;
    run_result res;
    // With the error event refused, even a load returns instead of throwing, and the run is
    // incomplete. The single event is the error, typed block and spanning bytes 0 to 4, the whole
    // unclosed input.
    EXPECT_NO_THROW(res = lex("[1 2", traced(r, event::error, true)));
    EXPECT_FALSE(res.complete);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].type, type::block);
    EXPECT_EQ(r.events[0].start, 0u);
    EXPECT_EQ(r.events[0].end, 4u);
  }
  {  // true on an error lets it be raised
    recorder r;
    // An unmatched ")" is reported as a paren error that misses its "(".
    EXPECT_TRUE(raises(")", traced(r, event::error, true)));
    EXPECT_EQ(last_syntax_error().missing, static_cast<uint32_t>('('));
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].type, type::paren);
  }
  {  // false on prescan skips tokens, even empty ones
    recorder r;
    r.refuse = event::prescan;
    // Refusing every prescan skips each token, so the unmatched "]" and ")" raise nothing. Only
    // the three prescan events are logged, and the run completes.
    run_result res = lex("] ) a", traced(r));
    EXPECT_TRUE(res.complete);
    EXPECT_EQ(r.events.size(), 3u);
  }
  {  // false on open cancels the opening, so the `]` has nothing to close
    recorder r;
    r.refuse = event::open;
    // The refused open leaves the "]" unmatched, so the error reports a missing "[".
    EXPECT_TRUE(raises("[a]", traced(r, event::open, true)));
    EXPECT_EQ(last_syntax_error().missing, static_cast<uint32_t>('['));
  }
  {  // false on close keeps the block open
    recorder r;
    r.refuse = event::close;
    // The block never closes, so the load fails at the end of the input and quotes everything from
    // the "[".
    EXPECT_TRUE(raises("[a] b", traced(r, event::close, true)));
    EXPECT_EQ(last_fired().id, error_id::syntax_missing);
    EXPECT_EQ(quote(), "[a] b");
  }
  {  // a callback that moves the index makes the lexer resume there
    recorder r;
    // A lambda without captures converts to the function pointer that extra holds.
    r.extra = [](recorder&, lexer_state&, trace_event& e) {
      // After "1" the index jumps to 5, the space before "x". This skips the unmatched "]" and
      // ")", so the run completes on the word.
      if (e.event == event::scan && e.type == type::integer) e.index = 5;
      return true;
    };
    run_result res = lex("1 ] ) x", traced(r, event::scan));
    EXPECT_TRUE(res.complete);
    EXPECT_EQ(res.type, type::word);
  }
}

// Load mode through the hooks the value layer installs: what the loaders see and when.
struct LexerHooks : ::testing::Test {
  // The hooks in force before the test are copied so that TearDown can reinstall them, and other
  // tests see the original loaders.
  value_hooks saved = hooks();
  // The hook functions are plain functions without a context argument, so they reach this
  // fixture's log through a static pointer that SetUp sets.
  static inline std::vector<std::string>* calls;
  std::vector<std::string> log;
  void SetUp() override { calls = &log; }
  void TearDown() override { install_hooks(saved); }

  static std::string text(const lexer_state& ls, uint32_t start, uint32_t end) {
    return std::string(reinterpret_cast<const char*>(ls.input) + start, end - start);
  }
  // In check mode this only logs. In load mode it appends a cell and writes its type into the low
  // byte of the header, taking the scanner's type when it is positive and word otherwise. It
  // stores the token's start offset in word1.
  static void word(lexer_state& ls, uint32_t start, uint32_t end, uint32_t, bool load) {
    calls->push_back((load ? "load " : "check ") + text(ls, start, end));
    if (!load) return;
    out_cell& c = output_base()[alloc_cell(ls)];
    c.header = (c.header & ~0xFFu) | static_cast<uint32_t>(ls.scanner_type > 0 ? ls.scanner_type : type::word);
    c.word1 = start;
  }
  // The opening cell at marker becomes a series cell. Its type goes into the low header byte and
  // word1 holds the number of cells appended after it: tail - marker - 1.
  static void close(lexer_state& ls, uint32_t marker, int32_t type) {
    calls->push_back("close " + std::to_string(type) + " of " + std::to_string(ls.tail - marker - 1));
    out_cell& c = output_base()[marker];
    c = {(c.header & ~0xFFu) | static_cast<uint32_t>(type), ls.tail - marker - 1, 0, 0};
  }
  // Each construct is appended as a logic cell whatever its kind or datatype.
  static void construct(lexer_state& ls, construct_value kind, int32_t datatype) {
    calls->push_back("construct " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(datatype));
    out_cell& c = output_base()[alloc_cell(ls)];
    c.header = (c.header & ~0xFFu) | static_cast<uint32_t>(type::logic);
  }
};

TEST_F(LexerHooks, LoadModeCallsTheInstalledLoaders) {
  value_hooks logged = hooks();
  logged.loaders[terminal::word - lex_first_terminal] = word;
  logged.close_series = close;
  logged.construct = construct;
  install_hooks(logged);
  // The no-break space between "b" and "c:" separates them, so the block holds three words.
  std::string input = "a [b\xC2\xA0" "c: d] #(true)\nx/y";
  run r(bytes(input), size(input), mode(false, true, true));
  run_result res = r.execute();
  EXPECT_TRUE(res.complete);
  // "close 5 of 3" closes the block over b, c: and d. #(true) goes to construct instead of a
  // loader. The path x/y loads its two words and is then closed over 2 cells.
  const std::vector<std::string> expected = {"load a",         "load b",           "load c:",  "load d",
                                             "close 5 of 3",   "construct 1 0",    "load x",   "load y",
                                             "close 25 of 2"};
  EXPECT_EQ(log, expected);
  // Only four top-level values remain: the word, the block, the construct and the path.
  ASSERT_EQ(r.cell_count(), 4u);
  const int32_t types[] = {type::word, type::block, type::logic, type::path};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cell_type(r.cells()[i]), types[i]) << i;
  // The path follows a line break, so its cell carries the new-line flag.
  EXPECT_TRUE(r.cells()[3].header & new_line_flag);
  EXPECT_EQ(output_base()[r.state().head + 1].word1, 3u);

  // A scan never builds: words are checked by their scanner, so their loader is not called.
  log.clear();
  // The same input scanned with these hooks installed must leave the log empty.
  EXPECT_TRUE(lex(input, mode(false)).complete);
  EXPECT_TRUE(log.empty());
}

TEST(Lexer, NestedRunsShareTheOutputAndTheScratchArea) {
  // A callback lexes again while its parent is open: the child appends after the parent's
  // tail and takes scratch space after the parent's text.
  recorder r;
  // Runs on every open event of the parent, here twice, while the parent's block is still
  // unclosed.
  r.extra = [](recorder&, lexer_state& parent, trace_event& e) {
    if (e.event != event::open) return true;
    // source_text holds its own buffer, so the child's input is a different buffer from the
    // parent's.
    source_text inner(bytes("[[x]] (y"), 8);
    EXPECT_NE(inner.data(), parent.input);
    // "[[x]] (y" ends with an unclosed paren, so the child, in scan mode, answers error! without a
    // throw.
    run child(inner.data(), inner.size(), mode(false));
    run_result res = child.execute();
    // The child's output starts right after the parent's last cell.
    EXPECT_EQ(child.state().head, parent.tail);
    EXPECT_EQ(res.type, type::error);
    uint32_t count;
    live_cells(count);
    // Every live cell belongs to the open parent or to the child.
    EXPECT_EQ(count, parent.tail - parent.head + child.cell_count());
    return true;
  };
  source_text outer(bytes("[a [b] c]"), 9);
  // The view is built over outer's own buffer so that the parent lexes that buffer.
  run_result res = lex(std::string_view(reinterpret_cast<const char*>(outer.data()), outer.size()),
                       traced(r, event::open));
  EXPECT_EQ(res.type, type::block);
  EXPECT_TRUE(res.complete);
  EXPECT_EQ(r.events.size(), 2u);
}

TEST(Lexer, ClosedSeriesKeepTheNewLineFlagOfTheirOpening) {
  // "[c]" and "#[d e]" each follow a line break, so only they carry the flag. "x/y" stays on the
  // line of the map.
  run r(bytes("[a] (b)\n[c]\n\n#[d e] x/y"), 25, mode(false));
  run_result res = r.execute();
  EXPECT_TRUE(res.complete);
  ASSERT_EQ(r.cell_count(), 5u);
  const int32_t types[] = {type::block, type::paren, type::block, type::map, type::path};
  const bool new_line[] = {false, false, true, true, false};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(cell_type(r.cells()[i]), types[i]) << i;
    EXPECT_EQ((r.cells()[i].header & new_line_flag) != 0, new_line[i]) << i;
  }
  EXPECT_EQ(r.state().line, 4u);
}

TEST(Lexer, DeepNestingEndsInStackOverflow) {
  // A thousand nested blocks are still within the depth limit and scan to one complete block.
  std::string ok(1000, '[');
  ok += std::string(1000, ']');
  run_result res = lex(ok, mode(false));
  EXPECT_TRUE(res.complete);
  EXPECT_EQ(res.type, type::block);

  // One paren past max_depth overflows the nesting stack. This raises in scan mode as well as in
  // load mode.
  std::string deep(max_depth + 1, '(');
  for (bool load : {false, true}) {
    try {
      lex(deep, mode(false, true, load));
      ADD_FAILURE() << "no error";
    } catch (const system_throw_signal&) {
      clear_thrown_code();
      EXPECT_EQ(last_fired().id, error_id::internal_stack_overflow);
    }
    // count starts at 1 so that a call that does not write it cannot pass. A run stopped by the
    // overflow leaves no cells alive.
    uint32_t count = 1;
    live_cells(count);
    EXPECT_EQ(count, 0u);
  }
}

// length is the number of bytes the escape takes. An invalid escape gives length 0.
struct escape_case {
  std::string_view text;
  int64_t code_point;  // -1: invalid
  uint32_t length;
};

TEST(Lexer, EscapesDecodeAsWritten) {
  // "^(…)" takes names in any letter case or hex up to 10FFFF; 110000 and longer hex strings fail.
  // "^" followed by a letter gives its control code ("^a" and "^A" give 1, "^z" gives 26). "^~"
  // gives 127. A multibyte character after "^" is decoded whole ("^é" takes 3 bytes).
  const escape_case cases[] = {
      {"^(tab)", 9, 6},     {"^(TAB)", 9, 6},       {"^(09)", 9, 5},     {"^-", 9, 2},
      {"^(null)", 0, 7},    {"^(back)", 8, 7},      {"^(line)", 10, 7},  {"^(page)", 12, 7},
      {"^(esc)", 27, 6},    {"^(Del)", 127, 6},     {"^(1F600)", 0x1F600, 8}, {"^(10FFFF)", 0x10FFFF, 9},
      {"^(110000)", -1, 0}, {"^(1234567)", -1, 0},  {"^()", -1, 0},      {"^(tabs)", -1, 0},
      {"^(12", -1, 0},      {"^\"", '"', 2},        {"^/", 10, 2},       {"^^", '^', 2},
      {"^{", '{', 2},       {"^}", '}', 2},         {"^~", 127, 2},      {"^@", 0, 2},
      {"^a", 1, 2},         {"^z", 26, 2},          {"^A", 1, 2},        {"^[", 27, 2},
      {"^_", 31, 2},        {"^1", '1', 2},         {"^\xC3\xA9", 0xE9, 3}, {"^", -1, 0},
  };
  for (const escape_case& c : cases) {
    // cp is preset to an arbitrary value and compared only for valid escapes.
    uint32_t cp = 0xDEADBEEF;
    uint32_t n = decode_escape(bytes(c.text), bytes(c.text) + c.text.size(), &cp);
    EXPECT_EQ(n, c.length) << c.text;
    if (c.code_point >= 0) {
      EXPECT_EQ(cp, static_cast<uint32_t>(c.code_point)) << c.text;
    }
  }
}

TEST(Lexer, StringSourcesReportCharacterPositions) {
  const uint16_t units[] = {'[', 0x00E9, ' ', 0x4E2D, ']', ' ', 'x'};
  // UTF-16 units are converted to UTF-8 of 1 + 2 + 1 + 3 + 1 + 1 + 1 = 10 bytes.
  source_text text(units, 7, 2);
  EXPECT_EQ(text.size(), 10u);  // 1 + 2 + 1 + 3 + 1 + 1 + 1
  run_options o = mode(true);
  o.source_is_string = true;
  run r(text.data(), text.size(), o);
  run_result res = r.execute();
  EXPECT_EQ(res.type, type::block);
  // The block "[é 中]" ends at byte 8, which is character 5.
  EXPECT_EQ(res.position, 8u);
  EXPECT_EQ(char_offset(r.state(), res.position), 5u);
  // Byte 10, the end of the input, is character 7.
  EXPECT_EQ(char_offset(r.state(), 10), 7u);
  // A position before the last one asked about is still converted right: byte 1 is character 1.
  EXPECT_EQ(char_offset(r.state(), 1), 1u);  // behind the cache
  // Character 4 is the "]", at byte 1 + 2 + 1 + 3 = 7.
  EXPECT_EQ(byte_offset(r.state(), 4), 7u);
}

// A script of words, numbers, strings and nested blocks, about `target` bytes.
std::string generate_script(size_t target, uint32_t seed) {
  // A fixed seed makes every script the same from run to run.
  std::mt19937 rng(seed);
  const char* const words[] = {"print", "either", "x:", ":y", "'z", "a/b/c", "obj/field:", "foo-bar?", "+", "<="};
  std::string s;
  s.reserve(target + 256);
  int depth = 0;
  while (s.size() < target) {
    switch (rng() % 10) {
      case 0: s += words[rng() % std::size(words)]; break;
      case 1: s += std::to_string(rng() % 100000); break;
      case 2: s += std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000); break;
      case 3: s += "\"text with ^\"quote^\" and ^(tab)\""; break;
      case 4: s += "{multi\nline {nested} text}"; break;
      case 5:
        // Nesting is capped at 50 so that the script stays below the depth limit.
        if (depth < 50) {
          s += "[";
          ++depth;
        }
        break;
      case 6:
        if (depth > 0) {
          s += "]";
          --depth;
        }
        break;
      case 7: s += "; a comment\n"; break;
      case 8: s += "12:30 1.2.3 2x3 (1, 2) #{DEADBEEF} #\"c\" %file <tag>"; break;
      default: s += "\n"; break;
    }
    s += ' ';
  }
  // Blocks still open at the end are closed, so the script is always balanced.
  s.append(depth, ']');
  return s;
}

TEST(Lexer, LargeScriptScansToItsEnd) {
  // 64 KiB under stress and 10 MiB otherwise, with seed 17, are run through both scan and load.
  std::string script = generate_script(under_stress() ? 64u << 10 : 10u << 20, 17);
  source_text text(bytes(script), size(script));
  for (bool load : {false, true}) {
    run r(text.data(), text.size(), mode(false, true, load));
    run_result res = r.execute();
    EXPECT_TRUE(res.complete);
    // A balanced script must scan to its last byte and finish at depth 0 in both modes.
    EXPECT_EQ(res.position, text.size());
    EXPECT_GT(r.state().line, under_stress() ? 50u : 10000u);
    EXPECT_EQ(r.state().depth, 0u);
  }
}

// A trace callback that answers at random.
bool coin(lexer_state&, trace_event&, void* context) { return (*static_cast<std::mt19937*>(context))() % 4 != 0; }

// Random bytes and damaged scripts in every mode, also with a callback that refuses events
// at random: errors are fine, crashes and hangs are not.
TEST(Lexer, RandomInputNeverBreaksTheLexer) {
  // The seed is fixed and the round number goes into each failure message, so a failing round can
  // be reproduced.
  std::mt19937 rng(20240611);
  std::string base = generate_script(4000, 3);
  // sizeof - 1 drops only the terminating NUL; the embedded \0 stays a possible pick.
  const char alphabet[] = "[](){}\"#'%:;,/\\<>=@.$+-^xTheEaAfF019 \n\t\0\x80\xC2\xA0\xE2\xF0\xFF{}%%";
  const int rounds = under_stress() ? 300 : 12000;
  for (int round = 0; round < rounds; ++round) {
    std::string input;
    // Rounds cycle through raw random bytes, strings drawn from a lexer-heavy alphabet and slices
    // of a valid script with up to five bytes replaced.
    if (round % 3 == 0) {
      size_t n = rng() % 64;
      for (size_t i = 0; i < n; ++i) input.push_back(static_cast<char>(rng()));
    } else if (round % 3 == 1) {
      size_t n = rng() % 48;
      for (size_t i = 0; i < n; ++i) input.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    } else {
      // The slice starts inside the script, so it holds at least one byte and the edit index
      // divides by a nonzero size.
      input = base.substr(rng() % base.size(), 200 + rng() % 400);
      for (int edits = rng() % 6; edits > 0; --edits)
        input[rng() % input.size()] = alphabet[rng() % (sizeof alphabet - 1)];
    }
    for (int m = 0; m < 5; ++m) {
      // The five modes are full scan, one value, prescan, load, and load with a tracer that
      // refuses at random.
      run_options o = mode(m == 1, m != 2, m >= 3);
      if (m == 4) {
        o.tracer = coin;
        o.tracer_context = &rng;
      }
      try {
        run r(bytes(input), size(input), o);
        run_result res = r.execute();
        ASSERT_LE(res.position, input.size()) << round;
        // The output grows by at most one cell per input byte plus one.
        ASSERT_LE(r.state().tail, r.state().head + input.size() + 1) << round;
        // A prescan may complete while stopped inside a path, so the depth check is skipped only
        // for that case.
        if (res.complete && !(o.scan == false && type::is_path(res.type))) {
          ASSERT_EQ(r.state().depth, 0u) << round;
          ASSERT_EQ(r.state().brace_depth, 0u) << round;
        }
      } catch (const system_throw_signal&) {
        ASSERT_EQ(thrown_code(), tav::code::error) << round;
        clear_thrown_code();
        // Only a load may raise, except the stack overflow, which any mode can raise.
        ASSERT_TRUE(o.load || last_fired().id == error_id::internal_stack_overflow) << round;
      }
    }
  }
  // After every run has ended or thrown, no output cell may still be alive.
  uint32_t count = 1;
  live_cells(count);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace tav::lexer
