// Percent-encoding and decoding, and the UTF-8 decoding with replacement
// that the URL Standard and the form-urlencoded parser use.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "standards/url.hpp"
#include "url_internal.hpp"

namespace quillon::url::detail {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

// The sets are written out as the standard defines them, each
// in terms of the one it extends.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](EncodeSet set, std::string_view bytes) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  auto extend = [&table](EncodeSet set, EncodeSet base) {
    for (auto& flags : table)
      if (flags & bit(base)) flags |= bit(set);
  };
  // The C0 control percent-encode set: C0 controls and every code point
  // above U+007E (all bytes of multi-byte UTF-8 sequences).
  for (unsigned b = 0; b < 256; ++b)
    if (b < 0x20 || b > 0x7E) table[b] |= bit(EncodeSet::c0_control);
  // The fragment percent-encode set: C0 control set and space " < > `.
  extend(EncodeSet::fragment, EncodeSet::c0_control);
  add(EncodeSet::fragment, " \"<>`");
  // The query percent-encode set: C0 control set and space " # < >.
  extend(EncodeSet::query, EncodeSet::c0_control);
  add(EncodeSet::query, " \"#<>");
  // The special-query percent-encode set: query set and '.
  extend(EncodeSet::special_query, EncodeSet::query);
  add(EncodeSet::special_query, "'");
  // The path percent-encode set: query set and ? ` { }.
  extend(EncodeSet::path, EncodeSet::query);
  add(EncodeSet::path, "?`{}");
  // The userinfo percent-encode set: path set and / : ; = @ [ \ ] ^ |.
  extend(EncodeSet::userinfo, EncodeSet::path);
  add(EncodeSet::userinfo, "/:;=@[\\]^|");
  // The component percent-encode set: userinfo set and $ % & + ,.
  extend(EncodeSet::component, EncodeSet::userinfo);
  add(EncodeSet::component, "$%&+,");
  // The application/x-www-form-urlencoded percent-encode set: component
  // set and ! ' ( ) ~.
  extend(EncodeSet::form_urlencoded, EncodeSet::component);
  add(EncodeSet::form_urlencoded, "!'()~");
  return table;
}

constexpr char upper_hex[] = "0123456789ABCDEF";

}  // namespace

constexpr std::array<std::uint8_t, 256> encode_table = make_table();

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(upper_hex[byte >> 4]);
  out.push_back(upper_hex[byte & 0xF]);
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set, bool space_as_plus) {
  // Runs of bytes that need no encoding are copied in one go.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool plus = space_as_plus && byte == ' ';
    if (!plus && !in_encode_set(byte, set)) continue;
    out.append(text.data() + run_start, i - run_start);
    if (plus) {
      out.push_back('+');
    } else {
      append_percent_encoded_byte(out, byte);
    }
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

// Percent-decode a byte sequence.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // 1. If byte is not "%", append it.
    // 2. Otherwise, if the next two bytes are not hexadecimal digits,
    //    append the "%" as it is.
    // 3. Otherwise decode the two digits and skip them.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace quillon::url::detail

namespace quillon::url {

std::optional<std::string> percent_decode_strict(std::string_view input) {
  for (std::size_t i = input.find('%'); i != std::string_view::npos; i = input.find('%', i + 1)) {
    if (i + 2 >= input.size() || !detail::is_ascii_hex_digit(input[i + 1]) || !detail::is_ascii_hex_digit(input[i + 2]))
      return std::nullopt;
  }
  return detail::percent_decode(input);
}

}  // namespace quillon::url

namespace quillon::url::detail {

// The UTF-8 decoder of the Encoding Standard, in replacement mode: each
// maximal subpart of an invalid sequence becomes one U+FFFD.
std::string utf8_with_replacement(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  int bytes_needed = 0;
  int bytes_seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t sequence_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (bytes_needed == 0) {
      sequence_start = i;
      if (byte <= 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
      } else {
        out += replacement;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence ends early: replace what was seen and read this byte
      // again as the start of a new sequence.
      bytes_needed = bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += replacement;
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++bytes_seen == bytes_needed) {
      out.append(bytes.substr(sequence_start, i - sequence_start + 1));
      bytes_needed = bytes_seen = 0;
    }
  }
  if (bytes_needed != 0) out += replacement;
  return out;
}

}  // namespace quillon::url::detail
