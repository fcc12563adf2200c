// Action dispatch: the entries table, the comparison core, refinement handling of the stack
// entries and path lookup errors.
#include "runtime/fire_helpers.hpp"
#include "value_fixture.hpp"

namespace tav {
namespace {

using testing::call_entry;
using testing::fired_by;
using Dispatch = testing::fresh_values;

// A series-like test type: payload 1 the head, payload 2 a block node of elements. It takes
// the id of vector!, whose cells the collector reads the same way; the fixture registers the
// real row again for the next test.
constexpr uint8_t probe = TYPE_VECTOR;

// Records what the probe entries last received; SetUp clears it before each test and the loops
// clear it before each row, so `calls` counts only the calls of one step.
struct seen_call {
  int calls = 0;
  int32_t part = 0, dup = 0;
  bool only = false, append = false;
  cell series{}, value{};
  const cell* part_cell = nullptr;
} seen;

// Serves both append and insert: it copies the series and value cells and each option, then gives
// the series back unchanged, so the tests read exactly what dispatch passed in.
cell* probe_insertion(cell* series, cell* value, insert_options options) {
  seen.calls++;
  seen.series = *series;
  seen.value = *value;
  seen.part = options.part;
  seen.only = options.only;
  seen.dup = options.dup;
  seen.append = options.append;
  return series;
}

// Change reaches the same recorder with `append` left at its default, so change calls also raise
// `calls` and record `part`.
cell* probe_change(cell* series, cell* value, int32_t part, bool only, int32_t dup) {
  return probe_insertion(series, value, {.part = part, .only = only, .dup = dup});
}

// Keeps the part pointer itself rather than its value, so a test can tell a null cell from a stack
// slot.
cell* probe_take(cell* series, cell* part, take_options) {
  seen.calls++;
  seen.part_cell = part;
  return series;
}

// Gives the value back unchanged, so a copy through the entry keeps the probe's type.
cell* probe_copy(cell* value, cell*, cell*, bool, cell*) { return value; }

// Orders by the last decimal digit of payload 1.
int32_t probe_compare(cell* a, cell* b, int32_t) {
  // Any other type answers not_comparable, which makes compare give false or fire an error instead
  // of ordering. For example, 12 against 23 compares 2 with 3 and answers -1.
  if (b->type() != probe) return actions::not_comparable;
  uint32_t x = a->payload1 % 10, y = b->payload1 % 10;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Indexes are 1-based and ignore the head in payload 1. Zero, a negative index or one past the
// count pushes none: pick 3 on two elements gives none.
cell* probe_pick(cell* series, int32_t index, cell*) {
  series_buffer* elements = buffer_of(series->payload2);
  if (index < 1 || static_cast<uint32_t>(index) > elements->count()) return none::push();
  return &elements->cells()[index - 1];
}

// Counts every element of the node, whatever the head index in payload 1 is.
int32_t probe_length(cell* series) { return static_cast<int32_t>(buffer_of(series->payload2)->count()); }

// Fills a registration buffer: word 0 holds the type id, word 1 holds zero, word 2 holds the name,
// and the entries follow the header. The row is registered under vector!'s id.
void register_probe() {
  datatype::actions_row row{.compare = &probe_compare,
                            .append = &probe_insertion,
                            .change = &probe_change,
                            .copy = &probe_copy,
                            .insert = &probe_insertion,
                            .length_p = &probe_length,
                            .pick = &probe_pick,
                            .take = &probe_take};
  datatype::registration_word buffer[datatype::registration_words];
  buffer[0] = probe;
  buffer[1] = 0;
  buffer[2] = reinterpret_cast<datatype::registration_word>("probe!");
  datatype::write_entries(row, buffer + datatype::registration_header);
  datatype::register_buffer(datatype::registration_words, buffer);
}

class Actions : public Dispatch {
 protected:
  // The base setup comes first so the fresh values exist before the probe row replaces vector!'s
  // row; `seen` is then cleared.
  void SetUp() override {
    Dispatch::SetUp();
    register_probe();
    seen = seen_call{};
  }
};

// A block! of `n` integers 1..n, at head index `head`.
cell numbers(uint32_t n, uint32_t head = 0) {
  // Reserves at least one cell, so numbers(0) still gets a node. The head goes in payload 1 and
  // the node in payload 2.
  node_id node = alloc_cells(n ? n : 1);
  for (uint32_t i = 1; i <= n; ++i) *alloc_tail(buffer_of(node)) = scalar::integer(static_cast<int32_t>(i));
  return cell{TYPE_BLOCK, head, node, 0};
}

// The probe shares the block's node, so it sees the same elements, with its head at 0.
cell probe_over(const cell& block) { return cell{probe, 0, block.payload2, 0}; }

// Slot 7 (set-path) has no entry, so the table holds null there.
TEST_F(Actions, EntriesFollowTheSlotOrder) {
  EXPECT_EQ(actions::action_entries[0], &actions::entry::make);
  EXPECT_EQ(actions::action_entries[7], nullptr);  // set-path
  EXPECT_EQ(actions::action_entries[8], &actions::entry::compare);
  EXPECT_EQ(actions::action_entries[61], &actions::entry::write);
  EXPECT_STREQ(describe_action(21).word, "and~");
  EXPECT_STREQ(describe_action(57).word, "open?");
}

TEST_F(Actions, CompareAnswersByOp) {
  cell one{probe, 1, 0, 0}, two{probe, 2, 0, 0}, other = none::value;
  struct row {
    cell* a;
    cell* b;
    int32_t op;
    bool expected;
  };
  using namespace actions::op;
  // `other` is none, so probe_compare answers not_comparable: equal, strict_equal, same, find and
  // both parse ops give false, and not_equal gives true.
  for (const row& r : {row{&one, &two, equal, false},          row{&one, &one, equal, true},
                       row{&one, &two, not_equal, true},       row{&one, &two, lesser, true},
                       row{&two, &two, lesser, false},         row{&two, &two, lesser_or_equal, true},
                       row{&two, &one, greater, true},         row{&one, &two, greater_or_equal, false},
                       row{&one, &one, same, true},            row{&one, &one, find, true},
                       row{&one, &other, equal, false},        row{&one, &other, not_equal, true},
                       row{&one, &other, strict_equal, false}, row{&one, &other, same, false},
                       row{&one, &other, parse_strict, false}, row{&one, &other, parse_equal, false},
                       row{&one, &other, find, false}}) {
    EXPECT_EQ(actions::compare(r.a, r.b, r.op), r.expected) << r.a->payload1 << " op " << r.op;
  }
  // Ordering ops on values that cannot be compared fire script_invalid_compare rather than answer
  // false.
  for (int32_t op : {lesser, lesser_or_equal, greater, greater_or_equal}) {
    EXPECT_EQ(fired_by([&] { actions::compare(&one, &other, op); }), error_id::script_invalid_compare);
  }
  // The refinement list passes `lesser` as the op, and the entry boxes the answer as a logic!.
  cell answer = call_entry(actions::entry::compare, {one, two}, {lesser});
  EXPECT_EQ(answer.type(), TYPE_LOGIC);
  EXPECT_TRUE(logic::get(answer));
}

// The keys end in 1, 2 and 3, so a probe with payload 2 matches 12 through the compare action, and
// 4 matches no key.
TEST_F(Actions, HashTablesCompareKeysThroughTheAction) {
  node_id block = alloc_cells(3);
  for (uint32_t n : {1u, 12u, 23u}) *alloc_tail(buffer_of(block)) = cell{probe, n, 0, 0};
  node_id table = hashtable::create(3, block, hashtable::hash_kind);
  cell* found = hashtable::find(table, cell{probe, 2, 0, 0});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->payload1, 12u);
  EXPECT_EQ(hashtable::find(table, cell{probe, 4, 0, 0}), nullptr);
}

TEST_F(Actions, IndexArgumentOfPickAndPoke) {
  struct row {
    cell index;
    int32_t expected;
  };
  // true maps to 1 and false to 2, a char maps to its code, and none maps to 0.
  for (const row& r : {row{scalar::integer(5), 5}, row{scalar::integer(-3), -3}, row{cell{TYPE_CHAR, 0, 65, 0}, 65},
                       row{logic::value_of(true), 1}, row{logic::value_of(false), 2}, row{none::value, 0}}) {
    EXPECT_EQ(actions::get_index_arg(r.index), r.expected);
  }
  // pick with true answers the first element, with false the second.
  cell series = probe_over(numbers(2));
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::pick, {series, logic::value_of(true)})), 1);
  EXPECT_EQ(scalar::integer_value(call_entry(actions::entry::pick, {series, logic::value_of(false)})), 2);
  EXPECT_EQ(call_entry(actions::entry::pick, {series, scalar::integer(3)}).type(), TYPE_NONE);
}

TEST_F(Actions, LengthEntryBoxesTheAnswer) {
  cell length = call_entry(actions::entry::length_p, {probe_over(numbers(3))});
  EXPECT_EQ(length.type(), TYPE_INTEGER);
  EXPECT_EQ(scalar::integer_value(length), 3);
}

TEST_F(Actions, InsertionPartIsMeasuredOnTheInsertedValue) {
  cell target = probe_over(numbers(1));
  cell source = numbers(5, 2);
  cell source_at_head = numbers(5, 0);
  cell source_past_tail = numbers(5, 9);
  cell same_at_4 = source;
  same_at_4.payload1 = 4;
  cell same_at_0 = source;
  same_at_0.payload1 = 0;
  struct row {
    const char* what;
    cell value;
    cell part;   // unset: no /part
    cell dup;    // unset: no /dup
    bool called;
    int32_t part_passed, dup_passed;
    uint32_t value_head;
  };
  const cell no = unset::value;
  // The source has head 2 over five elements. Worked rows: count -1 steps the head back to 1 with
  // part 1; -9 is cut back to the head, 0, with part 2. A series part at 4 gives 4 - 2 = 2. A zero
  // count, a zero dup, or -1 at the head reaches no call. Without part, -1 is passed, and dup
  // defaults to 1.
  for (const row& r : {
           row{"no part", source, no, no, true, -1, 1, 2},
           row{"count", source, scalar::integer(2), no, true, 2, 1, 2},
           row{"zero count", source, scalar::integer(0), no, false, 0, 0, 0},
           row{"negative count", source, scalar::integer(-1), no, true, 1, 1, 1},
           row{"negative count beyond head", source, scalar::integer(-9), no, true, 2, 1, 0},
           row{"negative count at head", source_at_head, scalar::integer(-1), no, false, 0, 0, 0},
           row{"series part", source, same_at_4, no, true, 2, 1, 2},
           row{"series part before", source, same_at_0, no, true, 2, 1, 0},
           row{"index past tail clamped", source_past_tail, scalar::integer(3), no, true, 3, 1, 5},
           row{"dup", source, no, scalar::integer(3), true, -1, 3, 2},
           row{"dup zero", source, no, scalar::integer(0), false, 0, 0, 0},
       }) {
    seen = seen_call{};
    // An unset cell marks an absent refinement in the row.
    bool with_part = r.part.type() != TYPE_UNSET, with_dup = r.dup.type() != TYPE_UNSET;
    std::initializer_list<cell> args3 = {target, r.value, with_part ? r.part : r.dup};
    std::initializer_list<cell> args4 = {target, r.value, r.part, r.dup};
    // Each refinement slot gives the position of its argument, and -1 marks it absent. With only
    // one refinement given, its argument sits at position 2.
    if (with_part && with_dup) {
      call_entry(actions::entry::append, args4, {2, -1, 3});
    } else {
      call_entry(actions::entry::append, args3, {with_part ? 2 : -1, -1, with_dup ? 2 : -1});
    }
    EXPECT_EQ(seen.calls, r.called ? 1 : 0) << r.what;
    if (!r.called) continue;
    EXPECT_EQ(seen.part, r.part_passed) << r.what;
    EXPECT_EQ(seen.dup, r.dup_passed) << r.what;
    EXPECT_EQ(seen.value.payload1, r.value_head) << r.what;
    EXPECT_TRUE(seen.append) << r.what;
  }

  // insert passes 0 for the append flag and brings the series' own index back to its tail.
  cell far = target;
  // The target has one element, so a head of 7 ends at 1 when insert calls in. The middle
  // refinement slot given as 0 turns `only` on.
  far.payload1 = 7;
  seen = seen_call{};
  call_entry(actions::entry::insert, {far, source}, {-1, 0, -1});
  EXPECT_FALSE(seen.append);
  EXPECT_TRUE(seen.only);
  EXPECT_EQ(seen.series.payload1, 1u);
}

TEST_F(Actions, InsertionPartErrors) {
  cell target = probe_over(numbers(1));
  // An integer value with an integer part fires script_invalid_part. A part taken from a different
  // block fires script_invalid_refine_arg with "part" as its argument. Neither case reaches the
  // probe.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::append, {target, scalar::integer(1), scalar::integer(1)}, {2}); }),
            error_id::script_invalid_part);
  cell other = numbers(3);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::append, {target, numbers(3), other}, {2}); }),
            error_id::script_invalid_refine_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "part");
  EXPECT_EQ(seen.calls, 0);
}

// The series has head 3 over five elements. A count of 1 passes part 1 at head 3; -2 moves the
// head to 1 and passes part 2; a range ending at 5 passes 5 - 3 = 2.
TEST_F(Actions, ChangeRangeIsMeasuredOnTheSeries) {
  cell series = probe_over(numbers(5));
  series.payload1 = 3;
  cell end = series;
  end.payload1 = 5;
  struct row {
    const char* what;
    cell range;
    int32_t part_passed;
    uint32_t series_head;
  };
  for (const row& r : {row{"count", scalar::integer(1), 1, 3}, row{"back", scalar::integer(-2), 2, 1},
                       row{"series range", end, 2, 3}}) {
    seen = seen_call{};
    call_entry(actions::entry::change, {series, scalar::integer(0), r.range}, {2, -1, -1});
    EXPECT_EQ(seen.part, r.part_passed) << r.what;
    EXPECT_EQ(seen.series.payload1, r.series_head) << r.what;
  }
  seen = seen_call{};
  // A -1 given in the third refinement slot makes no call at all.
  call_entry(actions::entry::change, {series, scalar::integer(0), scalar::integer(-1)}, {-1, -1, 2});
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(Actions, AbsentRefinementCellsAreNull) {
  cell series = probe_over(numbers(2));
  // An absent part reaches the action as a null pointer; a present part is the stack cell just
  // above the bottom.
  call_entry(actions::entry::take, {series}, {-1, -1, -1});
  EXPECT_EQ(seen.part_cell, nullptr);
  call_entry(actions::entry::take, {series, scalar::integer(1)}, {1, -1, -1});
  ASSERT_NE(seen.part_cell, nullptr);
  EXPECT_EQ(seen.part_cell, stack::bottom() + 1);
}

TEST_F(Actions, FormAndMoldPart) {
  struct row {
    int32_t part;
    const char* expected;
  };
  // The part cuts "#(true)" to that many characters: 2 gives "#(", 100 gives it whole, and zero or
  // negative gives an empty text. After each call the stack top is back one above the arguments.
  for (const row& r : {row{2, "#("}, row{7, "#(true)"}, row{100, "#(true)"}, row{0, ""}, row{-4, ""}}) {
    cell result = call_entry(actions::entry::mold, {logic::value_of(true), scalar::integer(r.part)}, {-1, 0, -1, 1});
    EXPECT_EQ(testing::text_of(result), r.expected) << r.part;
    EXPECT_EQ(stack::top(), stack::arguments() + 1);
  }
  EXPECT_EQ(testing::text_of(call_entry(actions::entry::form, {none::value, scalar::integer(3)}, {1})), "non");
}

TEST_F(Actions, CopyKindMustBeADatatypeOrTypeset) {
  cell series = probe_over(numbers(1));
  // An integer given as the kind fires script_expect_arg with "kind" as its third argument. A
  // datatype is accepted, and the copy keeps the probe's type.
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::copy, {series, scalar::integer(1)}, {-1, -1, 1}); }),
            error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "kind");
  cell copied = call_entry(actions::entry::copy, {series, testing::datatype_cell(TYPE_BLOCK)}, {-1, -1, 1});
  EXPECT_EQ(copied.type(), probe);
}

TEST_F(Actions, PathLookupErrors) {
  cell parent = none::value;
  cell element = scalar::integer(2);
  // With no path, the error names the parent's type, none, in its second argument.
  EXPECT_EQ(fired_by([&] { actions::lookup_path(&parent, nullptr, &element, 0); }), error_id::script_bad_path_type2);
  EXPECT_EQ(last_fired().args[1].payload1, TYPE_NONE);

  cell path = numbers(4);
  path.header = TYPE_PATH;
  // The error carries a new path node that holds the first two elements, up to the failing one,
  // while the original path keeps all four.
  EXPECT_EQ(fired_by([&] { actions::lookup_path(&parent, &path, &element, 1); }), error_id::script_bad_path_type);
  const cell& cut = last_fired().args[2];
  EXPECT_EQ(cut.type(), TYPE_PATH);
  EXPECT_NE(cut.payload2, path.payload2);
  EXPECT_EQ(buffer_of(cut.payload2)->count(), 2u);
  EXPECT_EQ(buffer_of(path.payload2)->count(), 4u);
}

}  // namespace
}  // namespace tav
