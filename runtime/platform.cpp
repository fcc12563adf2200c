// Operating-system services: pages, directory, environment, sleep and clock.
#include "runtime/platform.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/console_out.hpp"
#include "runtime/errors.hpp"
#include "runtime/heap.hpp"
#include "runtime/process_state.hpp"
#include "runtime/start_snapshot.hpp"
#include "runtime/throw.hpp"

// Defined only in a build instrumented for profiling: the process ends through _exit, which skips
// the exit handler that would write the counts.
extern "C" [[gnu::weak]] void __gcov_dump();

namespace tav::platform {

// Outside the address checker, as the fatal report that calls it: by then the tracked heap, which
// may hold the stack in use, is freed.
TAV_SIGNAL_SAFE void end_process(int status) {
  if (__gcov_dump) __gcov_dump();
  _exit(status);
}

namespace {

// Fresh zeroed pages, committed only as they are touched; null when there are none.
void* map_anonymous(size_t size, int protection) {
  if (start_snapshot::making()) return start_snapshot::zone_pages(size, protection);
  void* address = ::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

// A range of at least one huge page starts on a huge-page boundary and asks for huge pages: a
// large heap then takes one page fault per 2 MB instead of one per 4 KB.
void* map_huge_aligned(size_t size) {
  const size_t span = size + huge_page_size;
  void* reserved = map_anonymous(span, PROT_READ | PROT_WRITE);
  if (!reserved) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(reserved);
  const uintptr_t aligned = round_up(start, huge_page_size);
  const uintptr_t end = aligned + size, reserved_end = start + span;
  if (aligned > start) ::munmap(reserved, aligned - start);
  if (reserved_end > end) ::munmap(reinterpret_cast<void*>(end), reserved_end - end);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* try_allocate_pages(size_t size) {
  return size >= huge_page_size ? map_huge_aligned(size) : map_anonymous(size, PROT_READ | PROT_WRITE);
}

void* allocate_pages(size_t size, bool executable) {
  void* address = executable ? map_anonymous(size, PROT_READ | PROT_WRITE | PROT_EXEC) : try_allocate_pages(size);
  if (!address) system_throw(code::page_alloc_failed);
  return address;
}

void* grow_pages(void* address, size_t size, size_t new_size) {
  void* moved = try_allocate_pages(new_size);
  if (!moved) {
    // Under an address-space limit the old range and a new one may not both fit: the system
    // then moves the pages itself, holding only the new range.
    moved = ::mremap(address, size, new_size, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
  }
  if (::mremap(address, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, moved) == MAP_FAILED) {
    std::memcpy(moved, address, size);
    ::munmap(address, size);
  }
  return moved;
}

void free_pages(void* address, size_t size) {
  if (::munmap(address, size) != 0) system_throw(code::page_free_failed);
}

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* reserve_pages(size_t size) {
  void* address = map_anonymous(size, PROT_NONE);
  if (!address) system_throw(code::page_alloc_failed);
  return address;
}

size_t reservation_bound() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<size_t>(limit.rlim_cur / 8);
}

void commit_pages(void* address, size_t size) {
  if (::mprotect(address, size, PROT_READ | PROT_WRITE) != 0) system_throw(code::page_alloc_failed);
}

void discard_pages(void* address, size_t size) { ::madvise(address, size, MADV_DONTNEED); }

char* get_current_dir(size_t& length) {
  size_t capacity = 256;
  for (;;) {
    char* buffer = static_cast<char*>(heap_alloc(capacity));
    if (::getcwd(buffer, capacity)) {
      length = std::strlen(buffer);
      return buffer;
    }
    heap_free(buffer);
    if (errno != ERANGE) {
      length = 0;
      return nullptr;
    }
    capacity *= 2;
  }
}

bool set_current_dir(const char* path) { return ::chdir(path) == 0; }

bool set_env(const char* name, const char* value) {
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

void random_bytes(uint8_t* buffer, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(buffer, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fire(error_id::internal_feature_na);
    }
    buffer += got;
    n -= static_cast<size_t>(got);
  }
}

void sleep(double seconds) {
  // Callers ask for no more than a 32-bit count of milliseconds; anything past a year, or no
  // number, is never cast as it stands.
  constexpr double most = 366.0 * 86400.0 * 1000.0;
  const double ms = seconds * 1000.0;
  const long whole = !(ms >= 1.0) ? 1 : static_cast<long>(ms < most ? ms : most);
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += whole / 1000;
  end.tv_nsec += (whole % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  // Ctrl-C and a hangup stay blocked from the look at the flag until the wait lets them in: one
  // that comes just before the sleep cuts it short as one during it does.
  sigset_t interrupts, open;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &open);
  while (!interrupt_requested()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0) break;
    if (::ppoll(nullptr, 0, &left, &open) == 0 || errno != EINTR) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &open, nullptr);
}

// The sign comes from the total minutes and the quarters from the remainder's magnitude,
// so zones such as -03:15 and -00:30 keep both.
uint32_t pack_zone(int minutes_east) {
  int magnitude = minutes_east < 0 ? -minutes_east : minutes_east;
  uint32_t hours = static_cast<uint32_t>(magnitude / 60) & 0x0F;
  uint32_t quarters = static_cast<uint32_t>((magnitude % 60) / 15);
  if (minutes_east < 0) hours |= 0x10;
  return (hours << 2) | quarters;
}

uint32_t get_date(bool utc) { return get_date_at(::time(nullptr), utc); }

uint32_t get_date_at(int64_t unix_seconds, bool utc) {
  auto now = static_cast<time_t>(unix_seconds);
  tm parts{};
  uint32_t zone = 0;
  if (utc) {
    ::gmtime_r(&now, &parts);
  } else {
    ::localtime_r(&now, &parts);
    zone = pack_zone(static_cast<int>(parts.tm_gmtoff / 60));
  }
  auto year = static_cast<uint32_t>(parts.tm_year + 1900);
  auto month = static_cast<uint32_t>(parts.tm_mon + 1);
  auto day = static_cast<uint32_t>(parts.tm_mday);
  return (year << 17) | (month << 12) | (day << 7) | zone;
}

namespace {

// The time zone and the terminal. The graphics and COM steps belong to the image backend.
void init() {
  ::tzset();
  console_out::init();
}

[[maybe_unused]] const bool init_added = process_state::add(process_state::step::platform, init);

}  // namespace

}  // namespace tav::platform
