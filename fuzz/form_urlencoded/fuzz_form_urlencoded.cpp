// The form-urlencoded parser on any bytes. Every name and value it returns
// must be valid UTF-8 (invalid sequences become U+FFFD), and serialising the
// pairs and parsing the result must give the same pairs back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/require.hpp"
#include "standards/url.hpp"

using quillon::fuzz::require;

namespace {

// Strict UTF-8 check: shortest forms only, no surrogates, at most U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      code_point = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      code_point = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      code_point = b & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (c & 0x3Fu);
    }
    if ((length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000) || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto pairs = quillon::url::parse_form_urlencoded(input);
  for (const auto& [name, value] : pairs) {
    require(is_valid_utf8(name), "names are UTF-8", input);
    require(is_valid_utf8(value), "values are UTF-8", input);
  }
  const std::string serialised = quillon::url::serialize_form_urlencoded(pairs);
  require(quillon::url::parse_form_urlencoded(serialised) == pairs, "serialising and parsing round-trips", input);
  return 0;
}
