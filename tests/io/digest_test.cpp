// Digests and HMAC against the coreutils and openssl commands, and libcrypto refusals.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/digest.hpp"
#include "runtime/errors.hpp"
#include "runtime/platform.hpp"
#include "runtime/throw.hpp"

namespace tav {
namespace {

// Produces lower-case hex, two digits per byte with the high nibble first, to match what the
// commands print; for example, 0xA5 becomes "a5".
std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string hex(const digest::block& d) { return hex(d.bytes, d.size); }
std::string hex(const std::vector<uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }

// The first word a command prints.
std::string first_word_of(const std::string& command) {
  // Reading stops at the first space or newline. Both `sum` tools and `openssl dgst -r` print the
  // digest before a space, so this yields the digest alone. A popen failure returns text that
  // cannot equal any digest, so the test fails instead of crashing.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  for (int c; (c = std::fgetc(pipe)) != EOF && c != ' ' && c != '\n';) out += static_cast<char>(c);
  pclose(pipe);
  return out;
}

// Writes the bytes into a fresh file under TMPDIR, or /tmp if it is unset, and unlinks that file
// on destruction. Partial writes are retried until all bytes are written or write fails. If
// mkstemp fails, no file is written.
class temp_file {
 public:
  explicit temp_file(const std::vector<uint8_t>& bytes) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir ? dir : "/tmp") + "/tav-digest-XXXXXX";
    int fd = mkstemp(path_.data());
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  ~temp_file() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The digest, or with a key the HMAC, of the data in one piece.
digest::block digest_of(const uint8_t* data, size_t length, digest::algorithm a) {
  digest::hasher hasher(a, nullptr, 0, false);
  hasher.update(data, length);
  return hasher.finish();
}
digest::block hmac_of(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length, digest::algorithm a) {
  digest::hasher hasher(a, key, key_length, true);
  hasher.update(data, length);
  return hasher.finish();
}

// An xorshift generator with a fixed nonzero seed that keeps the low byte of each state. filler(n)
// is therefore always a prefix of filler(m) for any m > n.
std::vector<uint8_t> filler(size_t n) {
  std::vector<uint8_t> data(n);
  uint32_t x = 2463534242u;
  for (auto& b : data) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return data;
}

// `block` is the hash's block size in bytes; the HMAC tests choose key lengths around it.
struct algorithm_case {
  digest::algorithm algorithm;
  const char* coreutils;  // the command that prints the same digest
  const char* openssl;    // its name for `openssl dgst`
  size_t block;
};

const algorithm_case algorithms[] = {
    {digest::algorithm::md5, "md5sum", "md5", 64},          {digest::algorithm::sha1, "sha1sum", "sha1", 64},
    {digest::algorithm::sha256, "sha256sum", "sha256", 64}, {digest::algorithm::sha384, "sha384sum", "sha384", 128},
    {digest::algorithm::sha512, "sha512sum", "sha512", 128},
};

// The names are listed in the method enum's order. A method's id is -1 for adler32 and hash, which
// have no algorithm. Lookup is case-sensitive, and unknown names are refused.
TEST(Digest, MethodTable) {
  const char* words[] = {"tcp", "md5", "sha1", "crc32", "adler32", "sha256", "sha384", "sha512", "hash"};
  const int ids[] = {0, 2, 3, 1, -1, 4, 5, 6, -1};
  for (size_t i = 0; i < digest::method_count; ++i) {
    auto m = digest::method_of(words[i]);
    ASSERT_TRUE(m.has_value()) << words[i];
    EXPECT_EQ(static_cast<size_t>(*m), i);
    EXPECT_EQ(digest::method_id(*m), ids[i]) << words[i];
  }
  EXPECT_FALSE(digest::method_of("sha224").has_value());
  EXPECT_FALSE(digest::method_of("MD5").has_value());

  // algorithm_of accepts exactly the ids 2 to 6, which are the ones method_id gives the five hash
  // algorithms in the table above.
  for (int id = -1; id <= 7; ++id) EXPECT_EQ(digest::algorithm_of(id).has_value(), id >= 2 && id <= 6) << id;
}

TEST(Digest, MatchCoreutilsOnGeneratedData) {
  // The lengths are empty, one byte, exactly one 64-byte block, and 1 MiB.
  const size_t lengths[] = {0, 1, 64, 1 << 20};
  for (size_t length : lengths) {
    const std::vector<uint8_t> data = filler(length);
    temp_file file(data);
    for (const algorithm_case& a : algorithms) {
      digest::block d = digest_of(data.data(), data.size(), a.algorithm);
      EXPECT_EQ(hex(d), first_word_of(std::string(a.coreutils) + " " + file.path()))
          << a.coreutils << " of " << length << " bytes";
    }
  }
}

TEST(Digest, HmacKnownValue) {
  const std::string message = "what do ya want for nothing?";
  const std::string key = "Jefe";
  digest::block d = hmac_of(reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                 reinterpret_cast<const uint8_t*>(key.data()), key.size(), digest::algorithm::md5);
  EXPECT_EQ(hex(d), "750c783e6ab0b503eaa86e310a5db738");
}

// Keys around each block size, against `openssl dgst`; an empty key goes through -hmac.
TEST(Digest, HmacMatchesOpenssl) {
  // The message is written to a file so that openssl reads exactly the same bytes.
  const std::vector<uint8_t> message = filler(1000);
  temp_file file(message);
  for (const algorithm_case& a : algorithms)
    for (size_t key_length : {size_t{0}, size_t{4}, a.block, a.block + 1, size_t{300}}) {
      const std::vector<uint8_t> key = filler(key_length);
      // A non-empty key is passed in hex, so key bytes of any value, including zero, reach openssl
      // unchanged.
      const std::string key_option = key.empty() ? "-hmac ''" : "-mac HMAC -macopt hexkey:" + hex(key);
      const std::string expected =
          first_word_of(std::string("openssl dgst -r -") + a.openssl + " " + key_option + " " + file.path());
      digest::block d = hmac_of(message.data(), message.size(), key.data(), key.size(), a.algorithm);
      EXPECT_EQ(hex(d), expected) << a.openssl << " key of " << key_length;
    }
}

// A digest or HMAC fed in pieces, uneven ones too, equals the one of the whole.
TEST(Digest, HasherInPiecesMatchesTheWhole) {
  const std::vector<uint8_t> data = filler(100001);
  const std::vector<uint8_t> key = filler(200);
  for (const algorithm_case& a : algorithms)
    for (bool keyed : {false, true}) {
      // The unkeyed hasher is still given the key. Comparing it with digest_of, which passes
      // nullptr, shows that the key is ignored when `keyed` is false.
      digest::hasher hasher(a.algorithm, key.data(), key.size(), keyed);
      // Piece sizes grow as 1, 4, 13, 40 and so on, and the last one is clipped to what remains,
      // so the pieces start at offsets 0, 1, 5, 18 and so on.
      for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1)
        hasher.update(data.data() + at, std::min(piece, data.size() - at));
      digest::block whole = keyed ? hmac_of(data.data(), data.size(), key.data(), key.size(), a.algorithm)
                                  : digest_of(data.data(), data.size(), a.algorithm);
      EXPECT_EQ(hex(hasher.finish()), hex(whole)) << a.openssl << (keyed ? " hmac" : "");
    }
  // Calling finish with no update gives the digest of empty input.
  digest::hasher empty(digest::algorithm::md5, nullptr, 0, false);
  EXPECT_EQ(hex(empty.finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

// Only a key longer than the block stands for its digest; one of exactly the block size
// is used as it is.
TEST(Digest, LongKeysStandForTheirDigest) {
  const std::vector<uint8_t> message = filler(77);
  for (const algorithm_case& a : algorithms)
    for (size_t key_length : {size_t{65}, a.block, a.block + 1, size_t{1000}}) {
      const std::vector<uint8_t> key = filler(key_length);
      digest::block key_digest = digest_of(key.data(), key.size(), a.algorithm);
      digest::block with_key = hmac_of(message.data(), message.size(), key.data(), key.size(), a.algorithm);
      digest::block with_digest =
          hmac_of(message.data(), message.size(), key_digest.bytes, key_digest.size, a.algorithm);
      // The two HMACs must agree exactly when the key is longer than the block. A 65-byte key is
      // over the 64-byte block of md5, sha1 and sha256, but under the 128-byte block of sha384 and
      // sha512.
      EXPECT_EQ(hex(with_key) == hex(with_digest), key_length > a.block) << a.openssl << " key of " << key_length;
    }
}

// A property query no provider satisfies makes libcrypto refuse every algorithm.
TEST(Digest, RefusedAlgorithmRaisesFeatureNotAvailable) {
  // This changes the default library context for the whole process, so it is reset at the end;
  // until then, fetching any algorithm fails.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=no-such-provider"), 1);
  const uint8_t data[] = {1, 2, 3};
  auto raised = [](auto body) {
    clear_fired();
    // The body returns 0 when it finishes, and the handler returns the code it caught. The check
    // therefore succeeds only when code::error stopped the call and the last fired error is
    // internal_feature_na. clear_fired first ensures an earlier error cannot match.
    uint32_t caught = catch_slot(code::error, [&] { body(); return 0u; }, [](uint32_t c) { return c; });
    return caught == code::error && last_fired().id == error_id::internal_feature_na;
  };
  for (const algorithm_case& a : algorithms) {
    EXPECT_TRUE(raised([&] { digest_of(data, sizeof data, a.algorithm); })) << a.openssl;
    EXPECT_TRUE(raised([&] { hmac_of(data, sizeof data, data, 2, a.algorithm); })) << a.openssl;
  }
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  // Once the properties are reset, sha1 works again and gives 20 bytes.
  EXPECT_EQ(digest_of(data, sizeof data, digest::algorithm::sha1).size, 20u);
  EXPECT_EQ(error_info(error_id::internal_feature_na).word, std::string("feature-na"));
}

TEST(Digest, RandomBytesFillTheWholeBuffer) {
  // A large request may be served in parts; a lost part would stay zero.
  std::vector<uint8_t> buffer(1 << 20, 0);
  // With 2^20 bytes, about 4096 zeros are expected, and the standard deviation is about 64. The
  // ±1024 bounds are therefore about 16 deviations wide, yet they still catch a lost part of 1024
  // or more bytes.
  platform::random_bytes(buffer.data(), buffer.size());
  size_t zeros = 0;
  for (uint8_t b : buffer) zeros += b == 0;
  EXPECT_LT(zeros, 4096u + 1024u);  // about 1 in 256 by chance
  EXPECT_GT(zeros, 4096u - 1024u);
}

}  // namespace
}  // namespace tav
