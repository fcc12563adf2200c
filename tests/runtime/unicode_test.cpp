// Unicode conversion: UTF-8 decoding and encoding, widening, and the
// UTF-8 and UTF-16 loaders into units of 1, 2 or 4 bytes.
#include "runtime/unicode.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/throw.hpp"
#include "runtime/type_ids.hpp"
#include "tests/runtime/memory_fixture.hpp"
#include "tests/runtime/unit_buffer.hpp"

namespace tav {
namespace {

using bytes = std::vector<uint8_t>;
using code_points = std::vector<uint32_t>;

// The error id `body` fired, or error_id::count when it returned.
template <class Body>
error_id fired_id(Body&& body) {
  // Only system_throw_signal is caught here. Any other exception leaves this helper and reaches
  // gtest, which fails the test. A caught signal must carry code::error before the id of the last
  // fired error is trusted.
  try {
    body();
  } catch (const system_throw_signal&) {
    EXPECT_EQ(thrown_code(), code::error);
    return last_fired().id;
  }
  return error_id::count;
}

// The bytes of the binary! that the last access/invalid-utf8 carried.
bytes invalid_utf8_bytes() {
  // These checks are EXPECTs, so a mismatch does not stop the test. The argument's series buffer
  // must have one-byte units, and its bytes from head to end are returned so they can be compared
  // with a row's expected argument.
  EXPECT_EQ(last_fired().arg_count, 1u);
  const cell& arg = last_fired().args[0];
  EXPECT_EQ(arg.type(), TYPE_BINARY);
  series_buffer* buffer = buffer_of(arg.payload2);
  EXPECT_EQ(buffer->unit(), 1u);
  return bytes(buffer->head(), buffer->end());
}

// Raising access/invalid-utf8 allocates its argument.
using Utf8Errors = testing::fresh_memory;

// A copy of `input` in a heap block of exactly its size, so reading past it is caught.
std::unique_ptr<uint8_t[]> exact_copy(const bytes& input) {
  // The memcpy is skipped for an empty input because data() of an empty vector may be null, and
  // passing null to memcpy is undefined even when the size is zero.
  auto copy = std::make_unique<uint8_t[]>(input.size());
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  return copy;
}

// Each code point is encoded into a four-byte scratch buffer, and the n bytes reported by
// cp_to_utf8 are appended. Code points above 0x10FFFF raise script/invalid-char, as a later test
// shows, so callers pass only valid values.
bytes utf8_of(const code_points& cps) {
  bytes out;
  for (uint32_t cp : cps) {
    uint8_t buffer[4];
    int n = unicode::cp_to_utf8(cp, buffer);
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// Each row gives the bytes, the expected code point (-1 means rejected) and how far the fast
// decoder advances. For example, E0 80 80 is overlong, so it is rejected after two bytes, because
// the first continuation already rules it out.
TEST(Utf8Dfa, DecodesAndRejectsLikeTheTable) {
  struct row {
    bytes input;  // followed by a terminating 0
    int32_t cp;
    size_t consumed;
  };
  const row rows[] = {
      {{0x41}, 0x41, 1},
      {{0xC3, 0xA9}, 0xE9, 2},
      {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
      {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4},
      {{0x80, 0x41}, -1, 1},              // stray continuation: consumed alone
      {{0xC0, 0x80}, -1, 1},              // never-valid lead
      {{0xF5, 0x80}, -1, 1},
      {{0xE2, 0x41}, -1, 2},              // bad continuation: consumed with its lead
      {{0xE0, 0x80, 0x80}, -1, 2},        // overlong
      {{0xED, 0xA0, 0x80}, -1, 2},        // surrogate
      {{0xF0, 0x8F, 0x80, 0x80}, -1, 2},  // overlong
      {{0xF4, 0x90, 0x80, 0x80}, -1, 2},  // above 0x10FFFF
      {{0xF0, 0x9F, 0x98}, -1, 4},        // cut by the terminator, which is consumed
  };
  // The appended zero is the terminator the fast decoder relies on. In the last row, the cut F0 9F
  // 98 sequence meets that zero, and the decoder advances past it, four bytes in all.
  for (const row& r : rows) {
    bytes input = r.input;
    input.push_back(0);
    int32_t cp = 0;
    const uint8_t* next = unicode::fast_decode_utf8_char(input.data(), &cp);
    EXPECT_EQ(cp, r.cp) << ::testing::PrintToString(r.input);
    EXPECT_EQ(static_cast<size_t>(next - input.data()), r.consumed) << ::testing::PrintToString(r.input);
  }
}

// This loops over all 0x110000 code points and skips the 2048 surrogates. The buffer has five
// zeroed bytes, so even a four-byte encoding is followed by a zero for the fast decoder.
TEST(Utf8, EveryScalarValueRoundTripsThroughBothDecoders) {
  for (uint32_t cp = 0; cp <= unicode::max_code_point; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    uint8_t buffer[5] = {};
    int n = unicode::cp_to_utf8(cp, buffer);
    ASSERT_EQ(n, unicode::cp_utf8_size(cp));
    // fast starts at -2, a value that is neither a code point nor the -1 rejection. A decoder that
    // never wrote cp therefore fails the check.
    int32_t fast = -2;
    ASSERT_EQ(unicode::fast_decode_utf8_char(buffer, &fast), buffer + n);
    ASSERT_EQ(fast, static_cast<int32_t>(cp));
    // available is in/out. It goes in as the byte count, and after a successful decode it must
    // come back equal to the sequence length n.
    size_t available = static_cast<size_t>(n);
    ASSERT_EQ(unicode::decode_utf8_char(buffer, &available), static_cast<int32_t>(cp));
    ASSERT_EQ(available, static_cast<size_t>(n));
    // utf8_lead_size answers 0 for a one-byte character rather than 1, so the expectation switches
    // on n == 1.
    ASSERT_EQ(unicode::utf8_lead_size(buffer[0]), n == 1 ? 0 : n);
  }
}

// The strict decoder that every reader of text shares: what it refuses, and how many bytes of
// the bad sequence it counts (those before the byte that made it bad).
TEST(Utf8, StrictDecoderRefusesOverlongsSurrogatesAndOutOfRange) {
  // For example, in E2 82 41 the bytes E2 and 82 are acceptable and 41 breaks the sequence, so
  // length is 2. A bad lead such as C0 or FF gives length 1.
  struct row {
    bytes input;
    int32_t cp;
    uint32_t length;
  };
  const row rows[] = {
      {{0x41}, 0x41, 1},
      {{0xC2, 0x80}, 0x80, 2},
      {{0xED, 0x9F, 0xBF}, 0xD7FF, 3},
      {{0xEE, 0x80, 0x80}, 0xE000, 3},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4},
      {{0xFF}, unicode::utf8_invalid, 1},
      {{0xFE}, unicode::utf8_invalid, 1},
      {{0x80}, unicode::utf8_invalid, 1},
      {{0xC0, 0xAF}, unicode::utf8_invalid, 1},
      {{0xC1, 0xBF}, unicode::utf8_invalid, 1},
      {{0xE0, 0x80, 0xAF}, unicode::utf8_invalid, 1},
      {{0xF0, 0x80, 0x80, 0xAF}, unicode::utf8_invalid, 1},
      {{0xED, 0xA0, 0x80}, unicode::utf8_invalid, 1},
      {{0xED, 0xB3, 0x80}, unicode::utf8_invalid, 1},
      {{0xF4, 0x90, 0x80, 0x80}, unicode::utf8_invalid, 1},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, unicode::utf8_invalid, 1},
      {{0xC3, 0x28}, unicode::utf8_invalid, 1},
      {{0xE2, 0x82, 0x41}, unicode::utf8_invalid, 2},
      {{0xF0, 0x9F, 0x98, 0x41}, unicode::utf8_invalid, 3},
      {{0xC3}, unicode::utf8_incomplete, 1},
      {{0xE2, 0x82}, unicode::utf8_incomplete, 2},
      {{0xF0, 0x9F, 0x98}, unicode::utf8_incomplete, 3},
  };
  // utf8_p is expected to be true only when the decode yields a nonnegative code point that spans
  // the whole input. So F8 88 80 80 80 and the cut rows are not valid text.
  for (const row& r : rows) {
    auto copy = exact_copy(r.input);
    const unicode::utf8_char c = unicode::decode_utf8(copy.get(), r.input.size());
    EXPECT_EQ(c.cp, r.cp) << ::testing::PrintToString(r.input);
    EXPECT_EQ(c.length, r.length) << ::testing::PrintToString(r.input);
    EXPECT_EQ(unicode::utf8_p(copy.get(), r.input.size()), r.cp >= 0 && r.length == r.input.size())
        << ::testing::PrintToString(r.input);
  }
  // An empty input decodes as incomplete, yet utf8_p still accepts an empty run as valid text.
  EXPECT_EQ(unicode::decode_utf8(nullptr, 0).cp, unicode::utf8_incomplete);
  EXPECT_TRUE(unicode::utf8_p(nullptr, 0));
}

TEST(Utf8, ValidatingDecoderAnswersMinusOneWhenBytesAreMissing) {
  for (const bytes& input : {bytes{0xC3}, bytes{0xE2, 0x82}, bytes{0xF0, 0x9F, 0x98}}) {
    auto copy = exact_copy(input);
    // A sequence that is merely short does not raise. The decoder returns -1 and leaves available
    // at the full input size.
    size_t available = input.size();
    EXPECT_EQ(unicode::decode_utf8_char(copy.get(), &available), -1) << ::testing::PrintToString(input);
    EXPECT_EQ(available, input.size());
  }
  size_t none = 0;
  EXPECT_EQ(unicode::decode_utf8_char(nullptr, &none), -1);
}

// Invalid bytes, unlike missing ones, raise access/invalid-utf8. The argument holds bytes from the
// start of the bad sequence, clipped to four, or fewer if the input ends first. For example, E2 82
// 41 42 43 reports E2 82 41 42.
TEST_F(Utf8Errors, InvalidBytesRaiseWithAtMostFourBytesLeft) {
  struct row {
    bytes input;
    bytes argument;
  };
  const row rows[] = {
      {{0x80}, {0x80}},
      {{0xFF, 0x41}, {0xFF, 0x41}},
      {{0xC3, 0x28}, {0xC3, 0x28}},
      {{0xED, 0xB3, 0x80}, {0xED, 0xB3, 0x80}},
      {{0xF4, 0x90, 0x80, 0x80, 0x41, 0x42}, {0xF4, 0x90, 0x80, 0x80}},
      {{0xE2, 0x82, 0x41, 0x42, 0x43}, {0xE2, 0x82, 0x41, 0x42}},
      {{0xE2, 0x41}, {0xE2, 0x41}},
      {{0xC0, 0xAF}, {0xC0, 0xAF}},
      {{0xED, 0xA0, 0x80}, {0xED, 0xA0, 0x80}},
  };
  for (const row& r : rows) {
    auto copy = exact_copy(r.input);
    size_t available = r.input.size();
    EXPECT_EQ(fired_id([&] { unicode::decode_utf8_char(copy.get(), &available); }), error_id::access_invalid_utf8)
        << ::testing::PrintToString(r.input);
    EXPECT_EQ(invalid_utf8_bytes(), r.argument) << ::testing::PrintToString(r.input);
  }
}

TEST(Utf8, CountAndSkipStayInsideTheirRange) {
  // The text holds 14 characters taking 1, 2, 3 and 4 bytes, then nine ASCII bytes, then a final
  // two-byte E9: 21 bytes in all. Skipping 13 characters stops just before that last E9, two bytes
  // from the end. Asking for more characters than exist stops at end.
  bytes text = utf8_of({'a', 0xE9, 0x20AC, 0x1F600, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xE9});
  auto copy = exact_copy(text);
  const uint8_t* start = copy.get();
  const uint8_t* end = start + text.size();
  EXPECT_EQ(unicode::count_utf8_chars(start, end), 14u);
  EXPECT_EQ(unicode::skip_utf8_chars(start, end, 4), start + 1 + 2 + 3 + 4);
  EXPECT_EQ(unicode::skip_utf8_chars(start, end, 13), end - 2);
  EXPECT_EQ(unicode::skip_utf8_chars(start, end, 100), end);
  EXPECT_EQ(unicode::skip_utf8_chars(start, end, 0), start);

  // A sequence cut by the end counts as one character and nothing past the end is read.
  bytes cut = {'a', 'b', 0xF0, 0x9F};
  auto cut_copy = exact_copy(cut);
  // F0 announces four bytes but only 9F follows before the end. Those two bytes count as one
  // character, so the total is three.
  EXPECT_EQ(unicode::count_utf8_chars(cut_copy.get(), cut_copy.get() + cut.size()), 3u);
  EXPECT_EQ(unicode::skip_utf8_chars(cut_copy.get(), cut_copy.get() + cut.size(), 3), cut_copy.get() + cut.size());

  // Long ASCII runs go eight bytes at a time; the count must not overshoot a short skip.
  bytes ascii(21, 'x');
  // 21 bytes are two eight-byte blocks plus five. Skipping 11 must stop three bytes into the
  // second block rather than at its edge.
  auto ascii_copy = exact_copy(ascii);
  EXPECT_EQ(unicode::count_utf8_chars(ascii_copy.get(), ascii_copy.get() + 21), 21u);
  EXPECT_EQ(unicode::skip_utf8_chars(ascii_copy.get(), ascii_copy.get() + 21, 11), ascii_copy.get() + 11);
}

TEST(Utf8, LeadSizeByTopBits) {
  // Only the top bits decide. Continuation bytes 80–BF give 0 like ASCII, and C0 or FF still give
  // 2 and 4 even though neither can start a valid sequence.
  const std::pair<uint8_t, int> rows[] = {{0x41, 0}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
                                          {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xFF, 4}};
  for (auto [byte, size] : rows) EXPECT_EQ(unicode::utf8_lead_size(byte), size) << int{byte};
}

// Sizing and encoding both refuse values above 0x10FFFF, and the integer argument carries the
// refused value. The run functions raise as well when one unit of a four-byte-wide run is out of
// range, here the second of two.
TEST(Utf8, EncodingAboveTheLastCodePointRaisesInvalidChar) {
  uint8_t out[4];
  for (uint32_t cp : {0x110000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(fired_id([&] { unicode::cp_utf8_size(cp); }), error_id::script_invalid_char);
    ASSERT_EQ(last_fired().arg_count, 1u);
    EXPECT_EQ(last_fired().args[0].type(), TYPE_INTEGER);
    EXPECT_EQ(last_fired().args[0].payload2, cp);
    EXPECT_EQ(fired_id([&] { unicode::cp_to_utf8(cp, out); }), error_id::script_invalid_char);
  }
  const uint32_t wide[] = {0x41, 0x110000};
  EXPECT_EQ(fired_id([&] { unicode::utf8_size_of_run(wide, 2, 4); }), error_id::script_invalid_char);
  uint8_t big[16];
  EXPECT_EQ(fired_id([&] { unicode::encode_utf8(wide, 2, 4, big, false); }), error_id::script_invalid_char);
}

TEST(Utf8, RunsOfEachWidthEncodeWithAndWithoutCrLf) {
  // Width-1 units are taken as code points 00–FF, so E9 becomes C3 A9. Width-2 units hold 0x20AC
  // and width-4 units hold 0x1F600.
  const uint8_t latin1[] = {'a', '\n', 0xE9};
  const uint16_t ucs2[] = {'a', '\n', 0x20AC};
  const uint32_t ucs4[] = {'a', '\n', 0x1F600};
  struct row {
    const void* units;
    uint32_t width;
    bytes plain;
  };
  const row rows[] = {{latin1, 1, {'a', '\n', 0xC3, 0xA9}},
                      {ucs2, 2, {'a', '\n', 0xE2, 0x82, 0xAC}},
                      {ucs4, 4, {'a', '\n', 0xF0, 0x9F, 0x98, 0x80}}};
  for (const row& r : rows) {
    // The documented worst case: 2, 3 or 4 bytes per unit.
    std::vector<uint8_t> out(3 * (r.width == 1 ? 2 : r.width + 0u));
    // The size of a run is compared with the plain form, which has no added carriage returns. With
    // crlf set, the line feed at index 1 gains a CR before it.
    EXPECT_EQ(unicode::utf8_size_of_run(r.units, 3, r.width), r.plain.size());
    size_t n = unicode::encode_utf8(r.units, 3, r.width, out.data(), false);
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(n)), r.plain) << r.width;
    bytes with_cr = r.plain;
    with_cr.insert(with_cr.begin() + 1, '\r');
    n = unicode::encode_utf8(r.units, 3, r.width, out.data(), true);
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(n)), with_cr) << r.width;
  }
}

// ASCII bytes are copied eight at a time: a byte above 7F or a line feed to widen may fall
// anywhere in or after such a block.
TEST(Utf8, ByteRunsEncodeAroundTheirAsciiBlocks) {
  // Each special byte is placed at every position among count ascending letters. The counts 7, 8,
  // 9, 16 and 23 fall around eight-byte block edges. The model encodes a byte above 7F as two
  // bytes, for example E9 as C0|3 = C3 followed by 80|29 = A9.
  for (uint8_t special : {uint8_t{0xE9}, uint8_t{0x80}, uint8_t{'\n'}})
    for (uint32_t count : {7u, 8u, 9u, 16u, 23u}) {
      for (uint32_t at = 0; at <= count; ++at) {  // at == count: all ASCII
        std::vector<uint8_t> units(count);
        for (uint32_t i = 0; i < count; ++i) units[i] = static_cast<uint8_t>(i == at ? special : 'a' + i);
        for (bool crlf : {false, true}) {
          bytes expected;
          for (uint8_t u : units) {
            if (u == '\n' && crlf) expected.push_back('\r');
            if (u < 0x80) {
              expected.push_back(u);
            } else {
              expected.push_back(static_cast<uint8_t>(0xC0 | u >> 6));
              expected.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
            }
          }
          // Each unit needs at most two bytes. At most one line feed gains a CR, so 2 * count + 1
          // bytes are enough.
          std::vector<uint8_t> out(2 * count + 1);
          size_t n = unicode::encode_utf8(units.data(), count, 1, out.data(), crlf);
          EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(n)), expected)
              << count << " " << at << " " << crlf;
        }
      }
    }
}

TEST(Units, WideningInPlaceKeepsEveryValue) {
  struct row {
    uint32_t from, to;
  };
  for (auto [from, to] : {row{1, 2}, row{1, 4}, row{2, 4}}) {
    // The buffer is sized for the wider width from the start, because widen_units rewrites the
    // same memory. The values F0 through 117 exceed a byte, and the mask expects width-1 storage
    // to keep only the low byte.
    std::vector<uint8_t> buffer(40 * to);
    for (uint32_t i = 0; i < 40; ++i) unicode::set_unit(buffer.data(), i, from, 0xF0 + i);
    unicode::widen_units(buffer.data(), 40, from, to);
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(unicode::get_unit(buffer.data(), i, to), (0xF0 + i) & (from == 1 ? 0xFF : 0xFFFF));
  }
}

// ---- the UTF-8 loader

struct load_case {
  // line_flag asks for CR and CR LF to become LF. width is the sink's unit width after loading,
  // and left is the count of trailing bytes that were not loaded.
  bytes input;
  bool line_flag;
  code_points expected;
  uint32_t width;
  size_t left;
};

void expect_load(const load_case& c, uint32_t start_width = 1) {
  unit_buffer target(start_width, 0);
  auto input = exact_copy(c.input);
  // load_utf8 writes into target.sink and returns how many bytes at the end it left unconsumed.
  size_t left = unicode::load_utf8(target.sink, input.get(), c.input.size(), c.line_flag);
  EXPECT_EQ(target.code_points(), c.expected) << ::testing::PrintToString(c.input);
  EXPECT_EQ(target.sink.width, c.width) << ::testing::PrintToString(c.input);
  EXPECT_EQ(left, c.left) << ::testing::PrintToString(c.input);
}

TEST(LoadUtf8, MarksLinesAndWidths) {
  // A leading EF BB BF is dropped as a byte-order mark, but after A it is kept as FEFF, which
  // needs width 2. The width rises to the widest stored character: E9 fits width 1, 20AC needs 2
  // and 1F600 needs 4. A cut final sequence is reported in left, for example 2 for A E2 82. With
  // line_flag, CR CR LF CR gives three line feeds.
  const load_case cases[] = {
      {{}, false, {}, 1, 0},
      {{0xEF, 0xBB, 0xBF, 0x41}, false, {'A'}, 1, 0},
      {{0xEF, 0xBB, 0xBF}, false, {}, 1, 0},
      {{0xEF, 0xBB}, false, {}, 1, 2},  // too short to be a mark: an incomplete sequence
      {{0x41, 0xEF, 0xBB, 0xBF}, false, {'A', 0xFEFF}, 2, 0},
      {{0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x43}, true, {'A', '\n', 'B', '\n', 'C'}, 1, 0},
      {{0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x43}, false, {'A', '\r', '\n', 'B', '\r', 'C'}, 1, 0},
      {{0x0D, 0x0D, 0x0A, 0x0D}, true, {'\n', '\n', '\n'}, 1, 0},
      {{0xC3, 0xA9}, false, {0xE9}, 1, 0},
      {{0xE2, 0x82, 0xAC}, false, {0x20AC}, 2, 0},
      {{0xF0, 0x9F, 0x98, 0x80}, false, {0x1F600}, 4, 0},
      {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x62}, false, {'a', 0xE9, 0x20AC, 0x1F600, 'b'}, 4, 0},
      {{0x41, 0xE2, 0x82}, false, {'A'}, 1, 2},
      {{0x41, 0xF0, 0x9F, 0x98}, false, {'A'}, 1, 3},
  };
  for (const load_case& c : cases) expect_load(c);
}

TEST(LoadUtf8, ATargetKeepsItsWiderUnits) {
  // The starting width acts as a floor. ASCII loaded into a width-4 target stays at width 4, while
  // a width-2 target grows to 4 for 1F600.
  expect_load({{0x41, 0xC3, 0xA9}, false, {'A', 0xE9}, 2, 0}, 2);
  expect_load({{0x41}, false, {'A'}, 4, 0}, 4);
  expect_load({{0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, false, {0x20AC, 0x1F600}, 4, 0}, 2);
}

TEST_F(Utf8Errors, LoadStopsAtInvalidBytesWithTheBytesAtTheSequence) {
  struct row {
    bytes input;
    bytes argument;
    code_points stored;
  };
  // Loading stops at the first invalid sequence and keeps the characters before it. For example,
  // 41 42 C3 41 42 43 44 stores A and B and reports C3 41 42 43.
  const row rows[] = {
      {{0xED, 0xB3, 0x80}, {0xED, 0xB3, 0x80}, {}},
      {{0x41, 0x80}, {0x80}, {'A'}},
      {{0x41, 0x42, 0xC3, 0x41, 0x42, 0x43, 0x44}, {0xC3, 0x41, 0x42, 0x43}, {'A', 'B'}},
      {{0xE2, 0x82, 0xAC, 0xFF}, {0xFF}, {0x20AC}},
  };
  for (const row& r : rows) {
    unit_buffer target(1, 0);
    auto input = exact_copy(r.input);
    EXPECT_EQ(fired_id([&] { unicode::load_utf8(target.sink, input.get(), r.input.size(), false); }),
              error_id::access_invalid_utf8);
    EXPECT_EQ(invalid_utf8_bytes(), r.argument) << ::testing::PrintToString(r.input);
    EXPECT_EQ(target.code_points(), r.stored) << ::testing::PrintToString(r.input);
  }
}

// Mixed text with long ASCII stretches (the 16-byte path), CRs and LFs at every offset,
// and characters of every width, checked against a plain per-character model.
TEST(LoadUtf8, LongMixedTextMatchesThePerCharacterModel) {
  // The fixed seed makes every run repeatable. Picks 0–14 index the pool, and picks 15–39 give
  // values 0x70 through 0x88, which also cross into two-byte characters.
  std::mt19937 random(12345);
  const uint32_t pool[] = {'a', 'Z', ' ', '\r', '\n', 0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x20AC, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
  for (int round = 0; round < 300; ++round) {
    code_points cps;
    size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) {
      uint32_t pick = random() % 40;
      cps.push_back(pick < std::size(pool) ? pool[pick] : 'a' + pick);
    }
    for (bool line_flag : {false, true}) {
      code_points expected;
      uint32_t widest = 1;
      // The model follows the line_flag rule: a CR followed by LF collapses to one LF, and a lone
      // CR becomes LF. The expected width is the largest width_for over the kept code points.
      for (size_t i = 0; i < cps.size(); ++i) {
        uint32_t cp = cps[i];
        if (line_flag && cp == '\r') {
          if (i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
          cp = '\n';
        }
        expected.push_back(cp);
        widest = std::max(widest, unicode::width_for(cp));
      }
      // A leading FEFF would be taken for a byte-order mark; the pool has none.
      expect_load({utf8_of(cps), line_flag, expected, widest, 0});
    }
  }
}

// ---- the UTF-16 loader

bytes utf16le(const std::vector<uint16_t>& units) {
  // The output is little-endian, low byte first, so 0x20AC becomes AC 20.
  bytes out;
  for (uint16_t u : units) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

TEST(LoadUtf16, ChoosesTheWidthAndKeepsLoneSurrogates) {
  struct row {
    std::vector<uint16_t> units;
    bool line_flag;
    code_points expected;
    uint32_t width;
  };
  // Width is 1 when every unit is at most FF, 2 when one is above FF, and 4 when any surrogate
  // appears, paired or lone. Unpaired surrogates are kept as code points. D83D DE00 combines as
  // 3D*400 + 200 + 10000 = 1F600. In D800 D800 DC00, only the second lead pairs. With line_flag,
  // these rows expect a CR that is not followed by LF to be dropped.
  const row rows[] = {
      {{}, false, {}, 1},
      {{'A', 'B', 0xE9}, false, {'A', 'B', 0xE9}, 1},
      {{'A', '\r', '\n', 'B'}, true, {'A', '\n', 'B'}, 1},
      {{'A', 0x20AC}, false, {'A', 0x20AC}, 2},
      {{'\r', 0x20AC, '\r', '\n'}, true, {0x20AC, '\n'}, 2},
      {{'\r', 0x20AC, '\r', '\n'}, false, {'\r', 0x20AC, '\r', '\n'}, 2},
      {{0xD83D, 0xDE00}, false, {0x1F600}, 4},
      {{'A', 0xD800}, false, {'A', 0xD800}, 4},               // a lead at the end
      {{0xD800, 'A', 0xDC00}, false, {0xD800, 'A', 0xDC00}, 4},  // lead without trail, lone trail
      {{0xD800, 0xD800, 0xDC00}, false, {0xD800, 0x10000}, 4},
      {{'\r', 0xDBFF, 0xDFFF, '\r', '\n'}, true, {0x10FFFF, '\n'}, 4},
  };
  for (const row& r : rows) {
    bytes data = utf16le(r.units);
    // Any alignment: the units start one byte into the block.
    auto block = std::make_unique<uint8_t[]>(data.size() + 1);
    if (!data.empty()) std::memcpy(block.get() + 1, data.data(), data.size());
    // utf16_width is checked on its own, before any loading, from the same misaligned units.
    EXPECT_EQ(unicode::utf16_width(block.get() + 1, r.units.size()), r.width);
    for (uint32_t start_width : {1u, 4u}) {  // the target's width is replaced, not kept
      unit_buffer target(start_width, 0);
      unicode::load_utf16(target.sink, block.get() + 1, r.units.size(), r.line_flag);
      EXPECT_EQ(target.code_points(), r.expected) << ::testing::PrintToString(r.units);
      EXPECT_EQ(target.sink.width, r.width) << ::testing::PrintToString(r.units);
    }
  }
}

// A byte at or above 0x80 anywhere in a run, in its eight-byte words or in its tail, makes it
// other than ASCII.
TEST(AsciiRuns, AnyHighByteIsFound) {
  // An empty run with a null pointer counts as ASCII. Lengths 1 to 24 cover whole eight-byte words
  // and tails of every size.
  EXPECT_TRUE(unicode::ascii_p(nullptr, 0));
  for (size_t length = 1; length <= 24; ++length) {
    std::vector<uint8_t> bytes(length, 'a');
    EXPECT_TRUE(unicode::ascii_p(bytes.data(), length)) << length;
    for (size_t at = 0; at < length; ++at)
      for (uint8_t high : {0x80, 0xFF}) {
        bytes[at] = high;
        EXPECT_FALSE(unicode::ascii_p(bytes.data(), length)) << length << " " << at;
        // 7F is the highest ASCII value and must still pass. Each position is then reset to 'a' so
        // only one byte differs at a time.
        bytes[at] = 0x7F;
        EXPECT_TRUE(unicode::ascii_p(bytes.data(), length)) << length << " " << at;
        bytes[at] = 'a';
      }
  }
}

}  // namespace
}  // namespace tav
