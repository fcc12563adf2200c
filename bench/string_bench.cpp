// String building and molding: appending ASCII and wide characters one at a time and as text,
// and molding a 1 MB string, in MB/s, beside std::string and memcpy doing the same copying.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/unicode_string.hpp"

namespace {

using namespace tav;
using clock_type = std::chrono::steady_clock;

// Each figure is the best of five runs, so one slow run caused by a page fault or the scheduler
// does not lower it.
constexpr int rounds = 5;
// 8u << 20 is 8,388,608 characters, which best_rate reports as 8.39 MB because it divides by 1e6
// rather than 2^20.
constexpr uint32_t appended_chars = 8u << 20;
constexpr uint32_t mold_chars = 1u << 20;

// Best of `rounds` runs of `body`, which handles `bytes` bytes each time, in MB/s.
template <class Body>
double best_rate(double bytes, Body body) {
  // The best rate is the highest throughput seen across the rounds. For example, 8,388,608 bytes
  // in 0.02 s gives 8,388,608 / 0.02 / 1e6 = 419.4 MB/s.
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = clock_type::now();
    long sink = body();
    double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    best = std::max(best, bytes / seconds / 1e6);
    if (sink == 42) std::printf(" ");  // keeps the work observable
  }
  return best;
}

// The length comes from strlen, so the text ends at its first NUL byte.
cell text_of(const char* utf8) {
  return cell{TYPE_STRING, 0, unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8)), 0};
}

// Buffers are reused from round to round (emptied and narrowed to unit 1 again), as a collector
// recycles memory: otherwise every round would mostly measure the kernel handing out fresh pages.
cell reused;

// The unit bits are set back to 1 and every other flag bit is kept. Setting tail to offset leaves
// no characters, so the next round starts empty and narrow even after a round that widened the
// buffer to unit 2.
void reset_to_empty(cell& string) {
  series_buffer* buffer = buffer_of(string.payload2);
  buffer->flags = (buffer->flags & ~series_flag::unit_mask) | 1;
  buffer->tail = buffer->offset;
  string.payload1 = 0;
}

// Appends appended_chars code points that cycle through first_cp to first_cp + spread - 1. For
// example, ('a', 26) gives a..z, and (0x100, 200) gives U+0100..U+01C7, which all need unit 2. The
// loop carries on with the buffer that append_char returns.
long append_chars(cell& out, uint32_t first_cp, uint32_t spread) {
  reset_to_empty(out);
  series_buffer* buffer = buffer_of(out.payload2);
  for (uint32_t i = 0; i < appended_chars; ++i) buffer = string::append_char(buffer, first_cp + i % spread);
  return buffer->count();
}

// The loop stops once appended_chars characters are done. With a 1024-character chunk that is
// 8,388,608 / 1024 = 8192 concatenations.
long append_text(const cell& chunk) {
  reset_to_empty(reused);
  uint32_t length = string::length_of(chunk);
  for (uint32_t done = 0; done < appended_chars; done += length)
    string::concatenate(reused, chunk, -1, 0, string::concat_mode::append);
  return string::length_of(reused);
}

// One megabyte of source-like text: words, tabs, line ends, a few quotes and carets.
cell mold_source(bool wide) {
  cell text;
  string::make_sized_at(text, mold_chars);
  series_buffer* buffer = buffer_of(text.payload2);
  const char* pattern = "print \"x\"\tif a > b [c: d ^ e]\n";
  size_t pattern_length = std::strlen(pattern);
  for (uint32_t i = 0; i < mold_chars; ++i) {
    // When wide is set, every 64th character is U+20AC, so the string needs unit 2. The other
    // characters come from the 30-character pattern at i % 30, cast through uint8_t so the char
    // becomes a code point of 0 to 255.
    uint32_t cp = wide && i % 64 == 0 ? 0x20AC : static_cast<uint8_t>(pattern[i % pattern_length]);
    buffer = string::append_char(buffer, cp);
  }
  return text;
}

// Molds text into the reused buffer after emptying it. The length of the molded result is returned
// as the sink value.
long mold_once(cell& text) {
  reset_to_empty(reused);
  string::mold(&text, &reused, {}, INT32_MAX);
  return string::length_of(reused);
}

}  // namespace

// The runtime is set up before any cell is made, including the global reused buffer.
int main() {
  rng::init();
  memory::init();
  datatype::register_all();
  stack::init();
  symbol::init_table();
  context::init_global();

  // reused is created once with room for 16 characters. Every benchmark that calls reset_to_empty
  // works on this one cell.
  string::make_sized_at(reused, 16);
  // The counts are characters, so for unit-2 strings the printed MB measure characters rather than
  // bytes of storage.
  const double appended_bytes = appended_chars;
  std::printf("append one character at a time (%u characters):\n", appended_chars);
  std::printf("  ASCII                %8.1f MB/s\n",
              best_rate(appended_bytes, [] { return append_chars(reused, 'a', 26); }));
  std::printf("  unit 2 (U+0100-)     %8.1f MB/s   (MB of characters)\n",
              best_rate(appended_bytes, [] { return append_chars(reused, 0x100, 200); }));
  // kept lives across rounds, and clear() leaves its capacity alone. This makes it the std::string
  // counterpart of the reused buffer.
  std::string kept;
  std::printf("  std::string push_back %7.1f MB/s\n", best_rate(appended_bytes, [&] {
                kept.clear();
                for (uint32_t i = 0; i < appended_chars; ++i) kept.push_back(static_cast<char>('a' + i % 26));
                return static_cast<long>(kept.size());
              }));
  // A fresh cell starting at 16 characters is made each round, so this figure includes growing the
  // buffer from small to full size.
  std::printf("  ASCII, growing a new string each round %8.1f MB/s\n", best_rate(appended_bytes, [] {
                cell fresh;
                string::make_sized_at(fresh, 16);
                return append_chars(fresh, 'a', 26);
              }));
  std::printf("  std::string, new each round           %8.1f MB/s\n", best_rate(appended_bytes, [] {
                std::string s;
                for (uint32_t i = 0; i < appended_chars; ++i) s.push_back(static_cast<char>('a' + i % 26));
                return static_cast<long>(s.size());
              }));

  cell ascii_chunk = text_of(std::string(1024, 'x').c_str());
  std::string wide_utf8;
  // 512 repetitions of a three-byte UTF-8 sequence followed by "a" give 1024 characters, the same
  // length as the ASCII chunk.
  for (int i = 0; i < 512; ++i) wide_utf8 += "\xE2\x82\xAC" "a";
  cell wide_chunk = text_of(wide_utf8.c_str());
  std::printf("append text in 1 KB chunks (%u characters):\n", appended_chars);
  std::printf("  ASCII                %8.1f MB/s\n",
              best_rate(appended_bytes, [&] { return append_text(ascii_chunk); }));
  std::printf("  wide (unit 2)        %8.1f MB/s   (MB of characters)\n",
              best_rate(appended_bytes, [&] { return append_text(wide_chunk); }));
  std::string chunk(1024, 'x');
  std::printf("  std::string append   %8.1f MB/s\n", best_rate(appended_bytes, [&] {
                kept.clear();
                for (uint32_t done = 0; done < appended_chars; done += 1024) kept.append(chunk);
                return static_cast<long>(kept.size());
              }));

  const double mold_bytes = mold_chars;
  cell narrow = mold_source(false);
  cell wide = mold_source(true);
  std::printf("mold a 1 MB string:\n");
  std::printf("  unit 1               %8.1f MB/s\n", best_rate(mold_bytes, [&] { return mold_once(narrow); }));
  std::printf("  unit 2               %8.1f MB/s   (MB of characters)\n",
              best_rate(mold_bytes, [&] { return mold_once(wide); }));
  // memcpy of the same 1 MB is the floor for plain copying. The middle byte is returned so the
  // copy is used.
  std::string source(mold_chars, 'x');
  std::string copy(mold_chars, ' ');
  std::printf("  memcpy of 1 MB       %8.1f MB/s\n", best_rate(mold_bytes, [&] {
                std::memcpy(copy.data(), source.data(), mold_chars);
                return static_cast<long>(copy[mold_chars / 2]);
              }));
  return 0;
}
