// Deterministic images and PNG files for the clipboard tests and benchmark.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "clipboard_core/image.hpp"

namespace quillon::clipboard::testing {

// Pixels that do not compress: every byte from a fixed-seed generator.
PixelBuffer noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

// A photograph-like image: smooth gradients with a little noise.
PixelBuffer photo_like_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

// Encodes raw PNG sample data (as the PNG format lays it out) with the given
// header fields, and optional palette and transparency chunks.
std::vector<std::uint8_t> encode_raw_png(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                                         std::span<const std::uint8_t> samples,
                                         std::span<const std::uint8_t> palette_rgb = {},
                                         std::span<const std::uint8_t> transparency = {});

struct PngChunkInfo {
  std::string type;
  std::uint32_t length = 0;
};

// The chunk types of a PNG file in order; empty when the signature is wrong.
std::vector<PngChunkInfo> png_chunks(std::span<const std::uint8_t> png);

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quillon::clipboard::testing
