// Writing PNG files: the chunk layout, and the encoder of 8-bit RGBA images
// that the clipboard core uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "clipboard_core/image.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard::png {

inline constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length, type and CRC around its data.
inline constexpr std::size_t chunk_overhead = 12;
inline constexpr std::size_t ihdr_data_bytes = 13;

// Appends one chunk: length, type, data and the CRC of type and data.
void append_chunk(std::vector<std::uint8_t>& file, std::string_view type, std::span<const std::uint8_t> data);

// The CRC of a chunk's type and data, as its last four bytes must hold it.
[[nodiscard]] std::uint32_t chunk_crc(std::span<const std::uint8_t> type_and_data);

[[nodiscard]] std::uint32_t read_u32(const std::uint8_t* bytes);

// A file written into a buffer of the size limit, of which it uses `size`
// bytes: the pages past them are never touched, so they take no memory.
struct Encoded {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

// Encodes an RGBA buffer whose size `dimensions` has accepted as a PNG of
// colour type 6 and depth 8 with the chunks IHDR, IDAT and IEND only. The
// fastest deflate level is tried first; when its file would be longer than
// `limit` a stronger level is tried, and when that does not fit either the
// encoding fails with the too-large text.
[[nodiscard]] Result<Encoded> encode_rgba(const PixelBuffer& image, std::size_t limit);

}  // namespace quillon::clipboard::png
