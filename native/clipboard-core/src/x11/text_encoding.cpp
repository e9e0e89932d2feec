/*
 * Conversion and checking of selection text, built on a strict decoder that reads one UTF-8 code
 * point at a time. Both the validity check and the conversion to Latin-1 step through the text
 * with it and give up at the first malformed sequence. The opposite conversion needs no decoder
 * and cannot fail, because each Latin-1 byte is itself a code point.
 */
#include "x11/text_encoding.hpp"

#include <cstdint>

namespace quillon::clipboard::x11 {
namespace {

// Decodes one code point at `i` and advances past it; false on a malformed
// sequence (overlong forms, surrogates and values above U+10FFFF included).
bool next_code_point(std::string_view text, std::size_t& i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // Callers keep i below text.size(), so the subtraction cannot wrap; a sequence cut off by the
  // end of the text stops here, before bytes past it are read.
  if (text.size() - i < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  out = value;
  i += length;
  return true;
}

}  // namespace

std::optional<std::string> utf8_to_latin1(std::string_view utf8) {
  std::string latin1;
  latin1.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!next_code_point(utf8, i, c) || c > 0xFF) return std::nullopt;
    latin1.push_back(static_cast<char>(c));
  }
  return latin1;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (char ch : latin1) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      // 0xE9 becomes C3 A9: its top two bits (3) go into the lead byte, the low six (0x29) into
      // the continuation byte.
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!next_code_point(text, i, c)) return false;
  }
  return true;
}

}  // namespace quillon::clipboard::x11
