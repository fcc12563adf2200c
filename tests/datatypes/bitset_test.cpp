// bitset!: making from specs, spec errors, testing, setting and clearing bits with growth,
// complemented sets, the set operations, comparison, path access and the text form.
#include <climits>

#include "byte_fixture.hpp"

namespace tav {
namespace {

using namespace testing;
using Bitset = byte_values;

cell make_bits(const cell& spec) {
  cell type = datatype_cell(TYPE_BITSET);
  cell copy = spec;
  return *actions::make(&type, &copy);
}

cell not_word() { return global_word("not"); }
cell minus_word() { return global_word("-"); }
cell range(uint32_t low, uint32_t high) { return block_of({character(low), minus_word(), character(high)}); }

// Both cells are copied because the actions take mutable pointers; the index goes through
// get_index_arg first, and pick's result is read as a logic value.
bool bit_picked(const cell& bits, const cell& index) {
  cell series = bits, at = index;
  return logic::get(*actions::pick(&series, actions::get_index_arg(at), &at));
}

// The length is counted in bits and always comes in whole bytes, so a set stored in 13 bytes
// reports 104.
int32_t bit_length(const cell& bits) {
  cell series = bits;
  return actions::length_p(&series);
}

// Every byte from the tail to the end of the capacity holds the complement flag's fill.
bool fill_kept_p(const cell& bits) {
  // The check reads the buffer behind payload2 directly, so it sees the bytes past the tail that
  // pick and mold never read.
  const series_buffer* b = buffer_of(bits.payload2);
  uint8_t fill = (b->flags & bitset::not_flag) ? 0xFF : 0x00;
  for (uint32_t k = b->tail; k < b->size; ++k)
    if (b->data()[k] != fill) return false;
  return true;
}

TEST_F(Bitset, MakeFromSpecs) {
  struct row {
    cell spec;
    const char* mold;
    int32_t length;
  };
  // Bits run from the high bit of each byte. For "a", 97 / 8 puts the bit in byte 12 at position
  // 1, which is 0x40, so 13 bytes give 104 bits. [0 - 10 12] fills byte 0 with FF and byte 1 with
  // E8 for bits 8, 9, 10 and 12. In [1 [9] 7.9] the 7.9 sets bit 7, which gives 41. Integer 0
  // stores no bytes, while an empty string or an empty block stores one zero byte.
  const row rows[] = {
      {str("a"), "make bitset! #{00000000000000000000000040}", 104},
      {block_of({not_word(), str("a")}), "make bitset! [not #{00000000000000000000000040}]", 104},
      {integer(0), "make bitset! #{}", 0},
      {integer(1), "make bitset! #{00}", 8},
      {integer(8), "make bitset! #{00}", 8},
      {integer(9), "make bitset! #{0000}", 16},
      {number(9.9), "make bitset! #{0000}", 16},
      {str(""), "make bitset! #{00}", 8},
      {block_of({}), "make bitset! #{00}", 8},
      {block_of({not_word()}), "make bitset! [not #{00}]", 8},
      {character(0), "make bitset! #{80}", 8},
      {block_of({integer(1), block_of({integer(9)}), number(7.9)}), "make bitset! #{4140}", 16},
      {range('a', 'c'), "make bitset! #{00000000000000000000000070}", 104},
      {block_of({integer(0), minus_word(), integer(10), character(12)}), "make bitset! #{FFE8}", 16},
      {bin_hex("0F80"), "make bitset! #{0F80}", 16},
      {block_of({not_word(), bin_hex("0F")}), "make bitset! [not #{0F}]", 8},
      {str("\xE2\x82\xAC"), nullptr, 8368},  // 2-byte units: U+20AC lies in byte 1045
  };
  // The euro row has no mold text, so only its length and fill are checked. U+20AC is 8364, 8364 /
  // 8 is byte 1045, and 1046 bytes give 8368 bits.
  for (const row& r : rows) {
    cell bits = make_bits(r.spec);
    EXPECT_EQ(bits.type(), TYPE_BITSET);
    if (r.mold) {
      EXPECT_EQ(molded(bits), r.mold);
    }
    EXPECT_EQ(bit_length(bits), r.length) << (r.mold ? r.mold : "");
    EXPECT_TRUE(fill_kept_p(bits)) << (r.mold ? r.mold : "");
  }

  // A block met again inside itself adds nothing more.
  cell looped = block_of({integer(1)});
  *alloc_block_tail(looped) = looped;
  *alloc_block_tail(looped) = integer(9);
  // The result [1 <self> 9] sets only bits 1 and 9: 0x40 in byte 0 and 0x40 in byte 1.
  EXPECT_EQ(molded(make_bits(looped)), "make bitset! #{4040}");

  // [not "a"] keeps twelve 0xFF bytes and 0xBF.
  cell all_but = make_bits(block_of({not_word(), str("a")}));
  // A complemented set stores its bits inverted, so the 0x40 for 'a' in byte 12 is held as 0xBF,
  // while mold still shows 40.
  EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(bitset::head_pointer(all_but)), 13)),
            "FFFFFFFFFFFFFFFFFFFFFFFFBF");
  // A bitset spec is copied.
  cell original = make_bits(str("a"));
  // A new buffer means that changing the copy cannot reach the original; the mold shows the same
  // members.
  cell copy = make_bits(original);
  EXPECT_NE(copy.payload2, original.payload2);
  EXPECT_EQ(molded(copy), molded(original));
}

TEST_F(Bitset, SpecErrors) {
  struct row {
    cell spec;
    bool to;
    error_id expected;
  };
  // make accepts the integer 8, which to rejects. A reversed range and a dangling minus fail as
  // past_end, while a range from a character to an integer fails as invalid_arg. Negative bits
  // fail both alone and as a range start.
  const row rows[] = {
      {integer(8), true, error_id::script_bad_to_arg},
      {number(8.0), true, error_id::script_bad_to_arg},
      {integer(-1), false, error_id::script_out_of_range},
      {number(1e10), false, error_id::script_out_of_range},
      {range('c', 'a'), false, error_id::script_past_end},
      {block_of({character('a'), minus_word()}), false, error_id::script_past_end},
      {block_of({character('a'), minus_word(), integer(99)}), false, error_id::script_invalid_arg},
      {block_of({integer(-1)}), false, error_id::script_out_of_range},
      {block_of({integer(-3), minus_word(), integer(2)}), false, error_id::script_out_of_range},
      {block_of({bin_hex("01")}), false, error_id::internal_not_done},
      {none_value(), false, error_id::script_bad_make_arg},
      {none_value(), true, error_id::script_bad_to_arg},
      {block_of({str("a"), logic_value(true)}), true, error_id::script_bad_to_arg},
      {block_of({block_of({none_value()})}), false, error_id::script_bad_make_arg},
  };
  for (const row& r : rows) {
    cell type = datatype_cell(TYPE_BITSET);
    cell spec = r.spec;
    // Each row runs through to or make, as its flag picks, and the error it fires is compared.
    EXPECT_EQ(fired_by([&] { r.to ? actions::to(&type, &spec) : actions::make(&type, &spec); }), r.expected);
  }
  cell type = datatype_cell(TYPE_BITSET);
  cell eight = integer(8);
  // The error that to fires carries the bitset datatype and the rejected integer as its first two
  // arguments.
  fired_by([&] { actions::to(&type, &eight); });
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_BITSET);
  EXPECT_EQ(scalar::integer_value(last_fired().args[1]), 8);
}

TEST_F(Bitset, PickAndFind) {
  cell a = make_bits(str("a"));
  cell all_but_a = make_bits(block_of({not_word(), str("a")}));
  cell ab = make_bits(str("ab"));
  cell all_but_b = make_bits(block_of({not_word(), str("b")}));
  struct row {
    const cell& bits;
    cell index;
    bool expected;
  };
  // An index past the stored bytes, or a negative one, reads as the fill, which is false for a
  // plain set and true for a complemented one. A string or block asks that every member be
  // present. é is 233, past the 104 stored bits of [not "b"], so it counts as present, and the
  // stored clear 'b' then decides. The range 200-300 lies fully past the tail, but 90-300 covers
  // 'b' at 98.
  const row rows[] = {
      {a, character('a'), true},
      {a, integer(97), true},
      {a, number(97.5), true},
      {a, integer(98), false},
      {a, integer(1000), false},
      {all_but_a, integer(1000), true},
      {all_but_a, character('a'), false},
      {a, integer(-1), false},
      {all_but_a, integer(-1), true},
      {ab, str("ab"), true},
      {a, str("ab"), false},
      {a, str(""), true},  // no character of the text is missing
      {all_but_b, str("\xC3\xA9" "b"), false},  // a stored clear bit decides after an unstored one
      {all_but_b, str("\xC3\xA9" "a"), true},
      {ab, range('a', 'b'), true},
      {a, range('a', 'b'), false},
      {all_but_b, block_of({integer(200), minus_word(), integer(300)}), true},
      {all_but_b, block_of({integer(90), minus_word(), integer(300)}), false},
      {ab, block_of({character('a'), str("b")}), true},
      {ab, block_of({character('a'), character('c')}), false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(bit_picked(r.bits, r.index), r.expected) << molded(r.bits) << " " << actions::get_index_arg(r.index);
    cell series = r.bits, value = r.index;
    // find agrees with pick: it gives a logic value for a member and none otherwise.
    cell* found = actions::find(&series, &value, {});
    EXPECT_EQ(found->type(), r.expected ? TYPE_LOGIC : TYPE_NONE);
  }
  cell series = a;
  cell unusable = bin_hex("61");
  // pick rejects a binary index and a logic index with different errors, though both are accepted
  // as spec forms elsewhere.
  EXPECT_EQ(fired_by([&] { actions::pick(&series, 0, &unusable); }), error_id::internal_not_done);
  cell other = logic_value(true);
  EXPECT_EQ(fired_by([&] { actions::pick(&series, 1, &other); }), error_id::script_invalid_arg);
}

TEST_F(Bitset, PokeSetsClearsAndGrows) {
  struct row {
    cell value;
    bool expected;
  };
  // Zero, 0.0, none and false clear the bit; 1, true and a string set it.
  const row rows[] = {
      {integer(0), false}, {number(0.0), false}, {none_value(), false}, {logic_value(false), false},
      {integer(1), true},  {logic_value(true), true}, {str("x"), true},
  };
  // Each row starts from [3] with bit 3 set. A clearing value is poked first to show it clears;
  // then the bit is cleared and the row's value poked, to show setting values set it again.
  for (const row& r : rows) {
    cell bits = make_bits(block_of({integer(3)}));
    cell series = bits, value = r.value, index = integer(3);
    if (!r.expected) actions::poke(&series, 3, &value, &index);
    EXPECT_EQ(bit_picked(bits, integer(3)), r.expected);
    cell clear = integer(0);
    actions::poke(&series, 3, &clear, &index);
    actions::poke(&series, 3, &value, &index);
    EXPECT_EQ(bit_picked(bits, integer(3)), r.expected);
  }

  cell plain = make_bits(integer(8));
  cell series = plain, yes = logic_value(true), hundred = integer(100);
  // Bit 100 lies in byte 12, so the set grows from 1 byte to 13 (104 bits). The new bytes are
  // zero, which leaves bit 99 unset.
  actions::poke(&series, 100, &yes, &hundred);
  EXPECT_EQ(bit_length(plain), 104);
  EXPECT_TRUE(bit_picked(plain, integer(100)));
  EXPECT_FALSE(bit_picked(plain, integer(99)));
  EXPECT_TRUE(fill_kept_p(plain));

  // A complemented set already holds what it does not store: setting there changes nothing,
  // clearing grows it with members around the cleared bit.
  cell all = make_bits(block_of({not_word(), integer(0)}));
  series = all;
  // Bit 100 is past the one stored byte of [not 0] and already reads true, so no growth happens.
  actions::poke(&series, 100, &yes, &hundred);
  EXPECT_EQ(bit_length(all), 8);
  cell no = logic_value(false);
  cell far = integer(1000);
  // Bit 1000 lies in byte 125, so 126 bytes give 1008 bits. The added bytes are filled with 0xFF,
  // which keeps 999 a member; 5000 is still past the tail and reads as the fill.
  actions::poke(&series, 1000, &no, &far);
  EXPECT_EQ(bit_length(all), 1008);
  EXPECT_FALSE(bit_picked(all, integer(1000)));
  EXPECT_TRUE(bit_picked(all, integer(999)));
  EXPECT_TRUE(bit_picked(all, integer(5000)));
  EXPECT_TRUE(fill_kept_p(all));

  cell negative = integer(-1);
  // poke rejects a negative index, while pick just reads it as the fill.
  EXPECT_EQ(fired_by([&] { actions::poke(&series, -1, &yes, &negative); }), error_id::script_out_of_range);
}

TEST_F(Bitset, AppendInsertRemoveClear) {
  cell bits = make_bits(str("a"));
  cell series = bits, more = block_of({str("xy"), range('0', '2')});
  // A string and a range in one block each add their characters.
  actions::append(&series, &more, {.append = true});
  for (uint32_t cp : {'a', 'x', 'y', '0', '1', '2'}) EXPECT_TRUE(bit_picked(bits, character(cp))) << cp;
  cell wide = character(0x3A9);
  actions::insert(&series, &wide, {});
  EXPECT_TRUE(bit_picked(bits, character(0x3A9)));
  // 0x3A9 is 937, which lies in byte 117, so the set holds 118 bytes, or 944 bits.
  EXPECT_EQ(bit_length(bits), 0x3A9 / 8 * 8 + 8);
  EXPECT_TRUE(fill_kept_p(bits));

  // remove needs a value to clear; without one it fires missing_arg.
  EXPECT_EQ(fired_by([&] { actions::remove(&series, nullptr, nullptr); }), error_id::script_missing_arg);
  cell gone = str("ax");
  actions::remove(&series, &gone, nullptr);
  EXPECT_FALSE(bit_picked(bits, character('a')));
  EXPECT_FALSE(bit_picked(bits, character('x')));
  EXPECT_TRUE(bit_picked(bits, character('y')));

  // Removing from a complemented set clears the named bits, as poking false does.
  cell all_but = make_bits(block_of({not_word(), str("b")}));
  series = all_but;
  cell named = block_of({character('c'), integer(500)});
  // The 'c' is in stored byte 12 and is cleared there. Index 500 lies in byte 62, so the set grows
  // to 63 bytes (504 bits) with 0xFF fill, and 501 in the same byte stays a member.
  actions::remove(&series, &named, nullptr);
  EXPECT_FALSE(bit_picked(all_but, character('c')));
  EXPECT_FALSE(bit_picked(all_but, integer(500)));
  EXPECT_TRUE(bit_picked(all_but, integer(501)));
  EXPECT_TRUE(fill_kept_p(all_but));

  // Clearing keeps the size and the flag.
  actions::clear(&series);
  EXPECT_EQ(bit_length(all_but), 504);
  EXPECT_TRUE(bitset::not_p(all_but));
  EXPECT_TRUE(bit_picked(all_but, character('b')));
  series = bits;
  actions::clear(&series);
  EXPECT_FALSE(bit_picked(bits, character('y')));
  EXPECT_EQ(bit_length(bits), 0x3A9 / 8 * 8 + 8);
}

TEST_F(Bitset, AppendToComplementedSetsStoredBitsOnly) {
  cell all_but = make_bits(block_of({not_word(), str("bc")}));
  cell series = all_but;
  cell text = str("b\xC3\xA9");  // b is stored and cleared, é is not stored
  // 'b' sits in stored byte 12 and is set there. é at 233 is past the tail and already present, so
  // the length stays 104.
  actions::append(&series, &text, {.append = true});
  EXPECT_TRUE(bit_picked(all_but, character('b')));
  EXPECT_FALSE(bit_picked(all_but, character('c')));
  EXPECT_EQ(bit_length(all_but), 104);
  cell spanning = block_of({character('a'), minus_word(), character(0x3A9)});
  // The range reaches 937, but all that is checked is that the stored 'c' gets set and the fill is
  // kept.
  actions::append(&series, &spanning, {.append = true});
  EXPECT_TRUE(bit_picked(all_but, character('c')));
  EXPECT_TRUE(fill_kept_p(all_but));
}

TEST_F(Bitset, ComplementAndNegate) {
  cell bits = make_bits(str("ab"));
  // complement builds a new buffer with the flag set and leaves the source as it was; doing it
  // twice gives a set equal to the original.
  cell once = call_entry(actions::entry::complement, {bits});
  cell twice = call_entry(actions::entry::complement, {once});
  EXPECT_NE(once.payload2, bits.payload2);
  EXPECT_TRUE(bitset::not_p(once));
  EXPECT_FALSE(bit_picked(once, character('a')));
  EXPECT_TRUE(bit_picked(once, character('c')));
  EXPECT_TRUE(bit_picked(once, integer(100000)));
  EXPECT_TRUE(fill_kept_p(once));
  EXPECT_FALSE(bitset::not_p(bits));
  cell a = twice, b = bits;
  EXPECT_TRUE(actions::compare(&a, &b, actions::op::equal));

  // Complementing keeps the byte count, so an 8-bit set stays 8 bits.
  EXPECT_EQ(bit_length(call_entry(actions::entry::complement, {make_bits(integer(8))})), 8);
  cell negated = call_entry(actions::entry::negate, {bits});
  // The mold shows the same 0x60 bytes for 'a' and 'b' under not, as complement gives.
  EXPECT_EQ(molded(negated), "make bitset! [not #{00000000000000000000000060}]");
}

TEST_F(Bitset, SetOperations) {
  cell two = make_bits(bin_hex("F00F"));
  cell four = make_bits(bin_hex("0F0F0F0F"));
  struct row {
    int32_t code;
    cell a, b;
    const char* mold;
  };
  // With F00F and 0F0F0F0F, code 6 works on two bytes: F0 with 0F gives 00 and 0F with 0F gives
  // 0F. Codes 7 and 12 turn F0 and 0F into FF, 0F and 0F into 00, then take the longer operand's
  // 0F0F.
  const row rows[] = {
      {6, two, four, "make bitset! #{000F}"},  // and~ keeps the shorter length
      {10, two, four, "make bitset! #{000F0000}"},
      {5, two, four, "make bitset! #{FF0F0F0F}"},
      {9, four, two, "make bitset! #{FF0F0F0F}"},
      {7, two, four, "make bitset! #{FF000F0F}"},
      {12, two, four, "make bitset! #{FF000F0F}"},
      {11, two, four, "make bitset! #{F0000000}"},  // the longer rest belongs to the second
      {11, four, two, "make bitset! #{0F000F0F}"},
      {8, two, four, "make bitset! #{F00F}"},
  };
  for (const row& r : rows) {
    // The stack is reset so that do_bitwise finds the two operands just pushed as its arguments.
    stack::arguments() = stack::top() = stack::bottom();
    stack::push_copy(r.a);
    stack::push_copy(r.b);
    cell result = *bitset::do_bitwise(r.code);
    EXPECT_EQ(molded(result), r.mold) << r.code;
    EXPECT_TRUE(fill_kept_p(result)) << r.code;
  }
  // The and entry keeps the shorter operand's 16 bits.
  EXPECT_EQ(bit_length(call_entry(actions::entry::and_, {two, four})), 16);
  EXPECT_EQ(molded(call_entry(actions::entry::or_, {two, four})), "make bitset! #{FF0F0F0F}");
  EXPECT_EQ(molded(call_entry(actions::entry::xor_, {two, two})), "make bitset! #{0000}");

  // Operands with different flags give a complemented result.
  cell mixed = call_entry(actions::entry::or_, {two, make_bits(block_of({not_word(), bin_hex("0F")}))});
  // When the flags differ, the result carries the complement flag, and its unstored bytes are
  // checked for the matching 0xFF fill.
  EXPECT_TRUE(bitset::not_p(mixed));
  EXPECT_TRUE(fill_kept_p(mixed));
  cell shorter = call_entry(actions::entry::and_, {make_bits(block_of({not_word(), bin_hex("0F0F")})), make_bits(bin_hex("FF"))});
  // A complemented 2-byte operand with a plain 1-byte one still yields the shorter 8 bits.
  EXPECT_EQ(bit_length(shorter), 8);
  EXPECT_TRUE(fill_kept_p(shorter));

  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::or_, {two, integer(1)}); }), error_id::script_invalid_type);
  // The error names the type of the operand that is not a bitset, here integer.
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_INTEGER);
}

TEST_F(Bitset, Compare) {
  using namespace actions::op;
  cell shared = make_bits(str("a"));
  struct row {
    cell a, b;
    int32_t op, expected;
  };
  // An empty plain set and [not #{}] both store zero bytes and compare equal. The op same gives 0
  // only for one shared buffer, so two equal sets made separately give -1.
  const row rows[] = {
      {make_bits(str("a")), make_bits(str("a")), equal, 0},
      {make_bits(str("a")), make_bits(str("b")), equal, 1},
      {make_bits(bin_hex("0102")), make_bits(bin_hex("0201")), lesser, 1},  // the last byte weighs most
      {make_bits(bin_hex("01")), make_bits(bin_hex("0000")), lesser, -1},   // the shorter first
      {make_bits(integer(0)), make_bits(block_of({not_word(), bin_hex("")})), equal, 0},
      {make_bits(bin_hex("FF")), make_bits(block_of({not_word(), bin_hex("00")})), lesser, -1},
      {shared, shared, same, 0},
      {make_bits(str("a")), make_bits(str("a")), same, -1},
      {make_bits(str("a")), str("a"), equal, actions::not_comparable},
  };
  for (const row& r : rows) {
    cell a = r.a, b = r.b;
    EXPECT_EQ(actions::compare_value(&a, &b, r.op), r.expected) << molded(r.a) << " op " << r.op;
  }
}

TEST_F(Bitset, PathAccess) {
  cell bits = make_bits(str("a"));
  cell selector = character('a');
  // A get path with a character selector reads the bit, as pick does.
  EXPECT_TRUE(logic::get(*actions::eval_path(&bits, &selector, nullptr, nullptr, nullptr, nullptr, -1,
                                             {.get = true, .last = true})));
  cell set_to = logic_value(false);
  // A path with a value to set clears 'a' and answers with a logic value.
  cell* answer = actions::eval_path(&bits, &selector, &set_to, nullptr, nullptr, nullptr, -1, {.last = true});
  EXPECT_EQ(answer->type(), TYPE_LOGIC);
  EXPECT_FALSE(bit_picked(bits, character('a')));
  cell bad = str("a");
  // Unlike pick, a path rejects a string selector, and the error names the string type.
  EXPECT_EQ(fired_by([&] {
              actions::eval_path(&bits, &bad, nullptr, nullptr, nullptr, nullptr, -1, {.get = true, .last = true});
            }),
            error_id::script_invalid_type);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_STRING);
}

TEST_F(Bitset, CopyReflectAndMoldBudget) {
  cell bits = make_bits(str("a"));
  // The copy takes a new buffer, so poking 'b' (98) into it leaves the source unchanged.
  cell copy = call_entry(actions::entry::copy, {bits}, {-1, -1, -1});
  EXPECT_NE(copy.payload2, bits.payload2);
  cell series = copy, yes = logic_value(true), b = character('b');
  actions::poke(&series, 'b', &yes, &b);
  EXPECT_FALSE(bit_picked(bits, character('b')));

  cell value = bits;
  // A set that belongs to no object reflects owned as none; reflecting spec is not done.
  EXPECT_EQ(actions::reflect(&value, static_cast<int32_t>(symbols::owned))->type(), TYPE_NONE);
  value = bits;
  EXPECT_EQ(fired_by([&] { actions::reflect(&value, static_cast<int32_t>(symbols::spec)); }),
            error_id::internal_not_done);

  // 15 for the opening, then two per byte: the byte that takes the budget below 0 is the last.
  cell part = integer(18);
  cell out;
  text::make_at(out, 16);
  // With budget 18, the opening leaves 3; byte 0 leaves 1 and byte 1 leaves -1, so mold stops
  // after "0000" and returns -1.
  EXPECT_EQ(bitset::mold(&bits, &out, {.part = &part}, 18), -1);
  EXPECT_EQ(text_of(out), "make bitset! #{0000");
  text::make_at(out, 16);
  // A full run spends 15 on the opening, 26 on 13 bytes and 1 on the close, leaving 58 of 100.
  EXPECT_EQ(bitset::mold(&bits, &out, {}, 100), 100 - 15 - 26 - 1);
  EXPECT_EQ(formed(bits), molded(bits));
}

TEST_F(Bitset, OwnerHearsOfChangesAndIsReflected) {
  cell bits = make_bits(str("a"));
  // The object holds the set in its chars field next to an on-deep-change* handler; reflecting
  // owned gives back an object with that same context.
  cell owner = make_object({testing::set_word("chars"), bits, testing::set_word("on-deep-change*"), handler()});
  cell value = bits;
  cell* reflected = actions::reflect(&value, static_cast<int32_t>(symbols::owned));
  ASSERT_EQ(reflected->type(), TYPE_OBJECT);
  EXPECT_EQ(object::context_of(*reflected), object::context_of(owner));

  cell series = bits, yes = logic_value(true), b = character('b'), more = str("c");
  struct row {
    const char* before;
    const char* after;
  };
  const row rows[] = {{"poke", "poked"}, {"insert", "inserted"}, {"remove", "removed"}, {"clear", "cleared"}};
  // Each change calls the handler twice. The first call has the field name as argument 1 and the
  // action word as argument 3; the second has the past-tense word. Append is reported as insert.
  for (const row& r : rows) {
    uint32_t first = calls();
    std::string action = r.before;
    if (action == "poke") actions::poke(&series, 'b', &yes, &b);
    if (action == "insert") actions::append(&series, &more, {.append = true});
    if (action == "remove") actions::remove(&series, &more, nullptr);
    if (action == "clear") actions::clear(&series);
    ASSERT_EQ(calls(), first + 2) << r.before;
    EXPECT_EQ(spelling_of(argument(first, 1)), "chars");
    EXPECT_EQ(spelling_of(argument(first, 3)), r.before);
    EXPECT_EQ(spelling_of(argument(first + 1, 3)), r.after);
  }

  // modify/owned: none drops the owner, an [owner word] block binds one again.
  cell field = global_word("owned"), nothing = none_value();
  // Setting owned to none detaches the object, so a later poke makes no calls; the [owner word]
  // block attaches it again, and the next poke makes two calls.
  actions::modify(&series, &field, &nothing, false);
  value = bits;
  EXPECT_EQ(actions::reflect(&value, static_cast<int32_t>(symbols::owned))->type(), TYPE_NONE);
  uint32_t first = calls();
  actions::poke(&series, 'b', &yes, &b);
  EXPECT_EQ(calls(), first);
  cell spec = block_of({owner, global_word("chars")});
  actions::modify(&series, &field, &spec, false);
  actions::poke(&series, 'b', &yes, &b);
  EXPECT_EQ(calls(), first + 2);
}

}  // namespace
}  // namespace tav
