// Platform services: pages, environment, directory, sleep and clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runtime/heap.hpp"
#include "runtime/platform.hpp"
#include "runtime/throw.hpp"

namespace tav {
namespace {

TEST(Platform, ArgumentsAreOnTheTrackedHeapAndNullTerminated) {
  ASSERT_GE(system_state().argument_count, 1);
  EXPECT_EQ(system_state().arguments[system_state().argument_count], nullptr);
  EXPECT_TRUE(platform::on_runtime_thread());
}

TEST(Platform, PagesAllocateAndFailWithTheirCodes) {
  // A 64 KiB request (1 << 16 = 65536 bytes) is written at its last byte, 65535, so the whole span
  // must be usable before it is handed back with the same length.
  void* pages = platform::allocate_pages(1 << 16, false);
  static_cast<char*>(pages)[65535] = 1;
  platform::free_pages(pages, 1 << 16);

  // catch_slot runs the middle lambda and passes any raised code to the last one, which returns
  // it; a request of 2^62 bytes cannot be met, so the code caught must be page_alloc_failed.
  uint32_t caught = catch_slot(
      0x7FFFFFF8, [] { platform::allocate_pages(size_t{1} << 62, false); return 0u; },
      [](uint32_t c) { return c; });
  EXPECT_EQ(caught, code::page_alloc_failed);
  // Address 1 never came from allocate_pages, so freeing it must raise page_free_failed.
  caught = catch_slot(
      0x7FFFFFF8, [] { platform::free_pages(reinterpret_cast<void*>(1), 4096); return 0u; },
      [](uint32_t c) { return c; });
  EXPECT_EQ(caught, code::page_free_failed);
}

TEST(Platform, EnvironmentAndDirectory) {
  ASSERT_TRUE(platform::set_env("TAV_TEST_VAR", "wert"));
  EXPECT_STREQ(std::getenv("TAV_TEST_VAR"), "wert");
  // A null value removes the variable, so getenv then returns null.
  ASSERT_TRUE(platform::set_env("TAV_TEST_VAR", nullptr));
  EXPECT_EQ(std::getenv("TAV_TEST_VAR"), nullptr);

  size_t length = 0;
  // The length comes back through the reference argument and must equal strlen of the string,
  // which the test then frees with heap_free.
  char* dir = platform::get_current_dir(length);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(length, std::strlen(dir));
  EXPECT_TRUE(platform::set_current_dir(dir));
  EXPECT_FALSE(platform::set_current_dir("/no/such/directory/here"));
  heap_free(dir);
}

TEST(Platform, SleepHasAOneMillisecondFloor) {
  auto start = std::chrono::steady_clock::now();
  // 0.0004 seconds is under a millisecond, yet at least 1 ms must pass.
  platform::sleep(0.0004);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST(Platform, ZonePacksSignHoursAndQuarters) {
  struct row {
    int minutes;
    uint32_t packed;
  };
  // Negative offsets set 0x40 and the rest is hours times four plus quarter hours: -210 is 3 h 30,
  // so 0x40 | (3*4 + 2) = 0x4E, and 330 is 5 h 30, so 5*4 + 2 = 22 = 0x16.
  for (auto [minutes, packed] : {row{0, 0x00}, row{-210, 0x4E}, row{-195, 0x4D}, row{-30, 0x42}, row{330, 0x16},
                                 row{60, 0x04}, row{-60, 0x44}, row{840, 0x38}}) {
    EXPECT_EQ(platform::pack_zone(minutes), packed) << minutes;
  }
}

TEST(Platform, DateUnderNewfoundlandTimeInJanuary) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  // The packed date holds the zone in its low 7 bits, the day in bits 7 to 11, the month in bits
  // 12 to 16 and the year from bit 17; at UTC-3:30, 12:00 UTC is still the 15th locally, and the
  // zone packs to 0x4E like the -210 row above.
  uint32_t date = platform::get_date_at(1736942400, false);  // 2025-01-15 12:00 UTC
  EXPECT_EQ(date & 0x7F, 0x4Eu);
  EXPECT_EQ(date >> 17, 2025u);
  EXPECT_EQ((date >> 12) & 0x1F, 1u);
  EXPECT_EQ((date >> 7) & 0x1F, 15u);
  // With the second argument true the zone field is 0.
  EXPECT_EQ(platform::get_date_at(1736942400, true) & 0x7F, 0u);
  // TZ is put back, or removed if it was unset, and tzset runs again so later tests see the
  // previous zone.
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tav
