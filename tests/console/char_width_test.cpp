// Character display width: the widths of a table of code points and the runs of zero and double
// width they make.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/char_width.hpp"

namespace tav::testing {
namespace {

TEST(char_width, widths_of_marks_controls_wide_and_plain_characters) {
  const struct {
    uint32_t cp;
    int width;
  } cases[] = {
      {'a', 1},     {0x0301, 0},  {0x4E00, 2},  {0xFF01, 2},  {0x1F600, 2}, {9, 1},       {0x7F, 1},
      {0xA0, 1},    {0x200B, 1},  {0, 0},       {0x00AD, 1},  {0x200D, 1},  {0x0600, 0},  {0x1160, 0},
      {0x11FF, 0},  {0x1100, 2},  {0x115F, 2},  {0xAC00, 2},  {0x20000, 2}, {0x2FFFD, 2}, {0x2FFFE, 1},
      {0x3FFFD, 2}, {0xE0100, 0}, {0xE01EF, 0}, {0xE01F0, 1}, {0x1FAF6, 2}, {0x1FAF7, 1}, {0x9F, 1},
      {0x10FFFF, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal::char_width(c.cp), c.width) << std::hex << c.cp;
}

// The (low, high) pairs of the runs of code points above NUL that take `width` cells.
std::vector<uint32_t> runs_of_width(int width) {
  std::vector<uint32_t> pairs;
  for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (terminal::char_width(cp) != width) continue;
    if (!pairs.empty() && pairs.back() == cp - 1)
      pairs.back() = cp;
    else
      pairs.insert(pairs.end(), {cp, cp});
  }
  return pairs;
}

TEST(char_width, the_tables_give_the_stated_runs) {
  const std::vector<uint32_t> zero = runs_of_width(0), wide = runs_of_width(2);
  EXPECT_EQ(zero.size(), 2u * 349);
  EXPECT_EQ(wide.size(), 2u * 123);  // 122 ranges; marks inside 3000-303E split it, marks take others' ends
  EXPECT_EQ(std::vector<uint32_t>(zero.begin(), zero.begin() + 2), (std::vector<uint32_t>{0x300, 0x36F}));
  EXPECT_EQ(std::vector<uint32_t>(zero.end() - 2, zero.end()), (std::vector<uint32_t>{0xE0100, 0xE01EF}));
  EXPECT_EQ(std::vector<uint32_t>(wide.begin(), wide.begin() + 2), (std::vector<uint32_t>{0x1100, 0x115F}));
  EXPECT_EQ(std::vector<uint32_t>(wide.end() - 6, wide.end()),
            (std::vector<uint32_t>{0x1FAF0, 0x1FAF6, 0x20000, 0x2FFFD, 0x30000, 0x3FFFD}));
}

// The search against a scan of every pair: each bound, and the code points beside each bound.
TEST(char_width, range_search_agrees_with_a_scan_at_every_bound) {
  const std::vector<uint32_t> wide = runs_of_width(2);
  auto scanned = [&](uint32_t cp) {
    for (size_t i = 0; i < wide.size(); i += 2)
      if (wide[i] <= cp && cp <= wide[i + 1]) return true;
    return false;
  };
  for (size_t i = 0; i < wide.size(); ++i)
    for (uint32_t cp : {wide[i] - 1, wide[i], wide[i] + 1})
      EXPECT_EQ(terminal::char_in_ranges_p(cp, wide.data(), wide.size()), scanned(cp)) << std::hex << cp;
  EXPECT_FALSE(terminal::char_in_ranges_p(5, wide.data(), 0));
}

}  // namespace
}  // namespace tav::testing
