// Output and comparison natives: print of a string, of a block reduced through the print buffer,
// and of nested prints, with standard output sent to /dev/null, beside C's snprintf and write
// doing one write per line; string comparisons beside strcasecmp and strcmp.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bench_util.hpp"
#include "boot/startup.hpp"
#include "datatypes/call_stack.hpp"
#include "interpreter/interpreter.hpp"
#include "runtime/platform.hpp"
#include "tests/interpreter/tav_source.hpp"

namespace {

using namespace tav;

// Matches the 200000 written into each Tav loop, so the Tav and C rates share the same divisor.
constexpr long count = 200000;

// Best of three runs, in seconds, with standard output going to /dev/null.
double best_of(const std::function<void()>& run) {
  // Flushing first sends text already buffered to the real output before the descriptor is
  // swapped.
  std::fflush(stdout);
  // The duplicate keeps the original output open so it can be restored after the three runs.
  int saved = ::dup(STDOUT_FILENO);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto start = bench::clock_type::now();
    run();
    best = std::min(best, bench::seconds_since(start));
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(null);
  ::close(saved);
  return best;
}

// bench::time_tav is given this best_of, so Tav runs are timed with output going to /dev/null as
// well.
double time_tav(const char* text) { return bench::time_tav(text, best_of); }

void write_line(const char* text, size_t length) {
  // A failed write is not retried; the check only consumes the result.
  if (::write(STDOUT_FILENO, text, length) < 0) return;
}

// The volatile pointers keep the comparisons from being folded at compile time; the strings differ
// only in the case of W, so the caseless test matches and the strict one does not.
volatile int sink;
const char* volatile left = "hello world";
const char* volatile right = "hello World";

struct program {
  const char* name;
  const char* tav;
  std::function<void()> c;
};

const program programs[] = {
    {"print \"hello world\"", "loop 200000 [print \"hello world\"]",
     [] {
       for (long i = 0; i < count; ++i) write_line("hello world\n", 12);
     }},
    {"print [i \"x\" i * 2]", "repeat i 200000 [print [i \"x\" i * 2]]",
     [] {
       char line[64];
       for (long i = 1; i <= count; ++i)
         write_line(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%ld x %ld\n", i, i * 2)));
     }},
    {"prin [1 (prin [2] 3)] (nested)", "loop 200000 [prin [1 (prin [2] 3)]]",
     [] {
       char line[64];
       for (long i = 0; i < count; ++i) {
         // Two writes per iteration, "2" and then "1 3", match the inner prin printing before the
         // outer one.
         write_line(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%d", 2)));
         write_line(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%d %d", 1, 3)));
       }
     }},
    {"equal? on strings (caseless)", "loop 200000 [equal? s t]",
     [] {
       for (long i = 0; i < count; ++i) sink = sink + (strcasecmp(left, right) == 0);
     }},
    {"strict-equal? on strings", "loop 200000 [strict-equal? s t]",
     [] {
       for (long i = 0; i < count; ++i) sink = sink + (std::strcmp(left, right) == 0);
     }},
    {"same? on a string and itself", "loop 200000 [same? s s]",
     [] {
       // A pointer comparison, the counterpart of same? on one string.
       for (long i = 0; i < count; ++i) sink = sink + (left == left);
     }},
};

int run(void*) {
  boot::init_runtime();
  source::define_core();
  // Defines s and t for the comparison programs; t differs from s only in case.
  source::run_text("s: \"hello world\" t: \"hello World\"");
  std::printf("%-34s %12s %12s %10s\n", "program (200,000 times)", "Tav k/s", "C k/s", "C/Tav");
  for (const program& p : programs) {
    double tav = time_tav(p.tav);
    double c = best_of(p.c);
    // Rates are in thousands per second: 200,000 runs in 0.2 s gives 1000 k/s. The ratio is Tav
    // time over C time, so 0.2 s against 0.01 s prints 20.0x.
    std::printf("%-34s %12.0f %12.0f %9.1fx\n", p.name, count / tav / 1e3, count / c / 1e3, tav / c);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::start_up(argc, argv, run, nullptr); }
