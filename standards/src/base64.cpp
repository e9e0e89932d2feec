#include "standards/base64.hpp"

#include <array>
#include <cstring>

namespace quillon::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks a character outside the alphabet. It lies above the 24 data bits, so
// OR-ing the four entries of a group keeps it and one test per group finds
// any bad character.
constexpr std::uint32_t invalid_sextet = 0x01000000;

// One table per position in a group of four symbols; each entry is the
// symbol's six bits already shifted to their place in the 24-bit group, so
// decoding a group is four loads and three ORs.
struct DecodeTables {
  std::array<std::uint32_t, 256> at[4];
};

constexpr DecodeTables make_decode_tables() {
  DecodeTables t{};
  for (int pos = 0; pos < 4; ++pos) {
    for (auto& entry : t.at[pos]) entry = invalid_sextet;
    for (std::uint32_t i = 0; i < 64; ++i) {
      t.at[pos][static_cast<unsigned char>(alphabet[i])] = i << (18 - 6 * pos);
    }
  }
  return t;
}

constexpr DecodeTables decode_tables = make_decode_tables();

inline std::uint32_t group_bits(const unsigned char* s) {
  return decode_tables.at[0][s[0]] | decode_tables.at[1][s[1]] | decode_tables.at[2][s[2]] | decode_tables.at[3][s[3]];
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '\0');
  const std::uint8_t* in = bytes.data();
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};

  // Only the last group may carry padding: "xx==" holds one byte, "xxx=" two.
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t full_groups = text.size() / 4 - (padding ? 1 : 0);
  std::vector<std::uint8_t> out(full_groups * 3 + (padding ? 3 - padding : 0));

  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  // Two groups per round keep both table lookups in flight; the bad-symbol
  // bit of all eight is tested once.
  std::size_t g = 0;
  for (; g + 2 <= full_groups; g += 2, s += 8, o += 6) {
    const std::uint32_t a = group_bits(s);
    const std::uint32_t b = group_bits(s + 4);
    if ((a | b) & invalid_sextet) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(a >> 16);
    o[1] = static_cast<std::uint8_t>(a >> 8);
    o[2] = static_cast<std::uint8_t>(a);
    o[3] = static_cast<std::uint8_t>(b >> 16);
    o[4] = static_cast<std::uint8_t>(b >> 8);
    o[5] = static_cast<std::uint8_t>(b);
  }
  if (g < full_groups) {
    const std::uint32_t a = group_bits(s);
    if (a & invalid_sextet) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(a >> 16);
    o[1] = static_cast<std::uint8_t>(a >> 8);
    o[2] = static_cast<std::uint8_t>(a);
    s += 4;
    o += 3;
  }
  if (padding) {
    // The padded group: the data symbols must be in the alphabet ("=" is
    // not, so "x===" and "==xx" fail here) and the bits that carry no data
    // must be zero, so that each byte string has exactly one encoding.
    const std::uint32_t a =
        decode_tables.at[0][s[0]] | decode_tables.at[1][s[1]] | (padding == 1 ? decode_tables.at[2][s[2]] : 0);
    if (a & invalid_sextet) return std::nullopt;
    const std::uint32_t unused = padding == 2 ? 0xFFFF : 0xFF;
    if (a & unused) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(a >> 16);
    if (padding == 1) o[1] = static_cast<std::uint8_t>(a >> 8);
  }
  return out;
}

}  // namespace quillon::base64
