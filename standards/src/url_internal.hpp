// Pieces shared by the URL parser, host parser, serialiser and the
// form-urlencoded parser. Private to the standards library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "standards/ascii.hpp"
#include "standards/result.hpp"

namespace quillon::url::detail {

// The percent-encode sets of the URL Standard, each a superset of the one
// before it except where noted.
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// One byte of flags per input byte: bit n is set when the byte belongs to
// EncodeSet n.
extern const std::array<std::uint8_t, 256> encode_table;

// Whether the byte is in the set. Every byte of a non-ASCII code point's
// UTF-8 form is in every set, so encoding byte by byte is the same as
// encoding code point by code point for valid UTF-8.
[[nodiscard]] inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (encode_table[byte] & (1u << static_cast<unsigned>(set))) != 0;
}

// Appends "%XX" (upper-case hexadecimal) for one byte.
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// UTF-8 percent-encode one byte of valid UTF-8 with the set.
inline void append_percent_encoded(std::string& out, char c, EncodeSet set) {
  if (in_encode_set(static_cast<unsigned char>(c), set)) {
    append_percent_encoded_byte(out, static_cast<unsigned char>(c));
  } else {
    out.push_back(c);
  }
}

// UTF-8 percent-encode every code point of a valid UTF-8 text with the set.
// With space_as_plus, a space becomes "+" (the form-urlencoded serialiser).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set, bool space_as_plus = false);

// Percent-decode: "%XX" becomes the byte; any other "%" stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

// UTF-8 decode without BOM, replacing each maximal invalid subpart with
// U+FFFD, and encode the result as UTF-8 again. Valid text comes back as is.
[[nodiscard]] std::string utf8_with_replacement(std::string_view bytes);

[[nodiscard]] constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
[[nodiscard]] constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
[[nodiscard]] constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
using ascii::to_lower;
[[nodiscard]] constexpr int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The host parser: a serialised host ("example.com", "192.0.2.1",
// "[::1]", an opaque host or "") or failure.
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool is_opaque);

[[nodiscard]] bool is_special_scheme(std::string_view scheme);

}  // namespace quillon::url::detail
