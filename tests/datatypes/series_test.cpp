// series!: navigation, pick and poke on cells, text and bytes, clear, remove, reverse, take,
// copy, random, move, and the reports to a series' owner.
#include <algorithm>
#include <vector>

#include "block_fixture.hpp"
#include "runtime/unicode.hpp"

namespace tav {
namespace {

using testing::block_of;
using testing::call_entry;
using testing::elements;
using testing::fired_by;
using testing::global_word;
using testing::int_value;
using testing::integers;
using testing::latin1_text;
using testing::text_of;
using testing::with_head;
using testing::words_of;
using Series = testing::block_values;

// Runs a navigation action with the offset as its second argument only when one is given, and
// answers the head index of the series the action returns.
int32_t head_after(actions::stack_entry entry, const cell& series, std::optional<int32_t> offset = {}) {
  cell result = offset ? call_entry(entry, {series, int_value(*offset)}) : call_entry(entry, {series});
  return series::head_of(result);
}

TEST_F(Series, Navigation) {
  cell abc = words_of({"a", "b", "c"});
  struct row {
    actions::stack_entry entry;
    int32_t from;
    std::optional<int32_t> offset;
    int32_t head;
  };
  // Each row is action, starting head, optional offset and expected head over three words. at is
  // one-based: from 1, offsets 1 and 0 both leave the head at 1, 2 moves to 2, and -1 steps back
  // to 0. skip moves by the plain offset. Both clamp to 0..3. next stops at the tail, yet a head
  // already past it at 5 stays 5, and back from 5 lands on 4.
  const row rows[] = {
      {actions::entry::at, 1, 0, 1},      {actions::entry::at, 1, 1, 1},    {actions::entry::at, 1, -1, 0},
      {actions::entry::at, 1, 2, 2},      {actions::entry::at, 0, 10, 3},   {actions::entry::at, 2, -10, 0},
      {actions::entry::skip, 0, 10, 3},   {actions::entry::skip, 2, -1, 1}, {actions::entry::skip, 1, -5, 0},
      {actions::entry::next, 2, {}, 3},   {actions::entry::next, 3, {}, 3}, {actions::entry::next, 5, {}, 5},
      {actions::entry::back, 0, {}, 0},   {actions::entry::back, 2, {}, 1}, {actions::entry::back, 5, {}, 4},
      {actions::entry::head, 2, {}, 0},   {actions::entry::tail, 0, {}, 3},
  };
  for (const row& r : rows) EXPECT_EQ(head_after(r.entry, with_head(abc, r.from), r.offset), r.head) << r.from;

  // index? is one-based, so at 0 reads 1. skip 10 clamps onto the tail at 3, which reads 4.
  cell at_zero = call_entry(actions::entry::at, {abc, int_value(0)});
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::index_p, {at_zero})), 1);
  cell skipped = call_entry(actions::entry::skip, {abc, int_value(10)});
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::index_p, {skipped})), 4);
  EXPECT_TRUE(logic::get(call_entry(actions::entry::head_p, {abc})));
  EXPECT_FALSE(logic::get(call_entry(actions::entry::tail_p, {with_head(abc, 2)})));
  // A head past the tail, 7 here, counts as at the tail.
  EXPECT_TRUE(logic::get(call_entry(actions::entry::tail_p, {with_head(abc, 7)})));
  // none as an offset is refused rather than read as zero.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::at, {abc, none::value}); }), error_id::script_invalid_arg);
}

TEST_F(Series, LengthPullsAnIndexPastTheTailBack) {
  cell abc = words_of({"a", "b", "c"});
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::length_p, {with_head(abc, 1)})), 2);
  // get_length pulls a head past the tail back onto the cell itself, so after the call its head
  // reads 3 and the length from it is 0. With the flag set the same cell answers 3.
  cell past = with_head(abc, 9);
  EXPECT_EQ(series::get_length(past, false), 0);
  EXPECT_EQ(series::head_of(past), 3);
  EXPECT_EQ(series::get_length(past, true), 3);
  // A negative head measures as the whole three.
  cell negative = with_head(abc, -2);
  EXPECT_EQ(series::get_length(negative, false), 3);

  // move_by answers true both when it moves and when it stops at the tail, so its answer cannot
  // tell the two apart.
  cell two = with_head(abc, 2);
  EXPECT_TRUE(series::move_by(two, 1));  // moves onto the tail
  EXPECT_EQ(series::head_of(two), 3);
  EXPECT_TRUE(series::move_by(two, 1));  // would pass it: stays
  EXPECT_EQ(series::head_of(two), 3);
}

TEST_F(Series, PickAndPokeCells) {
  cell ab = words_of({"a", "b"});
  // pick is one-based from the head. 0 and any index past the end answer none rather than raising.
  // From head 1, -1 reaches the element before the head, and -2 falls before the start.
  auto picked = [&](const cell& series, int32_t index) {
    return call_entry(actions::entry::pick, {series, int_value(index)});
  };
  EXPECT_EQ(picked(ab, 0).type(), TYPE_NONE);
  EXPECT_EQ(testing::spelling_of(picked(ab, 2)), "b");
  EXPECT_EQ(picked(ab, 3).type(), TYPE_NONE);
  EXPECT_EQ(testing::spelling_of(picked(with_head(ab, 1), -1)), "a");
  EXPECT_EQ(picked(with_head(ab, 1), -2).type(), TYPE_NONE);

  cell x = global_word("x");
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::poke, {ab, int_value(0), x}); }),
            error_id::script_out_of_range);
  // The error carries the offending index, 0, as its first argument.
  EXPECT_EQ(last_fired().args[0].payload2, 0u);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::poke, {ab, int_value(3), x}); }),
            error_id::script_out_of_range);
  // A successful poke answers the stored value and changes the block in place.
  cell answer = call_entry(actions::entry::poke, {ab, int_value(2), x});
  EXPECT_EQ(testing::spelling_of(answer), "x");
  EXPECT_EQ(elements(ab), "a x");
}

// Text and bytes go straight to the series handlers, which their types inherit.
cell* pick(cell& series, int32_t index) { return series::pick(&series, index, nullptr); }
// The value is copied into a local so the handler gets a pointer to it.
void poke(cell& series, int32_t index, cell value) { series::poke(&series, index, &value, nullptr); }

TEST_F(Series, PickAndPokeText) {
  cell text = latin1_text("abc");
  cell c = *pick(text, 2);
  EXPECT_EQ(c.type(), TYPE_CHAR);
  EXPECT_EQ(c.payload2, uint32_t{'b'});

  cell e_acute{TYPE_CHAR, 0, 233, 0};
  // Code 233 still fits one byte, so the text keeps its unit.
  poke(text, 1, e_acute);
  EXPECT_EQ(series::buffer(text)->unit(), 1u);  // 233 still fits one byte
  cell omega{TYPE_CHAR, 0, 0x3A9, 0};
  // 0x3A9 does not fit one byte, so the whole text moves to two-byte units. text_of then answers
  // UTF-8.
  poke(text, 3, omega);
  EXPECT_EQ(series::buffer(text)->unit(), 2u);
  EXPECT_EQ(text_of(text), "\xC3\xA9" "b" "\xCE\xA9");
  // An integer is not a character, so poking one into text is refused.
  EXPECT_EQ(fired_by([&] { poke(text, 1, int_value(65)); }),
            error_id::script_invalid_arg);
}

TEST_F(Series, PickAndPokeBytes) {
  node_id node = alloc_bytes(4);
  std::memcpy(buffer_of(node)->data(), "\x01\xFF", 2);
  // The buffer has room for four bytes but its tail is 2, so the binary holds just 01 FF.
  buffer_of(node)->tail = 2;
  cell bytes{TYPE_BINARY, 0, node, 0};
  EXPECT_EQ(scalar::integer_value(*pick(bytes, 2)), 255);
  poke(bytes, 1, int_value(7));
  EXPECT_EQ(buffer_of(node)->data()[0], 7);
  // A byte value must lie in 0..255, so 256 is out of range while a non-integer is an invalid
  // argument.
  EXPECT_EQ(fired_by([&] { poke(bytes, 1, int_value(256)); }), error_id::script_out_of_range);
  EXPECT_EQ(fired_by([&] { poke(bytes, 1, none::value); }), error_id::script_invalid_arg);
}

TEST_F(Series, ClearAndRemove) {
  cell abcd = words_of({"a", "b", "c", "d"});
  // clear cuts from the head to the tail, which drops only d here.
  call_entry(actions::entry::clear, {with_head(abcd, 3)});
  EXPECT_EQ(elements(abcd), "a b c");
  call_entry(actions::entry::clear, {with_head(abcd, 5)});  // past the tail: nothing
  EXPECT_EQ(elements(abcd), "a b c");

  struct row {
    int32_t head;
    std::optional<int32_t> part;
    const char* left;
  };
  // Each row is head, optional part and what is left of 1..5. Without a part one element goes. A
  // part of 2 from head 1 drops 2 and 3. Part 9 clamps to the tail. Parts 0 and -1 remove nothing,
  // and neither does a head on the tail.
  for (const row& r : {row{0, {}, "2 3 4 5"}, row{1, 2, "1 4 5"}, row{3, 9, "1 2 3"}, row{1, 0, "1 2 3 4 5"},
                       row{1, -1, "1 2 3 4 5"}, row{5, {}, "1 2 3 4 5"}}) {
    cell numbers = integers(1, 5);
    if (r.part)
      call_entry(actions::entry::remove, {with_head(numbers, r.head), int_value(*r.part)}, {1});
    else
      call_entry(actions::entry::remove, {with_head(numbers, r.head)});
    EXPECT_EQ(elements(numbers), r.left) << r.head;
  }

  cell numbers = integers(1, 5);
  // A part given as a position in the same series removes up to it, from index 1 to 3.
  call_entry(actions::entry::remove, {with_head(numbers, 1), with_head(numbers, 3)}, {1});
  EXPECT_EQ(elements(numbers), "1 4 5");
  // A position in another series is refused.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::remove, {numbers, words_of({"a"})}, {1}); }),
            error_id::script_invalid_refine_arg);
}

TEST_F(Series, RemoveKeyTakesTheValueAlong) {
  cell pairs = block_of({global_word("a"), int_value(1), global_word("b"), int_value(2), global_word("c")});
  // The refinement list leaves the first slot unused and puts the second at argument 1. Here that
  // removes the key b together with the value after it, and answers the series positioned where
  // the key was, at 2.
  cell at_key = call_entry(actions::entry::remove, {pairs, global_word("b")}, {-1, 1});
  EXPECT_EQ(elements(pairs), "a 1 c");
  EXPECT_EQ(series::head_of(at_key), 2);
  // An absent key changes nothing.
  call_entry(actions::entry::remove, {pairs, global_word("z")}, {-1, 1});
  EXPECT_EQ(elements(pairs), "a 1 c");
}

TEST_F(Series, Reverse) {
  struct row {
    int32_t head;
    std::optional<int32_t> part, skip;
    const char* result;
  };
  // skip reverses records of that size: skip 2 gives 5 6 3 4 1 2. A skip of 6 is one record, so
  // nothing moves. Part 4 with skip 2 reverses just the first two records.
  for (const row& r : {row{0, {}, {}, "6 5 4 3 2 1"}, row{0, {}, 2, "5 6 3 4 1 2"}, row{2, 2, {}, "1 2 4 3 5 6"},
                       row{0, {}, 6, "1 2 3 4 5 6"}, row{0, 4, 2, "3 4 1 2 5 6"}, row{0, {}, 3, "4 5 6 1 2 3"}}) {
    cell numbers = integers(1, 6);
    cell series = with_head(numbers, r.head);
    // The refinement list depends on which refinements are present: part and skip at arguments 1
    // and 2, skip alone in the second slot, or part alone in the first.
    if (r.part && r.skip)
      call_entry(actions::entry::reverse, {series, int_value(*r.part), int_value(*r.skip)}, {1, 2});
    else if (r.skip)
      call_entry(actions::entry::reverse, {series, int_value(*r.skip)}, {-1, 1});
    else if (r.part)
      call_entry(actions::entry::reverse, {series, int_value(*r.part)}, {1});
    else
      call_entry(actions::entry::reverse, {series});
    EXPECT_EQ(elements(numbers), r.result);
  }
  cell numbers = integers(1, 6);
  auto reverse_skip = [&](const cell& skip) {
    return fired_by([&] { call_entry(actions::entry::reverse, {numbers, skip}, {-1, 1}); });
  };
  // 4 does not divide 6 and is refused, 0 is out of range and none is invalid. None of these
  // touches the numbers.
  EXPECT_EQ(reverse_skip(int_value(4)), error_id::script_invalid_refine_arg);
  EXPECT_EQ(reverse_skip(int_value(0)), error_id::script_out_of_range);
  EXPECT_EQ(reverse_skip(none::value), error_id::script_invalid_refine_arg);
  EXPECT_EQ(elements(numbers), "1 2 3 4 5 6");
}

TEST_F(Series, TakeOne) {
  cell five = block_of({int_value(5)});
  // Without a part, take answers the element itself rather than a block. On an empty block it
  // answers none.
  cell taken = call_entry(actions::entry::take, {five});
  EXPECT_EQ(taken.type(), TYPE_INTEGER);
  EXPECT_EQ(scalar::integer_value(taken), 5);
  EXPECT_EQ(series::count_of(five), 0);
  EXPECT_EQ(call_entry(actions::entry::take, {five}).type(), TYPE_NONE);
  cell numbers = integers(1, 3);
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::take, {numbers}, {-1, -1, 0})), 3);  // /last
  EXPECT_EQ(elements(numbers), "1 2");
}

TEST_F(Series, TakeParts) {
  struct row {
    int32_t head;
    int32_t part;
    bool last;
    const char *taken, *left;
  };
  // Each row is head, part, last flag, what is taken and what is left. A negative part takes
  // backwards from the head: from 2, -1 takes 2, and -5 clamps to 1 2. Part 0 and backwards from
  // the start take nothing. The answer is still an empty block at head 0.
  const row rows[] = {
      {0, 2, false, "1 2", "3 4 5"},   {1, 9, false, "2 3 4 5", "1"}, {0, 2, true, "4 5", "1 2 3"},
      {2, -1, false, "2", "1 3 4 5"},  {2, -5, false, "1 2", "3 4 5"}, {0, -1, false, "", "1 2 3 4 5"},
      {3, -1, true, "", "1 2 3 4 5"},  {2, 0, false, "", "1 2 3 4 5"},
  };
  for (const row& r : rows) {
    cell numbers = integers(1, 5);
    cell taken = call_entry(actions::entry::take, {with_head(numbers, r.head), int_value(r.part)}, {1, -1, r.last ? 0 : -1});
    EXPECT_EQ(taken.type(), TYPE_BLOCK) << r.part;
    EXPECT_EQ(series::head_of(taken), 0);
    EXPECT_EQ(elements(taken), r.taken) << r.head << " " << r.part;
    EXPECT_EQ(elements(numbers), r.left) << r.head << " " << r.part;
  }
  cell numbers = integers(1, 5);
  cell to_three = with_head(numbers, 3);
  // A position as the part takes up to it, from index 1 to 3.
  EXPECT_EQ(elements(call_entry(actions::entry::take, {with_head(numbers, 1), to_three}, {1})), "2 3");
  cell from_second = with_head(numbers, 1);  // [1 4 5] now
  // With last and a position at 1, the elements from that position to the end are taken.
  EXPECT_EQ(elements(call_entry(actions::entry::take, {numbers, from_second}, {1, -1, 0})), "4 5");
  EXPECT_EQ(elements(numbers), "1");
}

TEST_F(Series, CopyParts) {
  cell numbers = integers(1, 5);
  auto copied = [&](const cell& series, std::optional<cell> part) {
    cell result = part ? call_entry(actions::entry::copy, {series, *part}, {1}) : call_entry(actions::entry::copy, {series});
    // Every copy is a new buffer, whatever the part.
    EXPECT_NE(result.payload2, numbers.payload2);
    return elements(result);
  };
  EXPECT_EQ(copied(with_head(numbers, 1), {}), "2 3 4 5");
  EXPECT_EQ(copied(numbers, int_value(2)), "1 2");
  // A negative part copies backwards from the head: from 3, -2 gives 2 3. From 1, -4 clamps to the
  // start.
  EXPECT_EQ(copied(with_head(numbers, 3), int_value(-2)), "2 3");
  EXPECT_EQ(copied(with_head(numbers, 1), int_value(-4)), "1");
  EXPECT_EQ(copied(numbers, int_value(9)), "1 2 3 4 5");
  EXPECT_EQ(copied(with_head(numbers, 7), {}), "");
  EXPECT_EQ(copied(with_head(numbers, 1), with_head(numbers, 3)), "2 3");
  // Pair 2x4 copies 2 3. Pair 3x1, whose second number is lower, copies nothing.
  EXPECT_EQ(copied(numbers, cell{TYPE_PAIR, 0, 2, 4}), "2 3");
  EXPECT_EQ(copied(numbers, cell{TYPE_PAIR, 0, 3, 1}), "");

  cell flagged = testing::with_new_line(numbers);
  // The copy keeps the new-line flag of the cell it came from.
  EXPECT_TRUE(call_entry(actions::entry::copy, {flagged}).header & cell_flag::new_line);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::copy, {numbers, none::value}, {1}); }),
            error_id::script_invalid_refine_arg);
}

// Reads every cell in the buffer from index 0 to its count, whatever the head.
std::vector<int32_t> values_of(const cell& block) {
  std::vector<int32_t> result;
  for (uint32_t i = 0; i < series::buffer(block)->count(); ++i)
    result.push_back(scalar::integer_value(series::buffer(block)->cells()[i]));
  return result;
}

TEST_F(Series, RandomShufflesAPermutationRepeatablyFromASeed) {
  cell seed = latin1_text("seed");
  auto shuffled = [&] {
    cell seeding = seed;
    // Seeding with a text answers unset, so each shuffle after the same seed starts from the same
    // state.
    series::random(&seeding, {.seed = true});
    EXPECT_EQ(seeding.type(), TYPE_UNSET);
    cell numbers = integers(1, 50);
    call_entry(actions::entry::random, {numbers});
    return values_of(numbers);
  };
  std::vector<int32_t> first = shuffled(), second = shuffled();
  EXPECT_EQ(first, second);
  std::vector<int32_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  // Sorting the shuffle gives back 1..50, so the shuffle is a permutation. For this seed it is not
  // the identity.
  EXPECT_EQ(sorted, values_of(integers(1, 50)));
  EXPECT_NE(first, sorted);

  cell numbers = integers(1, 3);
  for (int i = 0; i < 20; ++i) {
    // With the third slot set, random picks one element from the head on, never the 1 before it.
    int32_t one = scalar::integer_value(call_entry(actions::entry::random, {with_head(numbers, 1)}, {-1, -1, 0}));
    EXPECT_TRUE(one == 2 || one == 3);
  }
  EXPECT_EQ(call_entry(actions::entry::random, {with_head(numbers, 3)}, {-1, -1, 0}).type(), TYPE_NONE);
}

TEST_F(Series, MoveWithinOneSeries) {
  struct row {
    int32_t from, to, count;
    const char* result;
    bool answers_origin;
  };
  // Each row moves count elements from one head to before another in the same series. 0 to 3 with
  // count 1 gives 2 3 1 4 5. A target inside the moved span, 2 within 1..3, changes nothing, and
  // the answer then sits at the origin. Otherwise it sits at the target index.
  for (const row& r : {row{0, 3, 1, "2 3 1 4 5", false}, row{0, 5, 2, "3 4 5 1 2", false},
                       row{3, 0, 2, "4 5 1 2 3", false}, row{1, 2, 3, "1 2 3 4 5", true},
                       row{2, 2, 1, "1 2 3 4 5", false}}) {
    cell numbers = integers(1, 5);
    cell answer = call_entry(actions::entry::move, {with_head(numbers, r.from), with_head(numbers, r.to),
                                                    int_value(r.count)}, {2});
    EXPECT_EQ(elements(numbers), r.result) << r.from << " " << r.to;
    EXPECT_EQ(series::head_of(answer), r.answers_origin ? r.from : r.to);
  }
}

TEST_F(Series, MoveAcrossSeries) {
  cell origin = words_of({"a", "b", "c"});
  cell target = words_of({"x", "y"});
  // The two words leave the origin and land at the target's head 1.
  call_entry(actions::entry::move, {origin, with_head(target, 1), int_value(2)}, {2});
  EXPECT_EQ(elements(origin), "c");
  EXPECT_EQ(elements(target), "x a b y");

  cell wide = latin1_text("");
  text::append_char(wide, 0x3A9);
  cell narrow = latin1_text("ab");
  // Without a count one character moves. The Latin-1 target widens to hold 0x3A9 at its head.
  series::move(&wide, &narrow, nullptr);
  EXPECT_EQ(text_of(narrow), "\xCE\xA9" "ab");
  EXPECT_EQ(text_of(wide), "");

  cell z = latin1_text("z");
  // Cells cannot move into text.
  EXPECT_EQ(fired_by([&] { series::move(&origin, &z, nullptr); }),
            error_id::script_move_bad);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::move, {origin, none::value}); }),
            error_id::script_expect_arg);
  // Neither failed move touched the origin.
  EXPECT_EQ(elements(origin), "c");
}

}  // namespace
}  // namespace tav
