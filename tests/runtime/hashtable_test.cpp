// Hash tables: hashing, sizing, the five kinds, growth, the hash! position index, symbols,
// collector support.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "memory_fixture.hpp"
#include "runtime/array.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/memory.hpp"
#include "runtime/murmur.hpp"
#include "runtime/random.hpp"
#include "runtime/series.hpp"
#include "runtime/type_ids.hpp"

namespace tav {
namespace {

namespace ht = hashtable;

// Tests run on fresh memory and also save and restore the global hash-table state: the string hash
// seed, the symbol table, and the comparison and preprocessing hooks. Each test then starts with
// no symbol table and leaves those globals as it found them.
class HashTable : public testing::fresh_memory {
 protected:
  void SetUp() override {
    fresh_memory::SetUp();
    // Seeds string hashing with rng::string_hash_seed for the test and keeps what the call
    // returns, so TearDown can seed with it again.
    saved_seed_ = ht::seed_string_hash(rng::string_hash_seed);
    saved_symbols_ = ht::symbol_table();
    // With the global symbol table set to 0, a test that needs words must build its own through
    // new_symbol_table, and no symbols from elsewhere leak in.
    ht::set_symbol_table(0);
  }
  // The default comparison and preprocessing hooks go back in whatever a test installed.
  // fresh_memory::TearDown comes last, after every piece of hash-table state has been restored.
  void TearDown() override {
    ht::set_symbol_table(saved_symbols_);
    ht::install_key_comparison(ht::default_compare);
    ht::install_key_preprocessing(ht::default_preprocess_key);
    ht::seed_string_hash(saved_seed_);
    fresh_memory::TearDown();
  }

 private:
  uint32_t saved_seed_ = 0;
  node_id saved_symbols_ = 0;
};


// The value lives in payload2; tests read stored values back through payload2, e.g.
// stored[1].payload2 == 11.
cell integer(int32_t v) { return cell{TYPE_INTEGER, 0, static_cast<uint32_t>(v), 0}; }
// The symbol id goes in payload2. Passing another word type, such as TYPE_SET_WORD, gives the same
// spelling as a different word type, which the hashing and finding tests compare.
cell word(uint32_t symbol, uint8_t type = TYPE_WORD) { return cell{type, 0, symbol, 0xFFFFFFFF}; }

// Room for twice the values, so that tests may insert in place.
node_id block_of(std::initializer_list<cell> values) {
  // The max with 1 keeps an empty list from asking for zero cells. Values are appended one by one
  // through alloc_tail, so the block's count equals the list's length.
  node_id block = alloc_cells(std::max<uint32_t>(static_cast<uint32_t>(values.size()) * 2, 1));
  for (const cell& value : values) *alloc_tail(buffer_of(block)) = value;
  return block;
}

void push_cell(node_id block, const cell& value) { *alloc_tail(buffer_of(block)) = value; }
// No bounds check: a position past the tail still gives a pointer, which the shift and move tests
// rely on after changing the tail by hand.
cell* at(node_id block, uint32_t position) { return buffer_of(block)->cells() + position; }
uint32_t length(node_id block) { return buffer_of(block)->count(); }

// A text series of the code points in units of `unit` bytes.
cell text(std::u32string_view chars, uint32_t unit = 1, uint8_t type = TYPE_STRING) {
  // Each code point contributes the first `unit` bytes of its char32_t, which are its low bytes on
  // a little-endian host. The caller must pick a unit wide enough, e.g. 2 for U+0178.
  auto n = static_cast<uint32_t>(chars.size());
  node_id node = alloc_by_unit(n, unit);
  series_buffer* buffer = buffer_of(node);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(buffer->data() + i * unit, &chars[i], unit);
  // The tail is in bytes, not characters: three code points in 4-byte units give a tail of 12.
  buffer->tail = n * unit;
  // payload1 is the head index, 0 here. A test that sets it to 1 makes the value start at the
  // second character.
  return cell{type, 0, node, 0};
}

// Position of a found cell in the block, or -1 for none.
int32_t position(node_id table, const cell* found) {
  // Null from a search becomes -1, so expected vectors and cases can state "not found" as a
  // number.
  if (!found) return -1;
  // Pointer difference from cell 0 of the table's block: a found cell at at(block, 4) answers 4.
  return static_cast<int32_t>(found - at(ht::record_of(table).block, 0));
}

// Collects every position find_next yields, in the order it yields them, which need not be sorted
// (the shift test expects {0, 4, 2}). op 0 is the default search; tests pass 2 for a search that
// keeps case.
std::vector<int32_t> all_positions(node_id table, const cell& key, int32_t op = 0) {
  std::vector<int32_t> found;
  // saved starts at -1 and is handed to every find_next call; the loop stops when find_next
  // returns null.
  int32_t saved = -1;
  while (const cell* next = ht::find_next(table, key, saved, op)) found.push_back(position(table, next));
  return found;
}

node_id new_symbol_table() {
  // A 16-cell block holds the symbol records; record id N sits at cell N - 1, as alias_of reads
  // it.
  node_id table = ht::create(16, alloc_cells(16), ht::symbol_kind);
  // Installed globally so symbol_resolve and word hashing see the same table; TearDown puts the
  // saved table back.
  ht::set_symbol_table(table);
  return table;
}

// Answers the 1-based symbol id: the first name interned in a fresh table gets 1. caseless asks
// for an existing symbol of any ASCII case.
int32_t intern(node_id table, std::string_view name, bool caseless = false) {
  return ht::intern_string(table, reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()),
                           caseless);
}

int32_t alias_of(node_id table, int32_t id) {
  // payload1 of the record holds the linked id. A first spelling stores all ones there, which
  // reads back as -1 through the signed cast.
  return static_cast<int32_t>(at(ht::record_of(table).block, static_cast<uint32_t>(id - 1))->payload1);
}

// ---- Hashing -----------------------------------------------------------------------------

TEST(Murmur, PublishedVectors) {
  // Each row pairs text and seed with the 32-bit hash murmur::hash must give.
  struct vector {
    std::string_view text;
    uint32_t seed, hash;
  };
  const vector cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xFFFFFFFF, 0x81F16F39},
      {std::string_view("\0\0\0\0", 4), 0, 0x2362F9DE},
      {"aaaa", 0x9747B28C, 0x5A97808A},
      {"abc", 0, 0xB3DD93FA},
      {"Hello, world!", 0x9747B28C, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
  };
  // The empty text with seed 0 hashes to 0, while other seeds give nonzero hashes for the same
  // empty input.
  for (const vector& c : cases) EXPECT_EQ(murmur::hash(c.text.data(), c.text.size(), c.seed), c.hash) << c.text;
}

TEST_F(HashTable, TextHashesAlikeInEveryUnitWidthAndFoldsCase) {
  // U+00E9 fits one byte, so the Latin-1 form is the reference that every other width and case
  // below must match.
  uint32_t latin1 = ht::hash_value(text(U"caf\u00E9", 1));
  EXPECT_EQ(ht::hash_value(text(U"caf\u00E9", 2)), latin1);
  EXPECT_EQ(ht::hash_value(text(U"caf\u00E9", 4)), latin1);
  // The default hash folds case: upper-case text in 2-byte units hashes like the lower-case
  // one-byte text.
  EXPECT_EQ(ht::hash_value(text(U"CAF\u00C9", 2)), latin1);
  // A second argument of true keeps case: the upper and lower spellings then differ, but unit
  // width still does not matter.
  EXPECT_NE(ht::hash_value(text(U"CAF\u00C9", 2), true), ht::hash_value(text(U"caf\u00E9", 1), true));
  EXPECT_EQ(ht::hash_value(text(U"CAF\u00C9", 2), true), ht::hash_value(text(U"CAF\u00C9", 1), true));
  // The accent counts: plain "cafe" differs from "café".
  EXPECT_NE(ht::hash_value(text(U"cafe", 1)), latin1);
  // Characters above the BMP fold too, and a value hashes from its head.
  EXPECT_EQ(ht::hash_value(text(U"\U0001E922", 4)), ht::hash_value(text(U"\U0001E900", 4)));
  cell tail = text(U"xcaf\u00E9", 1);
  // Head moved past the leading x, so the hashed value is "café" and matches the reference.
  tail.payload1 = 1;
  EXPECT_EQ(ht::hash_value(tail), latin1);
}

// Text of one-byte units folds through a table of its own: every one-byte character, alone and
// between letters, hashes as it does in the wider units and as its upper case does.
TEST_F(HashTable, EveryOneByteCharacterHashesAsInWiderUnitsAndAsItsUpperCase) {
  // All 256 one-byte code points, each alone and between 'a' and 'Z', so that a fold that disturbs
  // its neighbours would show.
  for (char32_t c = 0; c < 256; ++c) {
    const std::u32string alone(1, c), between = U"a" + alone + U"Z";
    const char32_t upper = static_cast<char32_t>(tav::case_folding::change_char(c, true));
    // The upper case of a one-byte character can need two bytes: U+00FF becomes U+0178, so its
    // upper-case text is built in 2-byte units.
    const uint32_t unit = upper < 0x100 ? 1 : 2;
    for (const std::u32string& chars : {alone, between}) {
      std::u32string upper_chars = chars;
      // Only the tested character is replaced; the surrounding 'a' and 'Z' stay as they are.
      std::replace(upper_chars.begin(), upper_chars.end(), c, upper);
      const uint32_t hash = ht::hash_value(text(chars, 1));
      EXPECT_EQ(ht::hash_value(text(chars, 2)), hash) << uint32_t{c};
      EXPECT_EQ(ht::hash_value(text(chars, 4)), hash) << uint32_t{c};
      EXPECT_EQ(ht::hash_value(text(upper_chars, unit)), hash) << uint32_t{c};
      // With case kept, unit width must still not change the hash.
      EXPECT_EQ(ht::hash_value(text(chars, 1), true), ht::hash_value(text(chars, 4), true)) << uint32_t{c};
    }
  }
  // Letters fold, other characters stay apart.
  EXPECT_EQ(ht::hash_value(text(U"\u00FF", 1)), ht::hash_value(text(U"\u0178", 2)));
  // Micro sign U+00B5 and capital U+039C fold to one hash although only one of them fits a byte.
  EXPECT_EQ(ht::hash_value(text(U"\u00B5", 1)), ht::hash_value(text(U"\u039C", 2)));
  // Division and multiplication signs are not a case pair and must not be merged by the one-byte
  // table.
  EXPECT_NE(ht::hash_value(text(U"\u00F7", 1)), ht::hash_value(text(U"\u00D7", 1)));
  // Sharp s folds only one character to one character; it does not become "SS".
  EXPECT_NE(ht::hash_value(text(U"\u00DF", 1)), ht::hash_value(text(U"SS", 1)));
}

TEST_F(HashTable, WordsDifferingOnlyByCaseHashAlike) {
  node_id symbols = new_symbol_table();
  // Distinct ids for "foo" and "Foo": interning keeps case, while hashing folds it.
  int32_t foo = intern(symbols, "foo"), Foo = intern(symbols, "Foo"), bar = intern(symbols, "bar");
  ASSERT_NE(foo, Foo);
  EXPECT_EQ(ht::hash_value(word(foo)), ht::hash_value(word(Foo)));
  // Word type does not enter the hash: a set-word of "Foo" hashes like a word of "foo".
  EXPECT_EQ(ht::hash_value(word(foo)), ht::hash_value(word(Foo, TYPE_SET_WORD)));
  EXPECT_NE(ht::hash_value(word(foo)), ht::hash_value(word(bar)));
  // Symbol records hash their names with ASCII letters lowered.
  const cell* records = at(ht::record_of(symbols).block, 0);
  // records[id - 1] is the symbol's own record cell in the table's block.
  EXPECT_EQ(ht::hash_value(records[foo - 1]), ht::hash_value(records[Foo - 1]));
}

TEST_F(HashTable, HashOfCellsByType) {
  // Types 2 and 3 hash to fixed values whatever their payloads hold.
  EXPECT_EQ(ht::hash_value(cell{2, 7, 7, 7}), 0xFFFFFFFEu);
  EXPECT_EQ(ht::hash_value(cell{3, 7, 7, 7}), 0xFFFFFFFFu);
  // An integer hashes its value through murmur::pointer_hash, e.g. 42 gives pointer_hash(42).
  EXPECT_EQ(ht::hash_value(integer(42)), murmur::pointer_hash(42));
  // A type outside the handled ones hashes to 0, payloads ignored.
  EXPECT_EQ(ht::hash_value(cell{200, 1, 2, 3}), 0u);
  // money!: flags other than the sign do not count, the sign does.
  cell money{49 | 0x00200000, 1, 2, 3};
  cell plain{49, 1, 2, 3};
  cell negative{49 | 0x4000, 1, 2, 3};
  EXPECT_EQ(ht::hash_value(money), ht::hash_value(plain));
  EXPECT_NE(ht::hash_value(negative), ht::hash_value(plain));
  // A zero amount (currency in the low byte of payload 1) hashes alike with either sign.
  EXPECT_EQ(ht::hash_value(cell{49 | 0x4000, 5, 0, 0}), ht::hash_value(cell{49, 5, 0, 0}));
  // 0x100 lies above the currency byte, so the amount is nonzero and the sign changes the hash
  // again.
  EXPECT_NE(ht::hash_value(cell{49 | 0x4000, 0x100, 0, 0}), ht::hash_value(cell{49, 0x100, 0, 0}));
  // Blocks hash their head and node, so two positions of one block differ.
  node_id block = block_of({integer(1), integer(2)});
  // Same node, heads 0 and 1: two positions of one block are different keys.
  EXPECT_NE(ht::hash_value(cell{TYPE_BLOCK, 0, block, 0}), ht::hash_value(cell{TYPE_BLOCK, 1, block, 0}));
  // A tuple hashes only the bytes its length covers.
  cell tuple{39 | (3u << 19), 0x00030201, 0xFFFF, 0};
  cell same_tuple{39 | (3u << 19), 0xAA030201, 0, 5};
  EXPECT_EQ(ht::hash_value(tuple), ht::hash_value(same_tuple));
  // Equal values that differ bit for bit: a currency against none, trailing zero bytes of a
  // tuple, and the zone and time flag of a date.
  EXPECT_EQ(ht::hash_value(cell{49, 0x1207, 2, 3}), ht::hash_value(cell{49, 0x1200, 2, 3}));
  // Length 5 with two more zero bytes equals the length-3 tuple.
  EXPECT_EQ(ht::hash_value(tuple), ht::hash_value(cell{39 | (5u << 19), 0x00030201, 0, 0}));
  // A fourth byte that is nonzero makes a different tuple.
  EXPECT_NE(ht::hash_value(tuple), ht::hash_value(cell{39 | (4u << 19), 0x01030201, 0, 0}));
  constexpr uint32_t day = 0x0FD01280;  // a packed date word, no time, zone 0
  // The added 0x10000 and 0x08 bits of the date word are ignored, while adding 0x80 changes the
  // date part.
  EXPECT_EQ(ht::hash_value(cell{47, day, 0, 0}), ht::hash_value(cell{47, day | 0x10000 | 0x08, 0, 0}));
  EXPECT_NE(ht::hash_value(cell{47, day, 0, 0}), ht::hash_value(cell{47, day + 0x80, 0, 0}));
}

// A zero of the float-based types hashes alike whatever its sign (the keys are equal), while
// other values keep their sign in the hash.
TEST_F(HashTable, SignedZerosOfFloatTypesHashAlike) {
  // The sign bit of the word held in payload3.
  constexpr uint32_t sign = 0x80000000;
  for (uint32_t type : {12u, 38u, 43u}) {  // float!, percent!, time!
    // With both value words zero apart from the sign, either sign hashes alike.
    EXPECT_EQ(ht::hash_value(cell{type, 0, 0, sign}), ht::hash_value(cell{type, 0, 0, 0})) << type;
    EXPECT_NE(ht::hash_value(cell{type, 0, 0, 0x3FF00000 | sign}), ht::hash_value(cell{type, 0, 0, 0x3FF00000}))
        << type;
    // A nonzero payload2 makes the value nonzero, so the sign counts even when payload3 holds only
    // the sign.
    EXPECT_NE(ht::hash_value(cell{type, 0, 1, sign}), ht::hash_value(cell{type, 0, 1, 0})) << type;
  }
}

// ---- Sizing ------------------------------------------------------------------------------

TEST_F(HashTable, CreationSizes) {
  struct sizing {
    // Each row gives the requested size, the kind, and the bucket count and upper bound expected
    // from create.
    uint32_t size, kind, buckets, bound;
  };
  // The rows fit the smallest power of two, at least 8, whose upper bound reaches the size. Each
  // bound is the bucket count times 0.77 rounded down, e.g. 100 needs 256 buckets (128 gives only
  // 98) and 256 × 0.77 rounds down to 197.
  const sizing cases[] = {
      {0, ht::integer_kind, 8, 6}, {3, ht::hash_kind, 8, 6},     {4, ht::map_kind, 8, 6},
      {10, ht::hash_kind, 16, 12}, {100, ht::integer_kind, 256, 197},
      // A symbol table of 4000 or more is made for twice as many.
      {4000, ht::symbol_kind, 16384, 12615}, {3999, ht::symbol_kind, 8192, 6307},
  };
  for (const sizing& c : cases) {
    // No block, with a fourth argument of 1; only the index arrays are checked.
    node_id table = ht::create(c.size, 0, c.kind, 1);
    const ht::record& r = ht::record_of(table);
    EXPECT_EQ(r.buckets, c.buckets) << c.size;
    EXPECT_EQ(r.upper_bound, c.bound) << c.size;
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.count, 0u);
    const uint8_t* flags = buffer_of(r.flags)->data();
    // Two flag bits per bucket, so buckets / 4 bytes. 0xAA puts the same 10 pattern in every
    // bucket, the state every new bucket starts in.
    for (uint32_t i = 0; i < c.buckets / 4; ++i) ASSERT_EQ(flags[i], 0xAA) << c.size;
  }
}

// ---- Integer keys ------------------------------------------------------------------------

TEST_F(HashTable, IntegerKeysStoreValueCells) {
  // A fourth argument of 2 gives two value cells per entry; put_key copies both from `values`.
  node_id table = ht::create(0, 0, ht::integer_kind, 2);
  EXPECT_EQ(ht::record_of(table).positions, 48u);  // entry size
  cell values[2] = {integer(10), integer(11)};
  cell* stored = ht::put_key(table, 7, values);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored[1].payload2, 11u);
  // Without values, the entry's value cells start unset.
  cell* fresh = ht::put_key(table, 8);
  EXPECT_EQ(fresh[0].header, unset_header);
  EXPECT_EQ(ht::get_key(table, 7)->payload2, 10u);
  EXPECT_EQ(ht::get_key(table, 9), nullptr);
  // put_key on a present key answers the existing cells and leaves their values as they were.
  EXPECT_EQ(ht::put_key(table, 7), ht::get_key(table, 7));  // a present key keeps its values
  EXPECT_EQ(ht::get_key(table, 7)->payload2, 10u);
  EXPECT_TRUE(ht::delete_key(table, 7));
  // A second delete of the same key reports false; only key 8 remains, hence a count of 1.
  EXPECT_FALSE(ht::delete_key(table, 7));
  EXPECT_EQ(ht::get_key(table, 7), nullptr);
  EXPECT_EQ(ht::record_of(table).count, 1u);
}

TEST_F(HashTable, IntegerKeysDeletedAndReplacedEndInASameSizeRehash) {
  node_id table = ht::create(0, 0, ht::integer_kind, 1);
  // Keys 100 and 200 stay live through the loop, while each other key is put and deleted at once.
  ht::put_key(table, 100, std::array{integer(100)}.data());
  ht::put_key(table, 200, std::array{integer(200)}.data());
  int rehashes = 0;
  for (uint32_t k = 1; k <= 60; ++k) {
    // A copy, not a reference: the put below changes the record that record_of refers to.
    const ht::record before = ht::record_of(table);
    ht::put_key(table, k, std::array{integer(int32_t(k))}.data());
    const ht::record& r = ht::record_of(table);
    ASSERT_EQ(r.buckets, 8u) << k;
    // Deleted marks count in `used` until it reaches the bound of 6; the next put then rehashes at
    // the same 8 buckets, since the live count is small.
    if (before.used >= before.upper_bound) {
      ++rehashes;
      EXPECT_EQ(r.used, r.count) << k;  // the deleted marks are gone
      EXPECT_NE(r.block, before.block) << k;
      // Three live entries (100, 200 and k) of one key and one value cell each: 3 × 2 cells.
      EXPECT_EQ(length(r.block), 3u * 2) << k;  // only live entries were copied
    }
    ASSERT_TRUE(ht::delete_key(table, k));
  }
  EXPECT_GT(rehashes, 0);
  EXPECT_EQ(ht::record_of(table).count, 2u);
  EXPECT_EQ(ht::record_of(table).upper_bound, 6u);
  EXPECT_EQ(ht::get_key(table, 100)->payload2, 100u);
  EXPECT_EQ(ht::get_key(table, 200)->payload2, 200u);
  EXPECT_EQ(ht::get_key(table, 60), nullptr);
}

TEST_F(HashTable, IntegerKeysGrowWhenFull) {
  node_id table = ht::create(0, 0, ht::integer_kind, 1);
  // 1000 keys outgrow 1024 buckets (bound 788) and land in 2048 (bound 1576).
  for (uint32_t k = 0; k < 1000; ++k) ht::put_key(table, k * 7919, std::array{integer(int32_t(k))}.data());
  const ht::record& r = ht::record_of(table);
  EXPECT_EQ(r.count, 1000u);
  EXPECT_EQ(r.buckets, 2048u);
  EXPECT_LT(r.used, r.upper_bound);
  for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(ht::get_key(table, k * 7919)->payload2, k);
  EXPECT_EQ(ht::get_key(table, 1), nullptr);
  // An explicit rehash keeps everything; one below the count changes nothing.
  ht::resize(table, 8);
  EXPECT_EQ(ht::record_of(table).buckets, 2048u);
  ht::resize(table, 4096);
  EXPECT_EQ(ht::record_of(table).buckets, 4096u);
  for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(ht::get_key(table, k * 7919)->payload2, k);
}

TEST_F(HashTable, ClearEmptiesEntriesAndBlock) {
  node_id table = ht::create(0, 0, ht::integer_kind, 1);
  for (uint32_t k = 1; k <= 5; ++k) ht::put_key(table, k);
  // Clearing also empties the table's block, yet the table takes new keys afterwards.
  ht::clear(table);
  EXPECT_EQ(ht::record_of(table).count, 0u);
  EXPECT_EQ(ht::record_of(table).used, 0u);
  EXPECT_EQ(length(ht::record_of(table).block), 0u);
  EXPECT_EQ(ht::get_key(table, 3), nullptr);
  ht::put_key(table, 3);
  EXPECT_NE(ht::get_key(table, 3), nullptr);
}

// ---- hash! -------------------------------------------------------------------------------

TEST_F(HashTable, HashKindAnswersTheFirstPositionAndTheOthersThroughFindNext) {
  // The table indexes positions of an existing block; key 1 appears at 0, 2 and 4.
  node_id block = block_of({integer(1), integer(2), integer(1), integer(3), integer(1)});
  node_id table = ht::create(5, block, ht::hash_kind);
  EXPECT_EQ(position(table, ht::find(table, integer(1))), 0);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(all_positions(table, integer(3)), (std::vector<int32_t>{3}));
  EXPECT_TRUE(all_positions(table, integer(9)).empty());
  // count counts distinct keys (1, 2 and 3), not indexed positions.
  EXPECT_EQ(ht::record_of(table).count, 3u);  // distinct keys
}

TEST_F(HashTable, HashKindFindRefinements) {
  // Key 1 sits at 0, 2, 4 and 5.
  node_id block = block_of({integer(1), integer(2), integer(1), integer(3), integer(1), integer(1)});
  node_id table = ht::create(6, block, ht::hash_kind);
  // Fields follow find's arguments after the key, with op 0. A forward search looks at start,
  // start + skip, ...; a reverse one at start - skip, start - 2·skip, .... For example start 5,
  // skip 3, reverse looks at 2 and answers 2, and start 1, skip 3 looks at 1 (a 2) then 4.
  struct search {
    uint32_t start;
    int32_t skip;
    bool last, reverse;
    int32_t expected;
  };
  const search cases[] = {
      {0, 1, false, false, 0}, {1, 1, false, false, 2}, {3, 1, false, false, 4}, {6, 1, false, false, -1},
      {0, 1, true, false, 5},  {5, 1, true, false, 5},  {4, 1, false, true, 2},  {0, 1, false, true, -1},
      {6, 1, false, true, 5},  {1, 3, false, false, 4}, {0, 2, true, false, 4},  {5, 3, false, true, 2},
  };
  for (const search& s : cases)
    EXPECT_EQ(position(table, ht::find(table, integer(1), s.start, s.skip, 0, s.last, s.reverse)), s.expected)
        << "start " << s.start << " skip " << s.skip << " last " << s.last << " reverse " << s.reverse;
}

// Words of one spelling share a bucket whatever their type, as find matches across word types;
// other keys share one only with keys of their type. The search's op decides among them.
TEST_F(HashTable, HashKindBucketsHoldWordsOfAnyTypeAndOtherKeysOfOneTypeAndTheOpDecides) {
  node_id symbols = new_symbol_table();
  int32_t a = intern(symbols, "a"), A = intern(symbols, "A");
  node_id block = block_of({word(a), word(A), word(a, TYPE_SET_WORD), text(U"Key"), text(U"KEY")});
  node_id table = ht::create(5, block, ht::hash_kind);
  // Op 0 matches words of either case and any word type.
  EXPECT_EQ(all_positions(table, word(A)), (std::vector<int32_t>{0, 1, 2}));
  // Op 2 keeps case and type: only the exact word "A" at 1.
  EXPECT_EQ(all_positions(table, word(A), 2), (std::vector<int32_t>{1}));
  EXPECT_EQ(all_positions(table, word(a, TYPE_SET_WORD)), (std::vector<int32_t>{0, 1, 2}));
  // Start 1 skips position 0, and a get-word still finds the word "A".
  EXPECT_EQ(position(table, ht::find(table, word(A, TYPE_GET_WORD), 1, 1, 0)), 1);
  EXPECT_EQ(all_positions(table, text(U"key")), (std::vector<int32_t>{3, 4}));
  // Op 2 with "KEY" matches only the exact spelling at 4; "key" has no exact match, so the search
  // finds nothing.
  EXPECT_EQ(position(table, ht::find(table, text(U"KEY"), 0, 1, 2)), 4);
  EXPECT_EQ(ht::find(table, text(U"key"), 0, 1, 2), nullptr);
}

TEST_F(HashTable, HashKindDeleteRepairsChains) {
  node_id block = block_of({integer(1), integer(2), integer(1), integer(3), integer(1)});
  node_id table = ht::create(5, block, ht::hash_kind);
  // Removes the middle 1 from key 1's chain, leaving the first and last linked.
  ht::delete_at(table, at(block, 2));
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 4}));
  ht::delete_at(table, at(block, 0));
  ht::delete_at(table, at(block, 0));  // a second delete of a position changes nothing
  EXPECT_EQ(position(table, ht::find(table, integer(1))), 4);
  ht::delete_at(table, at(block, 4));
  EXPECT_EQ(ht::find(table, integer(1)), nullptr);
  ht::delete_at(table, at(block, 3));
  // Only key 2 is left indexed after every 1 and the 3 are deleted.
  EXPECT_EQ(ht::record_of(table).count, 1u);
  EXPECT_EQ(position(table, ht::find(table, integer(2))), 1);
  // A freed bucket is taken again.
  push_cell(block, integer(1));
  // The new cell at 5 reuses a freed bucket; put answers 0, where the growth test sees 2 from a
  // put that rebuilt.
  EXPECT_EQ(ht::put(table, at(block, 5)), 0);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{5}));
}

TEST_F(HashTable, HashKindGrowsByRebuildingTheWholeBlock) {
  // A one-cell block that grows as values are appended, so positions match the order of the puts.
  node_id block = alloc_cells(1);
  node_id table = ht::create(0, block, ht::hash_kind);
  std::vector<int32_t> answers;
  for (int32_t v = 0; v < 40; ++v) {
    // Values 0..29 then 0..9 again, so keys 0 to 9 each appear twice.
    push_cell(block, integer(v % 30));
    answers.push_back(ht::put(table, at(block, length(block) - 1)));
  }
  // Six distinct keys fill 8 buckets; the seventh put rebuilds.
  EXPECT_EQ(answers[5], 0);
  EXPECT_EQ(answers[6], 2);
  EXPECT_EQ(ht::record_of(table).count, 30u);
  for (int32_t v = 0; v < 30; ++v) {
    std::vector<int32_t> expected{v};
    if (v < 10) expected.push_back(v + 30);
    ASSERT_EQ(all_positions(table, integer(v)), expected) << v;
  }
}

// The block starts as [1 2 1 3] and becomes [1 7 1 2 1 3].
TEST_F(HashTable, HashKindShiftIndexFollowsInsertionsAndRemovals) {
  node_id block = block_of({integer(1), integer(2), integer(1), integer(3)});
  node_id table = ht::create(4, block, ht::hash_kind);
  // Two cells inserted at position 1.
  buffer_of(block)->tail += 2 * sizeof(cell);
  // The three old cells from 1 move up by two before the index is shifted; the new cells are then
  // put on their own.
  std::memmove(at(block, 3), at(block, 1), 3 * sizeof(cell));
  *at(block, 1) = integer(7);
  *at(block, 2) = integer(1);
  ASSERT_EQ(ht::shift_index(table, 2, 1, 2, true), 0);
  ht::put(table, at(block, 1));
  ht::put(table, at(block, 2));
  // find_next answers the old chain's 0 and 4 before the freshly put 2.
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 4, 2}));
  EXPECT_EQ(position(table, ht::find(table, integer(3))), 5);
  EXPECT_EQ(position(table, ht::find(table, integer(2))), 3);
  // The per-position words moved along: deleting by the new positions works.
  ht::delete_at(table, at(block, 4));
  ht::delete_at(table, at(block, 3));
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(ht::find(table, integer(2)), nullptr);
  // Removing positions 3-4 (already deleted) moves 3 down to 3.
  std::memmove(at(block, 3), at(block, 5), sizeof(cell));
  buffer_of(block)->tail -= 2 * sizeof(cell);
  ASSERT_EQ(ht::shift_index(table, -2, 3, 2, true), 0);
  EXPECT_EQ(position(table, ht::find(table, integer(3))), 3);
  ht::delete_at(table, at(block, 3));
  EXPECT_EQ(ht::find(table, integer(3)), nullptr);
  // Too many cells concerned: refused, nothing changed.
  EXPECT_EQ(ht::shift_index(table, 1, 0, 30001, true), 1);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 2}));
}

TEST_F(HashTable, HashKindMoveIndexFollowsAMovedRun) {
  // [a b c d e] with the run b c moved to start at 3: [a d e b c], and back.
  node_id block = block_of({integer(10), integer(11), integer(12), integer(13), integer(14)});
  node_id table = ht::create(5, block, ht::hash_kind);
  // Writes the values into place without touching the index, as a block move would leave them.
  auto reorder = [&](std::initializer_list<int32_t> values) {
    uint32_t i = 0;
    for (int32_t v : values) *at(block, i++) = integer(v);
  };
  reorder({10, 13, 14, 11, 12});
  // A run of 2 cells from position 1 now starts at 3; afterwards every value is found at its new
  // position.
  ht::move_index(table, 1, 3, 2);
  for (int32_t i = 0; i < 5; ++i)
    ASSERT_EQ(position(table, ht::find(table, *at(block, uint32_t(i)))), i) << "forward " << i;
  reorder({10, 11, 12, 13, 14});
  ht::move_index(table, 3, 1, 2);
  for (int32_t i = 0; i < 5; ++i)
    ASSERT_EQ(position(table, ht::find(table, *at(block, uint32_t(i)))), i) << "back " << i;
  ht::delete_at(table, at(block, 2));
  // The per-position data moved with the run, so deleting at 2 removes 12 and leaves 13 at 3.
  EXPECT_EQ(ht::find(table, integer(12)), nullptr);
  EXPECT_EQ(position(table, ht::find(table, integer(13))), 3);
}

TEST_F(HashTable, HashKindClearPartRebuildAndCopy) {
  node_id block = block_of({integer(1), integer(2), integer(1), integer(3)});
  node_id table = ht::create(4, block, ht::hash_kind);
  // Copied before clear_part, so the twin keeps the whole index and, as checked below, a block of
  // its own.
  node_id twin = ht::copy(table);
  // Unindexes positions 1 and 2: the second 1 and the 2 drop out, while the 3 at 3 stays.
  ht::clear_part(table, 1, 2);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0}));
  EXPECT_EQ(ht::find(table, integer(2)), nullptr);
  EXPECT_EQ(position(table, ht::find(table, integer(3))), 3);
  // The copy kept its own arrays and block.
  EXPECT_NE(ht::record_of(twin).block, block);
  EXPECT_EQ(all_positions(twin, integer(1)), (std::vector<int32_t>{0, 2}));
  // Re-indexes the whole block at the size a create of 100 gives (256 buckets), bringing both 1s
  // back.
  ht::rebuild(table, 100);
  EXPECT_EQ(ht::record_of(table).buckets, 256u);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 2}));
  ht::clear_part(table, 0, 4);
  EXPECT_EQ(ht::record_of(table).count, 0u);
  EXPECT_EQ(ht::find(table, integer(3)), nullptr);
  EXPECT_EQ(length(block), 4u);  // the block belongs to the hash!
  ht::resize(table, 64);
  // Puts the block back from position 0 with a second argument of 1; both 1s answer again.
  ht::put_all(table, 0, 1);
  EXPECT_EQ(all_positions(table, integer(1)), (std::vector<int32_t>{0, 2}));
}

// ---- map! --------------------------------------------------------------------------------

// A map! table keeps each bucket's hash, so that its growth moves hashes instead of hashing
// the keys again; keys stay found through every growth and in a copy.
TEST_F(HashTable, MapKindKeepsEachBucketsHashThroughGrowthAndCopies) {
  // An empty block: keys and values are appended as pairs, each key followed by its value.
  node_id block = block_of({});
  node_id table = ht::create(1, block, ht::map_kind);
  const uint32_t first_buckets = ht::record_of(table).buckets;
  for (int32_t i = 0; i < 300; ++i) {
    std::u32string key = U"key";
    for (char c : std::to_string(i)) key += static_cast<char32_t>(c);
    push_cell(block, text(key));
    push_cell(block, integer(i));
    // Each put gets the key cell's position and answers 0, as for a new key.
    ASSERT_EQ(ht::put(table, at(block, length(block) - 2)), 0) << i;
  }
  ASSERT_GT(ht::record_of(table).buckets, first_buckets);
  auto check = [](node_id t) {
    const ht::record& r = ht::record_of(t);
    // Flags are read 32 bits at a time, 16 buckets per word and 2 bits each; state 0 marks a
    // bucket in use.
    const auto* flags = reinterpret_cast<const uint32_t*>(buffer_of(r.flags)->data());
    const auto* keys = reinterpret_cast<const int32_t*>(buffer_of(r.keys)->data());
    // For map! the positions array holds each bucket's stored hash, checked against hashing the
    // key again.
    const auto* hashes = reinterpret_cast<const uint32_t*>(buffer_of(r.positions)->data());
    uint32_t in_use = 0;
    for (uint32_t b = 0; b < r.buckets; ++b) {
      if (((flags[b >> 4] >> ((b & 15) << 1)) & 3) != 0) continue;
      ++in_use;
      EXPECT_EQ(hashes[b], ht::hash_value(*at(r.block, static_cast<uint32_t>(keys[b])))) << b;
    }
    EXPECT_EQ(in_use, 300u);
  };
  check(table);
  node_id copied = ht::copy(table);
  check(copied);
  // Key 299 is the 300th pair, at 2 × 299; the default op finds it in another case.
  EXPECT_EQ(position(table, ht::find(table, text(U"KEY299"))), 598);
  EXPECT_EQ(position(copied, ht::find(copied, text(U"Key7"))), 14);
  // Op 2 keeps case, and the stored key reads "key299".
  EXPECT_EQ(ht::find(table, text(U"KEY299"), 0, 1, 2), nullptr);
}

TEST_F(HashTable, MapKindMergesRepeatedKeysAndNormalisesWords) {
  node_id symbols = new_symbol_table();
  int32_t b = intern(symbols, "b");
  // Pairs: "a" 1, "A" 2, b 3, b: 4, "a" 5. Only same-case text and words of any type merge into
  // one pair.
  node_id block = block_of({text(U"a"), integer(1), text(U"A"), integer(2), word(b), integer(3),
                            word(b, TYPE_SET_WORD), integer(4), text(U"a"), integer(5)});
  node_id table = ht::create(5, block, ht::map_kind);
  // Three pairs remain: "a" at 0, "A" at 2, and b at 4.
  ASSERT_EQ(length(block), 6u);
  EXPECT_EQ(ht::record_of(table).count, 3u);
  EXPECT_EQ(at(block, 1)->payload2, 5u);  // "a" took the later value
  // The two words became one key, stored as a set-word with the later value 4.
  EXPECT_EQ(at(block, 4)->type(), TYPE_SET_WORD);
  EXPECT_EQ(at(block, 5)->payload2, 4u);
  // Any word type finds the set-word! key; op 0 ignores case, op 2 does not.
  for (uint8_t type : {uint8_t{15}, uint8_t{16}, uint8_t{17}, uint8_t{18}})
    EXPECT_EQ(position(table, ht::find(table, word(b, type))), 4) << int(type);
  EXPECT_EQ(position(table, ht::find(table, text(U"A"), 0, 1, 2)), 2);
  // Op 0 folds case but not accents: "à" does not find "a".
  EXPECT_EQ(ht::find(table, text(U"\u00E0"), 0, 1, 0), nullptr);
  std::vector<int32_t> both = all_positions(table, text(U"a"));
  // Sorted first, since the order of answers for the two keys is not fixed here.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(all_positions(table, text(U"a"), 2), (std::vector<int32_t>{0}));
}

TEST_F(HashTable, MapKindDeleteKeepsThePairAndPutAllRevivesIt) {
  node_id block = block_of({integer(1), integer(10), integer(2), integer(20)});
  node_id table = ht::create(2, block, ht::map_kind);
  // A second delete of the same pair changes nothing, so the count drops only once.
  ht::delete_at(table, at(block, 0));
  ht::delete_at(table, at(block, 0));
  EXPECT_EQ(ht::record_of(table).count, 1u);
  // The deleted pair's value cell has a zero header, while its key cell stays in the block and
  // indexed.
  EXPECT_EQ(at(block, 1)->header, 0u);
  EXPECT_EQ(position(table, ht::find(table, integer(1))), 0);  // the key stays indexed
  // A rebuild counts only live pairs.
  ht::rebuild(table, 2);
  EXPECT_EQ(ht::record_of(table).count, 1u);
  push_cell(block, integer(1));
  push_cell(block, integer(11));
  // The pushed pair at 4 matches the deleted key 1, so put_all merges it into the old pair: the
  // block shrinks back to 4 cells and the count returns to 2.
  ht::put_all(table, 4, 2);
  EXPECT_EQ(length(block), 4u);
  EXPECT_EQ(at(block, 1)->payload2, 11u);
  EXPECT_EQ(ht::record_of(table).count, 2u);
  ht::clear(table);
  // For map! a clear also empties the block.
  EXPECT_EQ(length(block), 0u);
  EXPECT_EQ(ht::find(table, integer(2)), nullptr);
}

TEST_F(HashTable, MapKindGrowsOnPut) {
  node_id block = alloc_cells(2);
  node_id table = ht::create(0, block, ht::map_kind);
  for (int32_t k = 0; k < 100; ++k) {
    push_cell(block, integer(k));
    push_cell(block, integer(k * 2));
    ht::put_all(table, length(block) - 2, 2);
  }
  EXPECT_EQ(ht::record_of(table).count, 100u);
  // 100 keys exceed the bound of 98 for 128 buckets, so 256.
  EXPECT_EQ(ht::record_of(table).buckets, 256u);
  for (int32_t k = 0; k < 100; ++k) ASSERT_EQ(position(table, ht::find(table, integer(k))), 2 * k);
}

// ---- Symbols -----------------------------------------------------------------------------

TEST_F(HashTable, InterningLinksCaseVariantsToTheFirstSpelling) {
  node_id symbols = new_symbol_table();
  // Ids are 1-based, in the order names are first interned.
  EXPECT_EQ(intern(symbols, "foo"), 1);
  EXPECT_EQ(intern(symbols, "Foo"), 2);
  // A case variant links to the first spelling; the first spelling itself has no link.
  EXPECT_EQ(alias_of(symbols, 2), 1);
  EXPECT_EQ(alias_of(symbols, 1), -1);
  EXPECT_EQ(intern(symbols, "foo"), 1);
  EXPECT_EQ(intern(symbols, "Foo"), 2);
  // A variant of a variant still names the first spelling.
  EXPECT_EQ(intern(symbols, "FOO"), 3);
  // "FOO" links to 1, the first spelling, not to "Foo".
  EXPECT_EQ(alias_of(symbols, 3), 1);
  EXPECT_EQ(ht::symbol_resolve(3), 1u);
  EXPECT_EQ(ht::symbol_resolve(1), 1u);
  // Caseless interning answers the existing symbol and makes no record.
  EXPECT_EQ(intern(symbols, "fOO", true), 1);
  EXPECT_EQ(intern(symbols, "Foo", true), 2);
  // Still three records: caseless interning added none.
  EXPECT_EQ(length(ht::record_of(symbols).block), 3u);
  // Only ASCII letters fold: accented letters of another case are distinct symbols.
  EXPECT_EQ(intern(symbols, "\xC3\xA9t\xC3\xA9"), 4);
  // The two spellings differ only in a non-ASCII letter, so the second is a new symbol with no
  // link.
  EXPECT_EQ(intern(symbols, "\xC3\x89t\xC3\xA9"), 5);
  EXPECT_EQ(alias_of(symbols, 5), -1);
  // A record: header 13, no spelling yet, the name bytes with a NUL after the tail.
  const cell& record = *at(ht::record_of(symbols).block, 1);
  EXPECT_EQ(record.header, 13u);
  EXPECT_EQ(record.payload2, 0u);
  series_buffer* name = buffer_of(record.payload3);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(name->head()), name->used()), "Foo");
  EXPECT_EQ(name->head()[3], 0);
}

TEST_F(HashTable, SymbolTableGrowsAndKeepsIds) {
  node_id symbols = new_symbol_table();
  std::vector<int32_t> ids;
  // 3000 names force the symbol table to grow several times.
  for (int i = 0; i < 3000; ++i) ids.push_back(intern(symbols, "word-" + std::to_string(i)));
  EXPECT_GE(ht::record_of(symbols).buckets, 4096u);
  // Ids survive growth: the name interned at step i still answers i + 1.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(intern(symbols, "word-" + std::to_string(i)), i + 1);
  EXPECT_EQ(intern(symbols, "WORD-17"), 3001);
  // "word-17" was interned at step 17 and got id 18.
  EXPECT_EQ(alias_of(symbols, 3001), 18);
}

TEST_F(HashTable, ContextWordListFindsAndAddsSymbols) {
  node_id symbols = new_symbol_table();
  int32_t foo = intern(symbols, "foo"), Foo = intern(symbols, "Foo"), bar = intern(symbols, "bar");
  node_id list = ht::create(0, 0, ht::symbol_kind);
  // An arbitrary node id that the added record stores in payload1.
  const node_id context = 77;
  int32_t index = -5;
  // With true and no context, an empty list answers -1, leaves index as passed and adds nothing.
  EXPECT_EQ(ht::find_symbol(list, uint32_t(foo), true, 0, &index), -1);
  EXPECT_EQ(index, -5);
  EXPECT_EQ(length(ht::record_of(list).block), 0u);
  // With false and a nonzero context, a missing symbol is added: the answer is -1 and index
  // receives the new position 0.
  EXPECT_EQ(ht::find_symbol(list, uint32_t(Foo), false, context, &index), -1);
  EXPECT_EQ(index, 0);
  const cell& added = *at(ht::record_of(list).block, 0);
  EXPECT_EQ(added.header, 15u);
  EXPECT_EQ(added.payload1, context);
  EXPECT_EQ(added.payload2, uint32_t(Foo));
  EXPECT_EQ(added.payload3, 0u);
  // false with context 0 looks for the exact symbol only, finds no foo and adds nothing, so bar
  // lands at 1 next.
  EXPECT_EQ(ht::find_symbol(list, uint32_t(foo), false, 0, &index), -1);
  // true also accepts a case variant: foo finds Foo at 0.
  EXPECT_EQ(ht::find_symbol(list, uint32_t(foo), true, 0, &index), 0);
  ht::find_symbol(list, uint32_t(bar), false, context, &index);
  EXPECT_EQ(index, 1);
  // With both spellings present, the exact one is preferred.
  ht::find_symbol(list, uint32_t(foo), false, context, &index);
  // Exact foo is now at 2 and preferred over the variant at 0.
  EXPECT_EQ(ht::find_symbol(list, uint32_t(foo), true, 0, &index), 2);
  EXPECT_EQ(ht::find_symbol(list, uint32_t(Foo), true, 0, &index), 0);
  EXPECT_EQ(index, 0);
  // Word lists also answer find by word.
  EXPECT_EQ(position(list, ht::find(list, word(bar))), 1);
}

TEST_F(HashTable, ContextWordListGrowsSixteenOrThirtyTwoFold) {
  node_id full = ht::create(0, 0, ht::symbol_kind);
  // Six symbols fill the 8 buckets (bound 6).
  for (uint32_t s = 1; s <= 6; ++s) ht::find_symbol(full, s, false, 1, nullptr);
  ASSERT_EQ(ht::record_of(full).buckets, 8u);
  // The seventh add grows the full table 32-fold, to 256 buckets.
  ht::find_symbol(full, 7, false, 1, nullptr);
  EXPECT_EQ(ht::record_of(full).buckets, 256u);
  EXPECT_EQ(ht::record_of(full).upper_bound, 197u);
  for (uint32_t s = 1; s <= 7; ++s) ASSERT_EQ(ht::find_symbol(full, s, false, 0, nullptr), int32_t(s - 1));

  node_id sparse = ht::create(0, 0, ht::symbol_kind);
  for (uint32_t s = 1; s <= 6; ++s) ht::find_symbol(sparse, s, false, 1, nullptr);
  // Three of the six entries are deleted in place, their positions kept.
  for (uint32_t p = 0; p < 3; ++p) ht::delete_at(sparse, at(ht::record_of(sparse).block, p));
  ht::find_symbol(sparse, 7, false, 1, nullptr);
  // With deleted entries present, the growth is 16-fold, to 128 buckets; the live count is 4.
  EXPECT_EQ(ht::record_of(sparse).buckets, 128u);
  EXPECT_EQ(ht::record_of(sparse).count, 4u);
  EXPECT_EQ(ht::find_symbol(sparse, 2, false, 0, nullptr), -1);
  // Symbol 5 keeps position 4 through the growth.
  EXPECT_EQ(ht::find_symbol(sparse, 5, false, 0, nullptr), 4);
}

TEST_F(HashTable, ContextWordListCopyIsIndependent) {
  node_id list = ht::create(0, 0, ht::symbol_kind);
  for (uint32_t s = 1; s <= 3; ++s) ht::find_symbol(list, s, false, 1, nullptr);
  // Built from the existing list with a fourth argument of 2, the new table starts with the same
  // entries at the same positions.
  node_id twin = ht::create(0, list, ht::symbol_kind, 2);
  ht::find_symbol(twin, 9, false, 2, nullptr);
  // The twin's addition does not reach the original list.
  EXPECT_EQ(ht::find_symbol(list, 9, false, 0, nullptr), -1);
  EXPECT_EQ(ht::find_symbol(twin, 9, false, 0, nullptr), 3);
  EXPECT_EQ(ht::find_symbol(twin, 2, false, 0, nullptr), 1);
}

// ---- Collector support -------------------------------------------------------------------

std::vector<node_id> marked_nodes;
// Globals shared by the collector tests; each test clears them first.
std::vector<std::pair<const cell*, const cell*>> marked_ranges;

// Sets the marked flag and logs the node, answering true only when the node was not marked before.
bool record_mark(node_id node) {
  series_buffer* buffer = buffer_of(node);
  bool fresh = !(buffer->flags & series_flag::marked);
  buffer->flags |= series_flag::marked;
  marked_nodes.push_back(node);
  return fresh;
}
// Logs each cell range handed over, as first and one-past-last.
void record_cells(cell* first, cell* last) { marked_ranges.emplace_back(first, last); }

bool marked(node_id node) { return std::find(marked_nodes.begin(), marked_nodes.end(), node) != marked_nodes.end(); }

TEST_F(HashTable, MarkReachesEveryArrayOfAHash) {
  marked_nodes.clear();
  marked_ranges.clear();
  node_id block = block_of({integer(1), integer(1), integer(2)});
  node_id table = ht::create(3, block, ht::hash_kind);
  ht::record r = ht::record_of(table);
  // The chain node stored at index 1 of the chains array must be marked as well.
  node_id chain = array::pick_ptr(r.chains, 1);
  ht::mark(table, {record_mark, record_cells});
  for (node_id node : {table, r.positions, r.chains, chain, r.flags, r.keys, block}) EXPECT_TRUE(marked(node)) << node;
  ASSERT_EQ(marked_ranges.size(), 1u);
  EXPECT_EQ(marked_ranges[0].first, at(block, 0));
  // The block's three cells are handed over once, ending one past the last cell.
  EXPECT_EQ(marked_ranges[0].second, at(block, 3));
  // A record marked already (as a plain series) still has its arrays marked; cells that were
  // marked are not handed on again.
  for (node_id node : marked_nodes) buffer_of(node)->flags &= ~series_flag::marked;
  marked_nodes.clear();
  marked_ranges.clear();
  buffer_of(table)->flags |= series_flag::marked;
  ht::mark(table, {record_mark, record_cells});
  for (node_id node : {r.positions, r.chains, chain, r.flags, r.keys, block}) EXPECT_TRUE(marked(node)) << node;
  size_t before = marked_ranges.size();
  // With everything now marked, a third mark hands over no cell ranges.
  ht::mark(table, {record_mark, record_cells});
  EXPECT_EQ(marked_ranges.size(), before);
  // Leaves no node marked for the tests that follow.
  for (node_id node : marked_nodes) buffer_of(node)->flags &= ~series_flag::marked;
}

TEST_F(HashTable, OwnersTableMarksKeysAndSweepsDeadOnes) {
  marked_nodes.clear();
  marked_ranges.clear();
  // Owner table with three value cells per entry, keyed by node id.
  node_id owners = ht::create(0, 0, ht::owners_kind, 3);
  node_id owned_block = block_of({integer(1)}), owned_text = alloc_bytes(4), loose = alloc_bytes(4);
  node_id context = alloc_cells(2), dead_context = alloc_cells(2);
  // Type 32 cells whose payload1 names a context; one context will count as alive at the sweep and
  // one will not.
  const cell object{32, context, 0, 0}, dead_object{32, dead_context, 0, 0};
  ht::put_key(owners, owned_block, std::array{cell{TYPE_BLOCK, 0, owned_block, 0}, object, word(1)}.data());
  ht::put_key(owners, owned_text, std::array{text(U"x"), object, word(1)}.data());
  // The loose entry's first value is a type-2 cell that refers to no series, and its owner's
  // context is the dead one.
  ht::put_key(owners, loose, std::array{cell{2, 0, 0, 0}, dead_object, word(1)}.data());

  ht::mark(owners, {record_mark, record_cells});
  EXPECT_TRUE(marked(owned_block));
  EXPECT_TRUE(marked(owned_text));
  EXPECT_TRUE(marked(ht::record_of(owners).block));
  // The owned block's cells were marked, the byte series has none.
  bool block_cells = false;
  for (auto& range : marked_ranges) block_cells |= range.first == at(owned_block, 0);
  EXPECT_TRUE(block_cells);

  // Sweep as if the text and the dead owner had not been reached.
  buffer_of(owned_text)->flags &= ~series_flag::marked;
  buffer_of(context)->flags |= series_flag::marked;
  buffer_of(dead_context)->flags &= ~series_flag::marked;
  ht::sweep(owners);
  EXPECT_NE(ht::get_key(owners, owned_block), nullptr);
  // The text was not marked, so its entry goes.
  EXPECT_EQ(ht::get_key(owners, owned_text), nullptr);
  // The entry whose owning context was not marked also goes; only owned_block survives.
  EXPECT_EQ(ht::get_key(owners, loose), nullptr);
  EXPECT_EQ(ht::record_of(owners).count, 1u);
  for (node_id node : marked_nodes) buffer_of(node)->flags &= ~series_flag::marked;
  // Clears the contexts' marks too, leaving no flags set after the test.
  for (node_id node : {context, dead_context}) buffer_of(node)->flags &= ~series_flag::marked;
}

}  // namespace
}  // namespace tav
