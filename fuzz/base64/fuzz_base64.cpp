// Strict Base64. Any text the strict decoder accepts must re-encode to
// exactly that text (there is one encoding per byte string), and decoding
// the encoding of any bytes gives the bytes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/require.hpp"
#include "standards/base64.hpp"

using quillon::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = quillon::base64::decode_strict(text))
    require(quillon::base64::encode(*decoded) == text, "accepted text re-encodes to itself", text);
  const std::string encoded = quillon::base64::encode(std::span<const std::uint8_t>(data, size));
  const auto round_trip = quillon::base64::decode_strict(encoded);
  require(round_trip.has_value(), "an encoding is accepted", encoded);
  require(std::equal(round_trip->begin(), round_trip->end(), data, data + size) && round_trip->size() == size,
          "decoding an encoding gives the bytes back", encoded);
  return 0;
}
