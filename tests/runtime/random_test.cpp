// The random generator: its fixed sequences, the integer draw and the secure source.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/hashtable.hpp"
#include "runtime/murmur.hpp"
#include "runtime/random.hpp"

namespace tav {
namespace {

std::vector<int32_t> draws(int count, int32_t n) {
  std::vector<int32_t> result;
  for (int i = 0; i < count; ++i) result.push_back(rng::random_int(false, n));
  return result;
}

TEST(Random, SeededAndUnseededSequences) {
  rng::seed(1);
  EXPECT_EQ(draws(3, 1000), (std::vector<int32_t>{450, 37, 984}));
  rng::seed(1);
  EXPECT_EQ(draws(3, 1000), (std::vector<int32_t>{450, 37, 984}));

  rng::init();
  EXPECT_EQ(hashtable::murmur3_32("seed", 4), murmur::hash("seed", 4, 0x0055660Cu));  // the string hash's seed
  EXPECT_EQ(draws(3, 1000), (std::vector<int32_t>{753, 781, 267}));
  rng::init();
  EXPECT_EQ(draws(3, 1000), (std::vector<int32_t>{753, 781, 267}));
}

// Raw draws, including those after the first and second twist and seeds whose words are
// negative, where a logical shift would give other values.
TEST(Random, RawDrawsAcrossTwists) {
  struct sample {
    int32_t seed;
    int position;  // 0-based draw number after seeding
    int32_t value;
  };
  const sample samples[] = {
      {19650218, 0, 1573102752}, {19650218, 1, 2054623780}, {19650218, 2, 1026451266},
      {1, 0, 4194449},           {1, 623, 1575299422},      {1, 624, 462010977},
      {1, 625, 662441838},       {-1, 0, 0},                {-1, 1, 4194449},
      {-1, 1247, 19286465},      {-1, 1248, 1492486430},    {-1, 1250, 1434964905},
      {INT32_MIN, 0, 403700220}, {INT32_MIN, 2, 1464508349},
  };
  for (const sample& s : samples) {
    rng::seed(s.seed);
    int32_t value = -1;
    for (int i = 0; i <= s.position; ++i) value = rng::next();
    EXPECT_EQ(value, s.value) << "seed " << s.seed << " draw " << s.position;
  }
}

// With n just above 2^30 nearly half the draws lie above the largest multiple of n and
// must be drawn again: seed 1's second raw draw (1284266036) is skipped.
TEST(Random, RejectsDrawsAboveTheLastWholeMultiple) {
  rng::seed(1);
  EXPECT_EQ(draws(4, 1073741825), (std::vector<int32_t>{4194450, 226251984, 714404584, 850230423}));
}

TEST(Random, IntegerDrawRangesForBothSources) {
  rng::init();
  for (bool secure : {false, true}) {
    EXPECT_EQ(rng::random_int(secure, 0), 0);
    struct range {
      int32_t n, low, high;
    };
    const range ranges[] = {
        {1, 1, 1}, {-1, -1, -1}, {6, 1, 6}, {-1000, -1000, -1},
        {INT32_MAX, 1, INT32_MAX}, {INT32_MIN, INT32_MIN, -1},
    };
    for (const range& r : ranges)
      for (int i = 0; i < 2000; ++i) {
        int32_t v = rng::random_int(secure, r.n);
        ASSERT_GE(v, r.low) << r.n << (secure ? " secure" : "");
        ASSERT_LE(v, r.high) << r.n << (secure ? " secure" : "");
      }
    for (int i = 0; i < 5000; ++i) {
      ASSERT_GE(secure ? rng::secure_next() : rng::next(), 0);
    }
  }
}

TEST(Random, SmallRangesAreEvenlyCovered) {
  for (bool secure : {false, true}) {
    std::array<int, 3> counts{};
    for (int i = 0; i < 30000; ++i) ++counts[static_cast<size_t>(rng::random_int(secure, 3) - 1)];
    for (int c : counts) EXPECT_NEAR(c, 10000, 600) << (secure ? "secure" : "");
  }
}

TEST(Random, SecureDrawsLeaveTheGeneratorAlone) {
  rng::seed(7);
  const int32_t first = rng::next();
  rng::seed(7);
  bool varied = false;
  const int32_t secure = rng::secure_next();
  for (int i = 0; i < 8; ++i) varied |= rng::secure_next() != secure;
  EXPECT_TRUE(varied);
  EXPECT_EQ(rng::next(), first);
}

}  // namespace
}  // namespace tav
