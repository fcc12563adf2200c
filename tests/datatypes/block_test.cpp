// block!: the block API, make and to, append, insert, change, copy, take, swap and trim, and
// a hash! table kept in step by the inherited actions.
#include <climits>

#include "block_fixture.hpp"
#include "datatypes/typeset.hpp"
#include "interpreter/lexer_loaders.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/hashtable.hpp"

namespace tav {
namespace {

using testing::block_of;
using testing::call_entry;
using testing::elements;
using testing::fired_by;
using testing::global_word;
using testing::int_value;
using testing::integers;
using testing::molded;
using testing::with_head;
using testing::words_of;
using Blocks = testing::block_values;

// Entry parameters of append and insert: /part, /only, /dup positions.
struct insertion {
  // Letters, each made a one-letter word of the starting block.
  const char* start;
  // Head the entry is called with.
  int32_t head;
  cell value;
  // Arguments of /part and /dup, when given.
  std::optional<int32_t> part, dup;
  bool only;
  const char* result;
  // Head of the answered series.
  int32_t answer_head;
};

void run_insertions(actions::stack_entry entry, std::initializer_list<insertion> rows) {
  for (const insertion& r : rows) {
    cell series = words_of({});
    for (const char* p = r.start; *p; ++p) {
      char name[2] = {*p, 0};
      block::append_cell(series, global_word(name));
    }
    // Series and value fill stack positions 0 and 1, then /part and /dup follow when given; a set
    // /only takes position 0.
    cell arguments[4] = {with_head(series, r.head), r.value};
    int32_t positions[3] = {-1, r.only ? 0 : -1, -1};
    int n = 2;
    if (r.part) positions[0] = n, arguments[n++] = int_value(*r.part);
    if (r.dup) positions[2] = n, arguments[n++] = int_value(*r.dup);
    stack::arguments() = stack::top() = stack::bottom();
    for (int i = 0; i < n; ++i) stack::push_copy(arguments[i]);
    entry(positions);
    // series shares its buffer with the passed cell, so its elements show the change.
    EXPECT_EQ(series::head_of(*stack::arguments()), r.answer_head) << r.result;
    EXPECT_EQ(elements(series), r.result) << r.start << " " << r.head;
  }
}

TEST_F(Blocks, Append) {
  cell xy = words_of({"x", "y"});
  // /dup 3 repeats the whole value three times; an empty value or a /part or /dup of 0 adds
  // nothing. The answer's head returns to 0 once anything is appended and stays at 1 when nothing
  // is. A negative /part on a value at head 1 takes the x before that head.
  run_insertions(actions::entry::append, {
      {"a", 0, xy, {}, 3, false, "a x y x y x y", 0},
      {"a", 0, words_of({}), {}, {}, false, "a", 0},
      {"ab", 1, words_of({}), {}, {}, false, "a b", 1},
      {"ab", 1, xy, {}, {}, false, "a b x y", 0},
      {"a", 0, xy, {}, {}, true, "a [x y]", 0},
      {"a", 0, xy, 1, {}, false, "a x", 0},
      {"a", 0, xy, 0, {}, false, "a", 0},
      {"a", 0, xy, {}, 0, false, "a", 0},
      {"a", 0, global_word("z"), {}, 2, false, "a z z", 0},
      {"a", 0, with_head(xy, 1), -1, {}, false, "a x", 0},
  });
}

TEST_F(Blocks, Insert) {
  cell xy = words_of({"x", "y"});
  // Insert answers the position just past what it inserted: two words at head 1 give 3, /dup 2
  // gives 4, and a head of 7 past a tail of 2 inserts at the tail.
  run_insertions(actions::entry::insert, {
      {"ad", 1, xy, {}, {}, false, "a x y d", 3},
      {"a", 0, xy, {}, 2, false, "x y x y a", 4},
      {"ab", 7, xy, {}, {}, false, "a b x y", 4},
      {"ab", 0, xy, {}, {}, true, "[x y] a b", 1},
      {"ab", 2, global_word("z"), {}, {}, false, "a b z", 3},
  });
}

TEST_F(Blocks, AppendDupRepeatsTheWholeRun) {
  cell one = integers(1, 1);
  // The /dup slot points at position 2, which holds 3, so the run 2 3 is added three times.
  cell answer = call_entry(actions::entry::append, {one, integers(2, 3), int_value(3)}, {-1, -1, 2});
  EXPECT_EQ(elements(answer), "1 2 3 2 3 2 3");
  EXPECT_EQ(elements(call_entry(actions::entry::append, {integers(1, 1), integers(1, 0)})), "1");
}

TEST_F(Blocks, InsertingABlockIntoItself) {
  cell numbers = integers(1, 3);
  // The value is the block itself from head 0, and the run inserted is its three original
  // elements, not the grown block.
  call_entry(actions::entry::insert, {with_head(numbers, 1), numbers});
  EXPECT_EQ(elements(numbers), "1 1 2 3 2 3");
  cell again = integers(1, 3);
  call_entry(actions::entry::append, {again, again});
  EXPECT_EQ(elements(again), "1 2 3 1 2 3");
  cell self = integers(1, 2);
  // /only appends a reference to the block itself, making a cycle.
  call_entry(actions::entry::append, {self, self}, {-1, 0});  // /only: the block itself
  EXPECT_EQ(molded(self), "[1 2 [...]]");
}

TEST_F(Blocks, Change) {
  cell ab = words_of({"a", "b"});
  struct row {
    int32_t head;
    cell value;
    std::optional<int32_t> part, dup;
    bool only;
    const char* result;
    int32_t answer_head;
  };
  // Change overwrites as many elements as the value holds and answers the position after them.
  // /part 3 replaces three elements with two, and /part 1 replaces one with two, growing the
  // block. At head 4 the block grows past its tail, and head 9 is clamped to the tail. /dup 3
  // writes z over three elements, /part 0 with /dup 2 only inserts, and a value at its tail
  // changes nothing.
  for (const row& r : {row{0, ab, {}, {}, false, "a b 3 4 5", 2}, row{1, ab, 3, {}, false, "1 a b 5", 3},
                       row{0, ab, 1, {}, false, "a b 2 3 4 5", 2}, row{4, ab, {}, {}, false, "1 2 3 4 a b", 6},
                       row{9, ab, {}, {}, false, "1 2 3 4 5 a b", 7}, row{0, ab, {}, {}, true, "[a b] 2 3 4 5", 1},
                       row{1, global_word("z"), {}, 3, false, "1 z z z 5", 4},
                       row{0, ab, 0, 2, false, "a b a b 1 2 3 4 5", 4},
                       row{0, with_head(ab, 5), {}, {}, false, "1 2 3 4 5", 0}}) {
    cell numbers = integers(1, 5);
    cell arguments[4] = {with_head(numbers, r.head), r.value};
    int32_t positions[3] = {-1, r.only ? 0 : -1, -1};
    int n = 2;
    if (r.part) positions[0] = n, arguments[n++] = int_value(*r.part);
    if (r.dup) positions[2] = n, arguments[n++] = int_value(*r.dup);
    stack::arguments() = stack::top() = stack::bottom();
    for (int i = 0; i < n; ++i) stack::push_copy(arguments[i]);
    actions::entry::change(positions);
    EXPECT_EQ(series::head_of(*stack::arguments()), r.answer_head) << r.result;
    EXPECT_EQ(elements(numbers), r.result);
  }
  cell numbers = integers(1, 3);
  // Changing from head 1 with the block itself writes its original three elements.
  call_entry(actions::entry::change, {with_head(numbers, 1), numbers});
  EXPECT_EQ(elements(numbers), "1 1 2 3");
}

TEST_F(Blocks, DeepCopiesAndCycles) {
  cell inner = words_of({"x"});
  cell outer = block_of({inner, testing::latin1_text("s"), block_of({inner})});
  // Slot 1 sets /deep: nested blocks and the string get new buffers at every depth.
  cell deep = call_entry(actions::entry::copy, {outer}, {-1, 0});
  EXPECT_EQ(elements(deep), "[x] \"s\" [[x]]");
  series_buffer* copied = series::buffer(deep);
  EXPECT_NE(copied->cells()[1].payload2, series::buffer(outer)->cells()[1].payload2);  // text too
  EXPECT_NE(copied->cells()[0].payload2, inner.payload2);
  EXPECT_NE(series::buffer(copied->cells()[2])->cells()[0].payload2, inner.payload2);

  // With /types only values of those types are copied, at every depth.
  cell typed = call_entry(actions::entry::copy, {outer, testing::datatype_cell(TYPE_BLOCK)}, {-1, -1, 1});
  EXPECT_NE(series::buffer(typed)->cells()[0].payload2, inner.payload2);
  EXPECT_NE(series::buffer(series::buffer(typed)->cells()[2])->cells()[0].payload2, inner.payload2);
  // With string! given, nested blocks stay shared while the string is still copied.
  cell untouched = call_entry(actions::entry::copy, {outer, testing::datatype_cell(TYPE_STRING)}, {-1, -1, 1});
  EXPECT_EQ(series::buffer(untouched)->cells()[0].payload2, inner.payload2);
  EXPECT_NE(series::buffer(untouched)->cells()[1].payload2, series::buffer(outer)->cells()[1].payload2);

  // b: copy [1] append/only b b
  cell b = call_entry(actions::entry::copy, {block_of({int_value(1)})});
  call_entry(actions::entry::append, {b, b}, {-1, 0});
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::copy, {b}, {-1, 0}); }), error_id::internal_no_cycle);
  EXPECT_EQ(cycles::depth(), 0u);
  EXPECT_EQ(molded(b), "[1 [...]]");
  EXPECT_EQ(fired_by([&] { block::clone(b, true, false); }), error_id::internal_no_cycle);
  EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(Blocks, CloneKeepsNestedHeadersAndOnlyTheTypeByteOfTheSource) {
  cell nested = testing::with_new_line(with_head(words_of({"p", "q"}), 1));
  cell paren = block_of({global_word("r")}, TYPE_PAREN);
  cell source = testing::with_new_line(with_head(block_of({global_word("a"), nested, paren}), 1));
  // A shallow clone copies the elements from the source's head into a plain block, whose header
  // keeps only the type and whose head is 0; nested cells share their buffers.
  cell shallow = *block::clone(source, false, false);
  EXPECT_EQ(shallow.header, uint32_t{TYPE_BLOCK});
  EXPECT_EQ(series::head_of(shallow), 0);
  EXPECT_EQ(series::buffer(shallow)->cells()[0].payload2, nested.payload2);

  // A deep clone copies the nested block but keeps its new-line flag and its elements from the
  // head; the third argument decides whether parens are copied too.
  cell deep = *block::clone(source, true, false);
  cell inner = series::buffer(deep)->cells()[0];
  EXPECT_NE(inner.payload2, nested.payload2);
  EXPECT_TRUE(inner.header & cell_flag::new_line);
  EXPECT_EQ(elements(inner), "q");
  EXPECT_EQ(series::buffer(deep)->cells()[1].payload2, paren.payload2);  // parens only with paths
  cell with_parens = *block::clone(source, true, true);
  EXPECT_NE(series::buffer(with_parens)->cells()[1].payload2, paren.payload2);
}

TEST_F(Blocks, TakeSwapTrim) {
  cell inner = words_of({"x"});
  cell holder = block_of({inner});
  // Slot 1 sets /deep, so the taken block is a copy, not inner.
  cell taken = call_entry(actions::entry::take, {holder}, {-1, 0});
  EXPECT_EQ(taken.type(), TYPE_BLOCK);
  EXPECT_NE(taken.payload2, inner.payload2);  // /deep
  EXPECT_EQ(elements(taken), "x");

  cell ab = words_of({"a", "b"}), cd = words_of({"c", "d"});
  // Swap exchanges the elements at the two heads, b and c.
  call_entry(actions::entry::swap, {with_head(ab, 1), cd});
  EXPECT_EQ(elements(ab), "a c");
  EXPECT_EQ(elements(cd), "b d");
  call_entry(actions::entry::swap, {with_head(ab, 2), cd});  // at the tail: nothing
  EXPECT_EQ(elements(ab), "a c");
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::swap, {ab, none::value}); }), error_id::script_invalid_arg);

  // trim reduce [1 none 2]
  cell mixed = block_of({int_value(1), none::value, int_value(2), none::value, none::value});
  // Trim removes every none.
  call_entry(actions::entry::trim, {mixed});
  EXPECT_EQ(elements(mixed), "1 2");
  cell from_second = block_of({none::value, none::value, int_value(3), none::value});
  // Trimming works from the head, so the none before it stays.
  call_entry(actions::entry::trim, {with_head(from_second, 1)});
  EXPECT_EQ(elements(from_second), "none 3");
}

void load_as_words(const cell& text, cell& result) {
  block::make_at(result, 1);
  block::append_cell(result, testing::global_word(testing::text_of(text).c_str()));
}

TEST_F(Blocks, MakeAndTo) {
  cell block_type = testing::datatype_cell(TYPE_BLOCK);
  cell paren_type = testing::datatype_cell(TYPE_PAREN);
  cell ab = words_of({"a", "b"});

  // Making from a block copies it.
  cell* sized = actions::make(&block_type, &ab);
  EXPECT_NE(sized->payload2, ab.payload2);
  EXPECT_EQ(elements(*sized), "a b");
  cell ten = int_value(10);
  // An integer is a capacity: the block is empty with room for at least ten cells.
  cell* empty = actions::make(&block_type, &ten);
  EXPECT_EQ(empty->type(), TYPE_BLOCK);
  EXPECT_EQ(series::count_of(*empty), 0);
  EXPECT_GE(series::buffer(*empty)->size, 10 * sizeof(cell));
  EXPECT_EQ(block::make(&paren_type, &ab, TYPE_PAREN)->type(), TYPE_PAREN);  // paren! inherits these
  cell huge = scalar::float_cell(1e12);
  // A size of 1e12 is out of range.
  EXPECT_EQ(fired_by([&] { actions::make(&block_type, &huge); }), error_id::script_out_of_range);
  cell word = global_word("w");
  EXPECT_EQ(fired_by([&] { actions::make(&block_type, &word); }), error_id::script_bad_make_arg);

  // to wraps a word in a one-element block and copies a block; a typeset becomes its datatypes.
  EXPECT_EQ(elements(*actions::to(&block_type, &word)), "w");
  EXPECT_EQ(block::to(&paren_type, &word, TYPE_PAREN)->type(), TYPE_PAREN);
  cell copied = *actions::to(&block_type, &ab);
  EXPECT_NE(copied.payload2, ab.payload2);
  cell set = typeset::empty();
  typeset::add_bit(set, TYPE_INTEGER);
  typeset::add_bit(set, TYPE_BLOCK);
  EXPECT_EQ(elements(*actions::to(&block_type, &set)), "block! integer!");
  cell text = testing::latin1_text("hello");
  block::set_text_loader(nullptr);  // as before the lexer installs its loader
  // Text needs a loader, so without one the call fires internal_not_done.
  EXPECT_EQ(fired_by([&] { actions::to(&block_type, &text); }), error_id::internal_not_done);
  block::set_text_loader(&load_as_words);
  EXPECT_EQ(elements(*actions::to(&block_type, &text)), "hello");
  // The lexer's loader is put back for later tests.
  block::set_text_loader(lexer::load_block);
}

TEST_F(Blocks, WalkingAndBuilding) {
  cell abc = words_of({"a", "b", "c"});
  cell past = with_head(abc, 5);
  // Head 5 of a 3-element block: length_of answers -2, and the head pointer lies at the tail.
  EXPECT_EQ(block::length_of(past), -2);
  EXPECT_TRUE(block::at_tail_p(past));
  EXPECT_EQ(block::head_pointer(past), block::tail_pointer(abc));
  EXPECT_EQ(series::head_of(past), 3);
  // at_index counts from 0, so 2 is c.
  EXPECT_EQ(testing::spelling_of(*block::at_index(abc, 2)), "c");

  cell copy = call_entry(actions::entry::copy, {abc});
  block::insert_value(copy, global_word("x"), true, false);
  block::insert_value(copy, global_word("y"), false, true);
  // The two inserts leave y and x before a, with the head at 1.
  EXPECT_EQ(series::head_of(copy), 1);
  EXPECT_EQ(elements(with_head(copy, 0)), "y x a b c");
  // The block is cut to its first two elements.
  block::set_tail_at(copy, 2);
  EXPECT_EQ(elements(with_head(copy, 0)), "y x");
  cell cleared = with_head(copy, 1);
  // Clearing from head 1 drops everything after y.
  block::clear_from_head(cleared);
  EXPECT_EQ(elements(with_head(copy, 0)), "y");

  // A new block goes on the stack top, with room for a cell even when asked for 0.
  cell* pushed = block::push_only(0);
  EXPECT_EQ(pushed + 1, stack::top());
  EXPECT_GE(series::buffer(*pushed)->size, sizeof(cell));
}

TEST_F(Blocks, LookingUpAWord) {
  cell words = block_of({global_word("x"), testing::global_word("Key"), int_value(7), global_word("key"), int_value(8)});
  // find_word answers the value after the matching word: ignoring case it meets Key first (7),
  // with case only key (8).
  EXPECT_EQ(scalar::integer_value(*block::find_word(words, global_word("key"), false)), 7);
  EXPECT_EQ(scalar::integer_value(*block::find_word(words, global_word("key"), true)), 8);
  cell ends_with_match = block_of({int_value(1), global_word("x")});
  // A matching word with nothing after it answers none.
  EXPECT_EQ(block::find_word(ends_with_match, global_word("x"), false)->type(), TYPE_NONE);
}

// A hash! over a block of integers, its table made as the hash datatype makes it.
cell hash_of(cell block) {
  // The cell is a copy, so the block passed in keeps its type while the hash! shares its buffer;
  // the table is sized to the element count.
  set_type(block, TYPE_HASH);
  block.payload3 = hashtable::create(series::buffer(block)->count(), block.payload2, hashtable::hash_kind);
  return block;
}

// Every value of the block is found through the table at its first position, and `absent` is
// not found.
void expect_indexed(const cell& hash, int32_t absent) {
  series_buffer* b = series::buffer(hash);
  // Each element's first occurrence is found by comparing payloads, and the table must point
  // there.
  for (uint32_t p = 0; p < b->count(); ++p) {
    cell key = b->cells()[p];
    uint32_t first = 0;
    while (series::buffer(hash)->cells()[first].payload2 != key.payload2) ++first;
    const cell* found = hashtable::find(hash.payload3, key, 0, 1, actions::op::equal);
    ASSERT_NE(found, nullptr) << scalar::integer_value(key);
    EXPECT_EQ(found - series::buffer(hash)->cells(), static_cast<ptrdiff_t>(first)) << scalar::integer_value(key);
  }
  // absent must not be found.
  EXPECT_EQ(hashtable::find(hash.payload3, int_value(absent), 0, 1, actions::op::equal), nullptr);
}

TEST_F(Blocks, HashTableFollowsTheInheritedActions) {
  // A table is kept alive through a hash! cell that the collector reads precisely.
  cell hash = hash_of(integers(1, 6)), taken{}, other{};
  // The roots keep the three hash! cells, and so their tables, reachable by the collector.
  collector::scoped_root keep_hash(&hash), keep_taken(&taken), keep_other(&other);
  cell value = int_value(20);
  cell series = with_head(hash, 2);
  // Each step changes the block through one more action and then checks that the table still finds
  // every element; the comments give the contents.
  block::insert(&series, &value, {});
  expect_indexed(hash, 99);  // [1 2 20 3 4 5 6]
  cell at_two = with_head(hash, 1);
  series::remove(&at_two, nullptr, nullptr);
  expect_indexed(hash, 2);  // [1 20 3 4 5 6]
  cell tail_part = int_value(2);
  cell taker = hash;
  // take /last /part 2 answers a hash! of 5 6 with its own table.
  taken = *block::take(&taker, &tail_part, {.last = true});
  EXPECT_EQ(taken.type(), TYPE_HASH);
  expect_indexed(taken, 1);
  expect_indexed(hash, 6);  // [1 20 3 4]
  cell poked = int_value(30);
  // Writes 30 over the third element.
  series::poke(&hash, 3, &poked, nullptr);
  expect_indexed(hash, 3);  // [1 20 30 4]
  cell whole = hash;
  series::reverse(&whole, nullptr, nullptr);
  expect_indexed(hash, 3);  // [4 30 20 1]
  other = hash_of(integers(7, 8));
  // Swap exchanges the first elements of the two hashes, 4 and 7, and both tables follow.
  block::swap(&whole, &other);
  expect_indexed(hash, 4);  // [7 30 20 1]
  expect_indexed(other, 7);
  cell replacement = integers(40, 41);
  cell changer = with_head(hash, 1);
  // Replaces one element at head 1 with both 40 and 41.
  block::change(&changer, &replacement, 1, false, 1);
  expect_indexed(hash, 30);  // [7 40 41 20 1]
  cell key = int_value(50), new_value = int_value(51);
  // An absent key is appended with its value.
  block::put(&hash, &key, &new_value, false);
  expect_indexed(hash, 52);
  cell mover = with_head(hash, 0);
  cell destination = with_head(hash, 4);
  // Moves 7 from head 0 to position 4.
  series::move(&mover, &destination, nullptr);
  expect_indexed(hash, 99);  // [40 41 20 7 1 50 51]
  cell as_block = hash;
  // A block view of the shared buffer, used to read the contents.
  set_type(as_block, TYPE_BLOCK);
  EXPECT_EQ(elements(as_block), "40 41 20 7 1 50 51");
  cell clearer = with_head(hash, 3);
  // Clearing from head 3 leaves 40 41 20.
  series::clear(&clearer);
  expect_indexed(hash, 7);

  cell found = hash, wanted = int_value(20);
  // Find through the table answers the series at the position of 20.
  EXPECT_EQ(series::head_of(*block::find(&found, &wanted, {})), 2);
}

}  // namespace
}  // namespace tav
