// Byte API throughput: building a binary by appending chunks, appending text through the
// append action (UTF-8 encoding on the way), and comparing binaries, each beside the C library
// doing the same work on a std::vector or with memcmp.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_util.hpp"
#include "boot/startup.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/call_stack.hpp"
#include "runtime/platform.hpp"
#include "runtime/string_cell.hpp"
#include "runtime/unicode_string.hpp"

namespace {

using namespace tav;
using bench::clock_type;
using bench::mb_per_s;
using bench::seconds_since;

// Each append run builds this many bytes, 64 MB. `chunks` divides it by the chunk size, so 16-byte
// chunks take 4,194,304 appends per run.
constexpr size_t total = size_t{64} << 20;
constexpr int rounds = 3;
// Every run stores its result here. A volatile store can't be removed, so the work that produced
// it can't be dropped as dead.
volatile size_t keep;

template <class Run>
double best_mb_per_s(size_t bytes, Run run) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    // Both stack pointers go back to the bottom before each round, so every round starts from the
    // same empty call stack whatever the previous run left on it.
    stack::arguments() = stack::top() = stack::bottom();
    auto start = clock_type::now();
    run();
    // Rates use 2^20-byte megabytes. For example, 64 MB built in 0.05 s gives 1280 MB/s. The
    // highest rate, from the fastest round, is kept.
    double rate = mb_per_s(bytes, seconds_since(start));
    if (rate > best) best = rate;
  }
  return best;
}

void chunks(size_t chunk, const std::vector<uint8_t>& sample) {
  size_t count = total / chunk;
  double vector_rate = best_mb_per_s(total, [&] {
    std::vector<uint8_t> out;
    // The vector starts empty in every round, so its reallocations while growing are timed along
    // with the copying.
    for (size_t k = 0; k < count; ++k) out.insert(out.end(), sample.begin(), sample.begin() + long(chunk));
    keep = out.size();
  });
  double binary_rate = best_mb_per_s(total, [&] {
    cell out;
    binary::make_at(out, 0);
    for (size_t k = 0; k < count; ++k) binary::append_bytes(out, sample.data(), uint32_t(chunk));
    keep = binary::length_of(out);
  });
  std::printf("append %6zu-byte chunks     std::vector %8.0f MB/s   binary/append-bytes %8.0f MB/s\n", chunk,
              vector_rate, binary_rate);
}

void text_appends(const std::vector<uint8_t>& sample) {
  constexpr size_t chunk = 1024;
  size_t count = total / chunk;
  // The first 1024 sample bytes are folded into 'a'..'z' (byte 200 gives 200 % 26 = 18, which is
  // 's'). Pure ASCII encodes to one byte per character, so both sides append the same number of
  // bytes.
  std::vector<uint8_t> ascii(sample.begin(), sample.begin() + chunk);
  for (auto& byte : ascii) byte = uint8_t('a' + byte % 26);
  cell text = string_cell::make(unicode::load_utf8_new(ascii.data(), ascii.size()));
  double vector_rate = best_mb_per_s(total, [&] {
    std::vector<uint8_t> out;
    for (size_t k = 0; k < count; ++k) out.insert(out.end(), ascii.begin(), ascii.end());
    keep = out.size();
  });
  double action_rate = best_mb_per_s(total, [&] {
    cell out;
    binary::make_at(out, 0);
    for (size_t k = 0; k < count; ++k) {
      // The action takes pointers to cells. Fresh copies are passed on each pass, so anything it
      // does to those argument cells never reaches `text`.
      cell series = out, value = text;
      actions::append(&series, &value, {.append = true});
    }
    keep = binary::length_of(out);
  });
  std::printf("append 1 KB of text          std::vector %8.0f MB/s   append action       %8.0f MB/s\n",
              vector_rate, action_rate);
}

void comparisons(const std::vector<uint8_t>& sample) {
  constexpr size_t size = size_t{1} << 20;
  constexpr int repeats = 256;
  // Two separate loads of the same 1 MB hold equal bytes, so memcmp has to read every byte before
  // it answers.
  cell a = *binary::load(sample.data(), size);
  cell b = *binary::load(sample.data(), size);
  // Each round counts 1 MB times 256 repeats, or 256 MB.
  double memcmp_rate = best_mb_per_s(size * repeats, [&] {
    for (int k = 0; k < repeats; ++k) keep = size_t(std::memcmp(binary::head_pointer(a), binary::head_pointer(b), size));
  });
  double compare_rate = best_mb_per_s(size * repeats, [&] {
    for (int k = 0; k < repeats; ++k) keep = size_t(binary::compare_value(a, b, actions::op::lesser, false));
  });
  std::printf("compare 1 MB binaries        memcmp      %8.0f MB/s   binary/compare-value %7.0f MB/s\n",
              memcmp_rate, compare_rate);
}

int body(void*) {
  boot::init_runtime();
  std::vector<uint8_t> sample = bench::random_sample(size_t{1} << 20);
  // Chunk sizes of 16, 256 and 4096 bytes show how much the cost of each call matters against the
  // cost of each byte.
  for (size_t chunk : {16u, 256u, 4096u}) chunks(chunk, sample);
  text_appends(sample);
  comparisons(sample);
  std::printf("best of %d runs; appends build %zu MB each run\n", rounds, total >> 20);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::start_up(argc, argv, body, nullptr); }
