// Words and their variants: reading and setting, equality, text forms, index?, conversions
// and issues.
#include "interpreter/lexer_loaders.hpp"
#include "runtime/fire_helpers.hpp"
#include "value_fixture.hpp"

namespace tav {
namespace {

using testing::call_entry;
using testing::fired_by;
using testing::formed;
using testing::global_word;
using testing::molded;
using testing::text_cell;
using testing::word_of;
using Words = testing::fresh_values;

// Stands in for the lexer: digits scan as an integer!, anything else as a word!.
void scan_for_test(const cell& text, cell& first) {
  // to_utf8 gets a copy of the text and fills in `length`; on empty text, `first` is left as the
  // caller passed it. A leading digit gives an integer! through atoi; anything else gives a word!
  // with context 0 and index -1 whose symbol is the whole text. So "123" and "" both fail the to
  // word! check below with script_invalid_chars.
  cell copy = text;
  int64_t length = -1;
  const char* bytes = reinterpret_cast<const char*>(unicode::to_utf8(copy, &length));
  if (length == 0) return;
  if (bytes[0] >= '0' && bytes[0] <= '9') {
    first = scalar::integer(std::atoi(bytes));
    return;
  }
  first = word::make_cell(TYPE_WORD, 0, symbol::make(bytes), -1);
}

// Sets foo through a set-word argument frame, then gets it as FOO: the two spellings differ only
// in case and share the value. get answers a pointer to the value it pushed, so top sits one past
// it. An unset word fires script_no_value and names itself. Setting foo to unset fires
// script_need_value and keeps its old value of 1.
TEST_F(Words, SetThroughOneSpellingGetThroughAnother) {
  // foo: 1  FOO
  stack::arguments() = stack::top() = stack::bottom();
  stack::push_copy(word_of("foo", TYPE_SET_WORD));
  stack::push_copy(scalar::integer(1));
  EXPECT_EQ(scalar::integer_value(*word::set()), 1);

  stack::arguments() = stack::top() = stack::bottom();
  cell* value = word::get(global_word("FOO"));
  EXPECT_EQ(scalar::integer_value(*value), 1);
  EXPECT_EQ(stack::top(), value + 1);

  EXPECT_EQ(fired_by([] { word::get(global_word("nothing")); }), error_id::script_no_value);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "nothing");
  stack::arguments() = stack::top() = stack::bottom();
  stack::push_copy(global_word("foo"));
  stack::push_copy(unset::value);
  EXPECT_EQ(fired_by([] { word::set(); }), error_id::script_need_value);
  EXPECT_EQ(scalar::integer_value(*context::get(global_word("foo"))), 1);
}

// equal ignores case and the kind of word; strict equality needs the same spelling and kind; same
// also compares bindings, and local differs from foo only there. parse_strict accepts a word
// against a lit-word of the same spelling, but not against a set-word or a case variant.
// parse_equal ignores case but not other kinds. Words and issues never compare equal in either
// order, yet two issues spelled alike do.
TEST_F(Words, Equality) {
  cell foo = global_word("foo");
  cell upper = global_word("Foo");
  cell lit = word_of("foo", TYPE_LIT_WORD);
  cell set = word_of("foo", TYPE_SET_WORD);
  cell other = global_word("bar");
  cell issue;
  issue::make_at(issue, "foo");
  cell issue2;
  issue::make_at(issue2, "foo");
  cell local = foo;
  // Gives the copy a newly created context as its binding, leaving its spelling and kind the same
  // as foo's.
  local.payload1 = context::create(1, false, true, 0, context::kind_object);
  using namespace actions::op;
  struct row {
    const char* what;
    cell a, b;
    int32_t op;
    bool expected;
  };
  for (row r : {
           row{"foo = Foo", foo, upper, equal, true},
           row{"foo == Foo", foo, upper, strict_equal, false},
           row{"foo = 'foo", foo, lit, equal, true},
           row{"foo == 'foo", foo, lit, strict_equal, false},
           row{"foo == foo", foo, foo, strict_equal, true},
           row{"foo = bar", foo, other, equal, false},
           row{"foo <> bar", foo, other, not_equal, true},
           row{"foo: find foo", set, foo, find, true},
           row{"same, other binding", foo, local, same, false},
           row{"same", foo, foo, same, true},
           row{"parse strict: word and lit-word", foo, lit, parse_strict, true},
           row{"parse strict: word and set-word", foo, set, parse_strict, false},
           row{"parse strict: case variant", upper, word_of("foo", TYPE_LIT_WORD), parse_strict, false},
           row{"parse equal: case variant", upper, lit, parse_equal, true},
           row{"parse equal: other types", foo, set, parse_equal, false},
           row{"word = issue", foo, issue, equal, false},
           row{"word <> issue", foo, issue, not_equal, true},
           row{"issue = word", issue, foo, equal, false},
           row{"issue = issue", issue, issue2, equal, true},
           row{"foo < bar", other, foo, lesser, true},
       }) {
    EXPECT_EQ(actions::compare(&r.a, &r.b, r.op), r.expected) << r.what;
  }
  // Both handlers answer not_comparable for a word against an issue. actions::compare answers
  // false for equal between them, as the rows show, but fires script_invalid_compare for lesser.
  EXPECT_EQ(word::compare(&foo, &issue, equal), actions::not_comparable);
  EXPECT_EQ(issue::compare(&issue, &foo, equal), actions::not_comparable);
  EXPECT_EQ(fired_by([&] { actions::compare(&foo, &issue, lesser); }), error_id::script_invalid_compare);
  // Ordering ignores case except in the case-sensitive sort.
  EXPECT_EQ(word::compare(&foo, &upper, sort), 0);
  // A positive answer means foo sorts after Foo when case counts.
  EXPECT_GT(word::compare(&foo, &upper, case_sort), 0);
}

// form gives the bare spelling, and mold adds each kind's mark: a trailing colon for set-words, a
// leading quote for lit-words, a leading colon for get-words, a slash for refinements and # for
// issues. A UTF-8 spelling comes back byte for byte.
TEST_F(Words, TextForms) {
  cell issue;
  issue::make_at(issue, "abc");
  struct row {
    cell value;
    const char *form, *mold;
  };
  for (const row& r : {row{global_word("Foo"), "Foo", "Foo"}, row{word_of("a", TYPE_SET_WORD), "a", "a:"},
                       row{word_of("a", TYPE_LIT_WORD), "a", "'a"}, row{word_of("a", TYPE_GET_WORD), "a", ":a"},
                       row{word_of("a", TYPE_REFINEMENT), "a", "/a"}, row{issue, "abc", "#abc"},
                       row{global_word("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"}}) {
    EXPECT_EQ(formed(r.value), r.form);
    EXPECT_EQ(molded(r.value), r.mold);
  }
  cell buffer;
  text::make_at(buffer, 8);
  cell set = word_of("abc", TYPE_SET_WORD);
  // Each call starts with a budget of 10 and answers what is left. form "abc" leaves 7, and the
  // molds "abc:" and "#abc" each leave 6; all of them append to one buffer.
  EXPECT_EQ(actions::form(&set, &buffer, nullptr, 10), 7);
  EXPECT_EQ(actions::mold(&set, &buffer, {}, 10), 6);
  EXPECT_EQ(actions::mold(&issue, &buffer, {}, 10), 6);
  EXPECT_EQ(testing::text_of(buffer), "abcabc:#abc");
}

// index? answers the word's slot index plus one, so indexes start at 1. self bound to the global
// context answers none!, and a get-word still gets an integer!.
TEST_F(Words, IndexOf) {
  cell foo = global_word("foo");
  cell index = call_entry(actions::entry::index_p, {foo});
  EXPECT_EQ(scalar::integer_value(index), word::index_of(foo) + 1);
  cell self = word::make_cell(TYPE_WORD, context::global(), symbol::make("self"), -1);
  EXPECT_EQ(call_entry(actions::entry::index_p, {self}).type(), TYPE_NONE);
  EXPECT_EQ(call_entry(actions::entry::index_p, {word_of("foo", TYPE_GET_WORD)}).type(), TYPE_INTEGER);
  // head? is not a word action.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::head_p, {foo}); }), error_id::script_expect_arg);
}

// to word! takes a datatype's name (logic!) or a logic value's spelling. From another kind of
// word, it keeps payload3 but drops both the kind and the new_line flag, leaving a header of
// exactly TYPE_WORD. An integer fires script_bad_to_arg, whose first argument carries the target
// type.
TEST_F(Words, ToWord) {
  cell word_type = testing::datatype_cell(TYPE_WORD);
  cell made = call_entry(actions::entry::to, {word_type, testing::datatype_cell(TYPE_LOGIC)});
  EXPECT_EQ(made.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(made), "logic!");
  made = call_entry(actions::entry::to, {word_type, logic::value_of(true)});
  EXPECT_EQ(testing::spelling_of(made), "true");
  cell marked = word_of("x", TYPE_SET_WORD);
  marked.header |= cell_flag::new_line;
  made = call_entry(actions::entry::to, {word_type, marked});
  EXPECT_EQ(made.header, TYPE_WORD);
  EXPECT_EQ(made.payload3, marked.payload3);
  made = call_entry(actions::entry::make, {testing::datatype_cell(TYPE_LIT_WORD), global_word("y")});
  EXPECT_EQ(made.type(), TYPE_LIT_WORD);

  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {word_type, scalar::integer(1)}); }),
            error_id::script_bad_to_arg);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_WORD);

  // Text goes through the lexer: first without its reader.
  word::set_text_scanner(nullptr);
  // With no scanner set, text cannot be read, and the action fires internal_not_done.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {word_type, text_cell("abc")}); }),
            error_id::internal_not_done);
  // scan_for_test turns "abc" into a word. Its integer! result for "123" and its untouched result
  // for empty text both fire script_invalid_chars.
  word::set_text_scanner(scan_for_test);
  made = call_entry(actions::entry::to, {word_type, text_cell("abc")});
  EXPECT_EQ(made.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(made), "abc");
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {word_type, text_cell("123")}); }),
            error_id::script_invalid_chars);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {word_type, text_cell("")}); }),
            error_id::script_invalid_chars);
  // A refinement's spelling is scanned and the word bound globally.
  cell foo = global_word("foo");
  context::set(foo, scalar::integer(4));
  made = call_entry(actions::entry::to, {word_type, word_of("foo", TYPE_REFINEMENT)});
  EXPECT_EQ(scalar::integer_value(*context::get(made)), 4);
  cell number;
  issue::make_at(number, "12");
  // An issue spelled 12 fires script_bad_to_arg, unlike the refinement above.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {word_type, number}); }), error_id::script_bad_to_arg);
  // The scanner setting outlives this test, so the lexer's reader is put back for the tests that
  // follow.
  word::set_text_scanner(lexer::load_first_value);
}

// to issue! starts at the text's current index, so "abc" with payload1 at 1 gives #bc. The issue
// has index -1 and the global context as its binding. A char! 0xE9 becomes its two-byte UTF-8
// spelling, a get-word drops its colon, and an integer fires script_bad_to_arg.
TEST_F(Words, Issues) {
  cell issue_type = testing::datatype_cell(TYPE_ISSUE);
  cell text = text_cell("abc");
  text.payload1 = 1;  // next
  cell made = call_entry(actions::entry::to, {issue_type, text});
  EXPECT_EQ(made.type(), TYPE_ISSUE);
  EXPECT_EQ(molded(made), "#bc");
  EXPECT_EQ(word::index_of(made), -1);
  EXPECT_EQ(made.payload1, context::global());

  made = call_entry(actions::entry::to, {issue_type, cell{TYPE_CHAR, 0, 0xE9, 0}});
  EXPECT_EQ(molded(made), "#\xC3\xA9");
  made = call_entry(actions::entry::to, {issue_type, word_of("w", TYPE_GET_WORD)});
  EXPECT_EQ(molded(made), "#w");
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::to, {issue_type, scalar::integer(1)}); }),
            error_id::script_bad_to_arg);

  stack::arguments() = stack::top() = stack::bottom();
  // issue::load pushes its issue onto the stack and answers that slot, here the bottom of the
  // emptied stack.
  cell* pushed = issue::load("xyz");
  EXPECT_EQ(pushed, stack::bottom());
  EXPECT_EQ(molded(*pushed), "#xyz");
}

// get_word::load binds to the global context, and the slot at its index holds a plain word! rather
// than a get-word. refinement::load answers a refinement with payload1 0. get_word::get pushes the
// value it finds, raising top by one.
TEST_F(Words, Variants) {
  cell loaded = get_word::load("g");
  EXPECT_EQ(loaded.type(), TYPE_GET_WORD);
  EXPECT_EQ(loaded.payload1, context::global());
  EXPECT_EQ(context::word_at(context::global(), static_cast<uint32_t>(word::index_of(loaded)))->type(), TYPE_WORD);

  cell* refinement_value = refinement::load("only");
  EXPECT_EQ(refinement_value->type(), TYPE_REFINEMENT);
  EXPECT_EQ(refinement_value->payload1, 0u);

  context::set(loaded, scalar::integer(8));
  stack::arguments() = stack::top() = stack::bottom();
  EXPECT_EQ(scalar::integer_value(*get_word::get(loaded)), 8);
  EXPECT_EQ(stack::top(), stack::bottom() + 1);
}

}  // namespace
}  // namespace tav
