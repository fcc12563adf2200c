// Externals registry: slots and their lists, growth, release through the types, the sweep.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/externals.hpp"
#include "runtime/heap.hpp"

namespace tav {
namespace {

// Each test gets a registry of its own; the process's one is put back afterwards.
class Externals : public ::testing::Test {
 protected:
  // Saves the process's registry before init builds a fresh one. released is static, so it is
  // cleared here for each test.
  void SetUp() override {
    saved_ = externals::state();
    externals::init();
    released.clear();
  }
  // Frees the two tables this test's registry allocated, then puts the saved registry back.
  void TearDown() override {
    heap_free(externals::state().types);
    heap_free(externals::state().slots);
    externals::state() = saved_;
  }

  static std::vector<void*> released;
  static void record(void* object) { released.push_back(object); }

  // Indexes on the live list, head first.
  static std::vector<int32_t> live() {
    std::vector<int32_t> indexes;
    // The live list is linked through each slot's next field and ends at -1.
    for (int32_t i = externals::state().live_head; i != -1; i = externals::state().slots[i].next) indexes.push_back(i);
    return indexes;
  }

 private:
  externals::registry saved_{};
};

std::vector<void*> Externals::released;

int objects[8];

// Type numbers start at 1 while types[0] holds the first type. Type 0 is stored by the sweep test
// as a type that releases nothing.
TEST_F(Externals, TypesAreNumberedFromOne) {
  EXPECT_EQ(externals::register_type("image", record), 1u);
  EXPECT_EQ(externals::register_type("other", nullptr), 2u);
  EXPECT_STREQ(externals::state().types[0].name, "image");
}

// The table starts with 1000 slots. The 999th store leaves it at that size, and the 1000th, which
// takes the last free slot, doubles it to 2000. Every earlier index still holds its own object.
TEST_F(Externals, TakingTheLastFreeSlotDoublesTheTableAndKeepsEveryIndex) {
  uint32_t type = externals::register_type("image", record);
  std::vector<int32_t> indexes;
  std::vector<int> payload(1001);
  for (int i = 0; i < 999; ++i) indexes.push_back(externals::store(&payload[i], type));
  EXPECT_EQ(externals::state().capacity, 1000u);
  indexes.push_back(externals::store(&payload[999], type));
  EXPECT_EQ(externals::state().capacity, 2000u);
  indexes.push_back(externals::store(&payload[1000], type));

  EXPECT_EQ(std::set<int32_t>(indexes.begin(), indexes.end()).size(), 1001u);
  for (size_t i = 0; i < indexes.size(); ++i) {
    ASSERT_GE(indexes[i], 0);
    ASSERT_LT(indexes[i], 2000);
    EXPECT_EQ(externals::state().slots[indexes[i]].object, &payload[i]);
  }
  EXPECT_EQ(live().size(), 1001u);
}

// Only the first mark of a live slot answers true. A non-null object passed with a later mark
// replaces the stored one, while null leaves it as it is. A free slot and -1 answer false.
TEST_F(Externals, MarkAnswersWhetherTheSlotWasUnmarkedAndMayReplaceTheObject) {
  uint32_t type = externals::register_type("image", record);
  int32_t slot = externals::store(&objects[0], type);
  EXPECT_TRUE(externals::mark(slot, nullptr));
  EXPECT_FALSE(externals::mark(slot, &objects[1]));
  EXPECT_EQ(externals::state().slots[slot].object, &objects[1]);
  EXPECT_FALSE(externals::mark(slot + 1, nullptr));  // a free slot
  EXPECT_FALSE(externals::mark(-1, nullptr));
}

// The sweep frees every unmarked live slot by setting its free bit, but calls a release routine
// only for a typed slot whose type has one. A marked slot survives with its mark cleared, so the
// next sweep releases it.
TEST_F(Externals, SweepReleasesTheUnmarkedSlotsOnceAndKeepsTheMarkedOnes) {
  uint32_t type = externals::register_type("image", record);
  int32_t kept = externals::store(&objects[0], type);
  int32_t dropped = externals::store(&objects[1], type);
  int32_t untyped = externals::store(&objects[2], 0);  // type 0 releases nothing
  int32_t no_routine = externals::store(&objects[3], externals::register_type("bare", nullptr));
  externals::mark(kept, nullptr);
  externals::sweep();

  EXPECT_EQ(released, (std::vector<void*>{&objects[1]}));
  EXPECT_EQ(live(), (std::vector<int32_t>{kept}));
  EXPECT_EQ(externals::state().slots[kept].type & externals::mark_bit, 0u);
  for (int32_t slot : {dropped, untyped, no_routine}) EXPECT_NE(externals::state().slots[slot].type & externals::free_bit, 0u);

  externals::sweep();  // not marked again: released now, once
  EXPECT_EQ(released, (std::vector<void*>{&objects[1], &objects[0]}));
  EXPECT_TRUE(live().empty());
}

// A release routine may store new objects (growing the table) while the sweep is under way.
bool stored_during_release = false;
// This routine is called once for each of the two swept objects and adds 1500 untyped slots each
// time, 3000 in all.
void store_more(void* object) {
  stored_during_release = true;
  for (int i = 0; i < 1500; ++i) externals::store(object, 0);
}

TEST_F(Externals, SweepToleratesReleaseRoutinesThatStore) {
  uint32_t type = externals::register_type("storing", store_more);
  externals::store(&objects[0], type);
  externals::store(&objects[1], type);
  externals::sweep();
  EXPECT_TRUE(stored_during_release);
  // Filling the table's last free slot doubles it twice during the sweep, from 1000 to 2000 and
  // then to 4000. The slots stored during the sweep stay live, since they were not swept in this
  // pass.
  EXPECT_EQ(externals::state().capacity, 4000u);
  EXPECT_EQ(live().size(), 3000u);  // only what the routines stored
  stored_during_release = false;
}

}  // namespace
}  // namespace tav
