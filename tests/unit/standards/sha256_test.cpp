/*
 * Checks SHA-256 against published digests, for whole messages, for input fed in pieces and for a
 * hasher moved halfway through. The one-shot and the incremental interface must agree on the same
 * bytes.
 */
#include "standards/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::digest {
namespace {

// Views the characters without copying them, so the result is valid only while the text behind s
// lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The examples of FIPS 180-2 (SHA-256), as published by NIST.
TEST(Sha256, hashes_the_nist_examples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(bytes_of(c.message)), c.digest) << c.message;
  }
}

TEST(Sha256, hashes_a_million_a_fed_in_uneven_pieces) {
  const std::string a(1'000'000, 'a');
  Sha256 h;
  std::size_t offset = 0;
  // Pieces of 0, 1, 63, 64, 65 ... bytes cross block boundaries everywhere.
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 127, 1000, 4097, 55, 56, 57};
  // The offset ends the loop, not the index. The piece of size 0 adds nothing, but i still moves
  // on to the next size, and std::min trims the last piece to what is left.
  for (std::size_t i = 0; offset < a.size(); ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], a.size() - offset);
    h.update(bytes_of(std::string_view(a).substr(offset, n)));
    offset += n;
  }
  EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, gives_the_same_digest_for_a_moved_hasher) {
  Sha256 first;
  first.update(bytes_of("ab"));
  // The move happens with "ab" already fed, so the state must travel along for "c" to complete the
  // digest of "abc".
  Sha256 second = std::move(first);
  second.update(bytes_of("c"));
  EXPECT_EQ(second.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quillon::digest
