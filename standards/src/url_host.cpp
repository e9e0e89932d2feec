// Host parsing and serialising: domains (through IDNA), IPv4 addresses in
// every number form, IPv6 addresses and opaque hosts.
#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url_internal.hpp"

namespace quillon::url::detail {
namespace {

constexpr std::string_view invalid_url = "Invalid URL";

using Ipv6Address = std::array<std::uint16_t, 8>;

// Host representation — forbidden host code point: U+0000, TAB, LF, CR,
// space, # / : < > ? @ [ \ ] ^ |.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Host representation — forbidden domain code point: a forbidden host code
// point, a C0 control, "%" or U+007F DELETE.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// IPv4 parser — IPv4 number parser. Values too large for any address are
// kept saturated, so they still fail the range checks of the caller.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let R be 10.
  unsigned radix = 10;
  // 3. A "0x" or "0X" prefix means hexadecimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 4. Otherwise a leading "0" means octal.
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, return 0.
  if (input.empty()) return 0;
  // 6. If input contains a code point that is not a radix-R digit, return
  //    failure.
  // 7. Let output be the value of input in radix R.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t output = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    output = output * radix + digit;
    // NOTE: the value is clamped; every number at or above 2^32 fails the
    // same way, and clamping keeps long inputs from overflowing.
    if (output > saturated) output = saturated;
  }
  // 8. Return output.
  return output;
}

std::vector<std::string_view> split_on_dot(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Host parsing — ends in a number checker.
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  // 2. If the last item in parts is the empty string: return false when
  //    parts has one item, otherwise remove the last item.
  if (input.ends_with('.')) {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  // 3. Let last be the last item in parts.
  const auto dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. If last is non-empty and contains only ASCII digits, return true.
  bool all_digits = !last.empty();
  for (char c : last) all_digits &= is_ascii_digit(c);
  if (all_digits) return true;
  // 5. If parsing last as an IPv4 number does not return failure, return
  //    true. This is the case for "0x" followed by hexadecimal digits.
  if (parse_ipv4_number(last)) return true;
  // 6. Return false.
  return false;
}

// Host parsing — IPv4 parser.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  auto parts = split_on_dot(input);
  // 2. If the last item in parts is the empty string and parts has more
  //    than one item, remove it.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, return failure.
  if (parts.size() > 4) return std::nullopt;
  // 4.-5. Parse every part as an IPv4 number.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  const std::size_t count = parts.size();
  // 7. If any but the last item in numbers is greater than 255, return
  //    failure.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // 8. If the last item in numbers is greater than or equal to
  //    256^(5 − numbers's size), return failure.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  // 9.-10. Let ipv4 be the last item in numbers, and remove it.
  std::uint64_t ipv4 = numbers[count - 1];
  // 11.-12. Add each remaining number n × 256^(3 − counter).
  for (std::size_t counter = 0; counter + 1 < count; ++counter) ipv4 += numbers[counter] << (8 * (3 - counter));
  // 13. Return ipv4.
  return static_cast<std::uint32_t>(ipv4);
}

// Host serializing — IPv4 serializer.
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

// Host parsing — IPv6 parser.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // 1. Let address be a new IPv6 address whose pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  const auto c = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1; };
  // 5. If c is ":": the remaining must start with ":"; skip both and
  //    start a compressed run.
  if (c() == ':') {
    if (input.size() < 2 || input[1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 6.1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return std::nullopt;
    // 6.2. If c is ":": a second compression fails; otherwise record it.
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3.-6.4. Read up to four hexadecimal digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(c()));
      ++pointer;
      ++length;
    }
    // 6.5. If c is ".": an embedded IPv4 address.
    if (c() == '.') {
      // 6.5.1. If length is 0, return failure.
      if (length == 0) return std::nullopt;
      // 6.5.2. Decrease pointer by length.
      pointer -= length;
      // 6.5.3. If pieceIndex is greater than 6, return failure.
      if (piece_index > 6) return std::nullopt;
      // 6.5.4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 6.5.5. While c is not the EOF code point:
      while (c() != -1) {
        // 6.5.5.1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 6.5.5.2. After the first number a "." must follow.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 6.5.5.3. If c is not an ASCII digit, return failure.
        if (!is_ascii_digit(c())) return std::nullopt;
        // 6.5.5.4. Read the decimal number; no leading zeros, at most 255.
        while (is_ascii_digit(c())) {
          const auto number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // 6.5.5.5. Shift the piece into the address.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        // 6.5.5.6.-6.5.5.7. Every second number completes a piece.
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6.5.6. If numbersSeen is not 4, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 6.5.7. Break.
      break;
    }
    // 6.6. Else if c is ":": skip it; input must not end there.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      // 6.7. Else if c is not the EOF code point, return failure.
      return std::nullopt;
    }
    // 6.8.-6.9. Store the piece.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. If compress is non-null, move the pieces after it to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if pieceIndex is not 8, return failure.
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// Host serializing — IPv6 serializer.
std::string serialize_ipv6(const Ipv6Address& address) {
  // 1. Let output be the empty string.
  std::string output;
  // 2. Let compress be the index of the first of the longest runs of zero
  //    pieces that are longer than one piece.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // 4. For each pieceIndex in the range 0 to 7, inclusive:
  static constexpr char lower_hex[] = "0123456789abcdef";
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    // 4.1.-4.2. Skip the zeros of the compressed run.
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    // 4.3. At the compressed run write "::" (or ":" after a piece).
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4.4. Write the piece as shortest lower-case hexadecimal.
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(lower_hex[digit]);
        started = true;
      }
    }
    // 4.5. Separate the pieces with ":".
    if (piece_index != 7) output.push_back(':');
  }
  // 5. Return output.
  return output;
}

// Host parsing — opaque-host parser.
Result<std::string> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, return failure.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail(std::string(invalid_url));
  // 2.-3. Only validation errors, which do not change the result.
  // 4. Return the result of UTF-8 percent-encoding input using the C0
  //    control percent-encode set.
  std::string output;
  output.reserve(input.size());
  append_percent_encoded(output, input, EncodeSet::c0_control);
  return output;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// IDNA — domain to ASCII, with beStrict false.
//
// UTS #46 ToASCII with non-transitional processing, CheckBidi and
// CheckJoiners on, and the STD3 rules, hyphen checks and DNS length checks
// off. For an ASCII label that does not start with "xn--" this is exactly
// ASCII lower-casing, so such labels are handled here. The others go to
// libidn2 one label at a time: mapping and normalisation never cross a "."
// and validity is judged per label, so this gives the same answer, and it
// keeps libidn2's stricter checks (hyphens, label length) off the ASCII
// labels.
// NOTE: libidn2 still applies IDNA2008 rules to the labels it converts: it
// refuses code points that UTS #46 keeps valid but IDNA2008 disallows (such
// as U+2603), hyphens in the third and fourth or the first or last place of
// such a label, and labels over 63 octets. Those hosts fail here.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  for (std::size_t start = 0;;) {
    const auto dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (is_ascii(label) && !starts_with_xn(label)) {
      for (char c : label) result.push_back(to_lower(c));
    } else {
      // 1. Let result be the result of running UTS #46 ToASCII.
      char* raw = nullptr;
      const std::string input(label);
      const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                                    reinterpret_cast<std::uint8_t**>(&raw), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
      const std::unique_ptr<char, decltype(&idn2_free)> owned(raw, &idn2_free);
      // 2. If result is a failure value, return failure.
      if (rc != IDN2_OK || raw == nullptr) return fail(std::string(invalid_url));
      result += raw;
    }
    if (dot == std::string_view::npos) break;
    result.push_back('.');
    start = dot + 1;
  }
  // 3. If result is the empty string, return failure.
  if (result.empty()) return fail(std::string(invalid_url));
  // 4. Return result.
  return result;
}

}  // namespace

// Host parsing — host parser.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  // 1. If input starts with "[": it must end with "]", and the inside is an
  //    IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(std::string(invalid_url));
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(std::string(invalid_url));
    const std::string serialized = serialize_ipv6(*address);
    return "[" + serialized + "]";
  }
  // 2. If isOpaque is true, return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos || !is_ascii(input)) {
    decoded = utf8_with_replacement(percent_decode(input));
    domain = decoded;
  }
  // 5. Let asciiDomain be the result of running domain to ASCII.
  // 6. If asciiDomain is failure, return failure.
  std::string ascii_domain = QUILLON_TRY(domain_to_ascii(domain));
  // 7. If asciiDomain contains a forbidden domain code point, return
  //    failure.
  for (char c : ascii_domain)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail(std::string(invalid_url));
  // 8. If asciiDomain ends in a number, return the result of IPv4 parsing
  //    asciiDomain.
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    if (!address) return fail(std::string(invalid_url));
    return serialize_ipv4(*address);
  }
  // 9. Return asciiDomain.
  return ascii_domain;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace quillon::url::detail
