// Case folding: code point mapping in both directions, and the in-place
// case change of unit runs with widening.
#include "runtime/case_folding.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/runtime/unit_buffer.hpp"

namespace tav {

// Prints a case_pair as a hex pair, so a failed comparison shows code points instead of raw bytes.
void PrintTo(const case_pair& p, std::ostream* out) { *out << std::hex << "{" << p.from << ", " << p.to << "}"; }

namespace {

// For each direction and plane, every code point is tried, and those change_char changes are
// collected. The count and the first and last pairs are then checked, for example 1175 uppercase
// mappings in the BMP, running from 0x61→0x41 to 0xFF5A→0xFF3A.
TEST(CaseFolding, MapsTheUnicode11SimpleMappings) {
  struct row {
    bool upper, astral;
    size_t count;
    case_pair first, last;
  };
  const row rows[] = {
      {true, false, 1175, {0x61, 0x41}, {0xFF5A, 0xFF3A}},
      {false, false, 1158, {0x41, 0x61}, {0xFF3A, 0xFF5A}},
      {true, true, 225, {0x10428, 0x10400}, {0x1E943, 0x1E921}},
      {false, true, 225, {0x10400, 0x10428}, {0x1E921, 0x1E943}},
  };
  for (const row& r : rows) {
    std::vector<case_pair> mapped;
    // Astral rows scan 0x10000 to 0x10FFFF, the others 0 to 0xFFFF.
    for (uint32_t cp = r.astral ? 0x10000 : 0; cp <= (r.astral ? 0x10FFFF : 0xFFFF); ++cp)
      if (uint32_t to = case_folding::change_char(cp, r.upper); to != cp) mapped.push_back({cp, to});
    ASSERT_EQ(mapped.size(), r.count);
    EXPECT_EQ(mapped.front(), r.first);
    EXPECT_EQ(mapped.back(), r.last);
  }
}

TEST(CaseFolding, ChangesOneCodePoint) {
  struct row {
    uint32_t cp, upper, lower;
  };
  // Each row holds a code point, its upper form and its lower form. 0xFF uppercases to 0x178,
  // outside the byte range. Final sigma 0x3C2 uppercases to 0x3A3, but 0x3A3 lowercases to 0x3C3.
  // Digits, 0, 0xFFFF, emoji and range ends map to themselves.
  const row rows[] = {
      {0x61, 0x41, 0x61},          {0x41, 0x41, 0x61},          {0xFF, 0x178, 0xFF},
      {0x178, 0x178, 0xFF},        {0x3A3, 0x3A3, 0x3C3},       {0x3C2, 0x3A3, 0x3C2},
      {'0', '0', '0'},             {'!', '!', '!'},             {0, 0, 0},
      {0xFFFF, 0xFFFF, 0xFFFF},    {0x10428, 0x10400, 0x10428}, {0x10400, 0x10400, 0x10428},
      {0x1E922, 0x1E900, 0x1E922}, {0x1E943, 0x1E921, 0x1E943}, {0x1E921, 0x1E921, 0x1E943},
      {0x1F600, 0x1F600, 0x1F600}, {0x10000, 0x10000, 0x10000}, {0x10FFFF, 0x10FFFF, 0x10FFFF},
      // Newer than the tables: Vithkuqi and the Latin additions stay as they are.
      {0x10597, 0x10597, 0x10597}, {0x10570, 0x10570, 0x10570}, {0xA7C0, 0xA7C0, 0xA7C0},
      {0x0282, 0x0282, 0x0282},
  };
  for (const row& r : rows) {
    EXPECT_EQ(case_folding::change_char(r.cp, true), r.upper) << std::hex << r.cp;
    EXPECT_EQ(case_folding::change_char(r.cp, false), r.lower) << std::hex << r.cp;
  }
  // Text of one-byte units is folded through the byte table: it answers as change_char does.
  for (uint32_t cp = 0; cp < 256; ++cp) EXPECT_EQ(case_folding::upper_of_byte[cp], case_folding::change_char(cp, true)) << cp;
}

TEST(CaseFolding, ChangingUnitsWidensWhenTheMappingNeedsIt) {
  // Units are one byte wide. The upper form of 0xFF is 0x178, which does not fit in one byte, so
  // the sink must widen to 2 bytes.
  unit_buffer text(1, {'a', 0xFF, 'b', 0xE9});
  case_folding::change_units(text.sink, 0, 4, true);
  EXPECT_EQ(text.sink.width, 2u);
  EXPECT_EQ(text.code_points(), (std::vector<uint32_t>{'A', 0x178, 'B', 0xC9}));
  // The run widens once, with a single call for room, even though 0xE9→0xC9 later fits in a byte.
  EXPECT_EQ(text.room_calls, 1);

  unit_buffer part(1, {'a', 'b', 'c', 'd', 'e'});
  // Only the three units from offset 1 change, leaving 'a' and 'e' as they are. Each result fits
  // in a byte, so no room is asked for.
  case_folding::change_units(part.sink, 1, 3, true);
  EXPECT_EQ(part.code_points(), (std::vector<uint32_t>{'a', 'B', 'C', 'D', 'e'}));
  EXPECT_EQ(part.sink.width, 1u);
  EXPECT_EQ(part.room_calls, 0);

  // Four-byte units hold astral code points: 0x1E922 is already lower and stays, while 0x10400
  // becomes 0x10428.
  unit_buffer astral(4, {0x1E922, 0x10400, 'X'});
  case_folding::change_units(astral.sink, 0, 3, false);
  EXPECT_EQ(astral.code_points(), (std::vector<uint32_t>{0x1E922, 0x10428, 'x'}));
}

}  // namespace
}  // namespace tav
