// Base64 with the standard alphabet of RFC 4648 and "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::base64 {

[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length is a multiple of 4, the padding is exactly
// what the data needs, the unused low bits of the last symbol are zero, and
// any character outside the alphabet (white space included) is refused.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_strict(std::string_view text);

}  // namespace quillon::base64
