// Images as the clipboard core moves them: PNG files towards its callers,
// 8-bit RGBA pixel buffers towards the clipboard, and the size limits that
// hold in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::clipboard {

// No image larger than this many bytes of PNG passes through the core.
inline constexpr std::size_t max_png_bytes = 16 * 1024 * 1024;
inline constexpr std::string_view image_too_large_message = "Clipboard image exceeds 16 MiB";
// No image with more pixels than this, or a side longer than
// max_image_side, passes through the core; 64 MiB of RGBA at most.
inline constexpr std::uint64_t max_image_pixels = 16 * 1024 * 1024;
inline constexpr std::uint64_t max_image_side = 8192;

// An image as the clipboard takes and gives it: four bytes a pixel (red,
// green, blue, alpha), rows top to bottom without gaps, so bytes holds
// width * height * 4 bytes.
struct PixelBuffer {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// The byte length an RGBA buffer of this size must have, or the reason the
// size is refused.
[[nodiscard]] Result<std::uint64_t> dimensions(std::uint64_t width, std::uint64_t height);

struct PngHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Reads a PNG's signature and header without the codec's own size limits, so
// that the size check is ours. Fails with the codec's description.
[[nodiscard]] Result<PngHeader> read_png_header(std::span<const std::uint8_t> png);

// Decodes any valid PNG into 8-bit RGBA, whatever its colour type and depth.
[[nodiscard]] Result<PixelBuffer> decode_png(std::span<const std::uint8_t> png);

// Encodes an RGBA buffer as a truecolour-with-alpha PNG of depth 8 with a
// fast deflate setting and no chunks beyond the image's own.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_png(const PixelBuffer& image);

// A PNG file in the form the core hands out and offers: colour type 6 and
// depth 8, not interlaced, with the chunks IHDR, IDAT and IEND only, and no
// more than max_png_bytes long. Its bytes never change once made, so the
// clipboard's offer, a read and an answer to another application can share
// them without copies.
struct NormalisedPng {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::shared_ptr<const std::uint8_t[]> data;
  std::size_t size = 0;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Checks a PNG as decode_png does, with its texts and in its order, decoding
// every row, and gives the image in the normalised form. A PNG that is
// already 8-bit RGBA and not interlaced keeps its image data as it is, and
// only chunks other than IHDR, IDAT and IEND are left out; any other PNG is
// decoded and encoded anew as encode_png does. This is for PNGs that the
// program's own page wrote: it gets them back as it gave them.
[[nodiscard]] Result<NormalisedPng> normalise_png(std::vector<std::uint8_t> png);

// Encodes pixels as encode_png does, into the normalised form. Images that
// other programs offer go this way, so that nothing of their files but the
// pixels reaches a page.
[[nodiscard]] Result<NormalisedPng> encode_normalised(const PixelBuffer& image);

}  // namespace quillon::clipboard
