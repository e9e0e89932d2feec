#include "standards/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillon::base64 {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct Vector {
  const char* plain;
  const char* encoded;
};

// The test vectors of RFC 4648, section 10.
constexpr Vector rfc_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, encodes_and_decodes_the_rfc_vectors) {
  for (const auto& v : rfc_vectors) {
    EXPECT_EQ(encode(bytes_of(v.plain)), v.encoded) << v.plain;
    const auto decoded = decode_strict(v.encoded);
    ASSERT_TRUE(decoded.has_value()) << v.encoded;
    EXPECT_EQ(*decoded, bytes_of(v.plain)) << v.encoded;
  }
}

TEST(Base64, uses_the_standard_alphabet_for_every_symbol) {
  // 0x00 0x10 0x83 0x10 0x51 0x87 ... spells the alphabet in order.
  std::vector<std::uint8_t> all;
  for (unsigned i = 0; i < 64; i += 4) {
    const std::uint32_t v = (i << 18) | ((i + 1) << 12) | ((i + 2) << 6) | (i + 3);
    all.push_back(static_cast<std::uint8_t>(v >> 16));
    all.push_back(static_cast<std::uint8_t>(v >> 8));
    all.push_back(static_cast<std::uint8_t>(v));
  }
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(encode(all), alphabet);
  EXPECT_EQ(decode_strict(alphabet), all);
}

TEST(Base64, round_trips_every_length_and_byte_value) {
  std::mt19937 rng(42);
  for (std::size_t n = 0; n < 300; ++n) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string text = encode(data);
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(decode_strict(text), data) << "length " << n;
  }
}

TEST(Base64, refuses_text_that_is_not_canonical_standard_base64) {
  const char* refused[] = {
      // Length not a multiple of four, i.e. padding missing or cut.
      "Zg",
      "Zg=",
      "Zm8",
      "Zm9vY",
      "Z",
      "Zm9vYmFy=",
      // Padding other than what the data needs.
      "Zg===",
      "Zm9=",
      "Zm==",
      "Zm9v====",
      "Z===",
      "====",
      "=Zg=",
      "Zg=a",
      "Z=g=",
      // Padding anywhere but at the end.
      "Zg==Zg==",
      "Zm8=Zm8=",
      "Zg==Zm9v",
      // Unused low bits of the last symbol set ("Zg==" and "Zm8=" are the
      // canonical forms of these bytes).
      "Zh==",
      "Zv==",
      "Zm9=",
      "Zm+=",
      // Characters outside the alphabet: white space, line breaks, URL-safe
      // symbols, a data-URL prefix, NUL and bytes above 0x7f.
      " Zg=",
      "Zg== ",
      "Zm9v\nYmFy",
      "Zm9v\r\nYmFy",
      "Zm9v YmFy",
      "Zm9\tv",
      "-_-_",
      "ab-_",
      "abc_",
      "data:image/png;base64,iVBORw==",
      "Zm9v.mFy",
      "Zm9v*mFy",
      "\xc3\xa9\xc3\xa9",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(decode_strict(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(decode_strict(std::string_view("Zm9\0", 4)).has_value());
  EXPECT_FALSE(decode_strict(std::string_view("Zg=\0", 4)).has_value());
}

TEST(Base64, finds_a_bad_symbol_at_any_position_of_a_long_text) {
  std::vector<std::uint8_t> data(3000, 0xA5);
  const std::string good = encode(data);
  for (std::size_t pos = 0; pos < good.size(); pos += 37) {
    for (char bad : {'=', ' ', '-', '\n', '\x80'}) {
      std::string text = good;
      text[pos] = bad;
      EXPECT_FALSE(decode_strict(text).has_value()) << "position " << pos << " char " << int(bad);
    }
  }
}

}  // namespace
}  // namespace quillon::base64
