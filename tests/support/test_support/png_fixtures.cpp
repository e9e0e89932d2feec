/*
 * Makes repeatable test pictures, encodes raw samples through libspng and lists the chunks of a
 * finished PNG. The two image makers fill RGBA buffers of four bytes a pixel from a seeded
 * generator. The encoder takes samples already in PNG layout instead, so it can produce palette,
 * grey and other forms that those buffers cannot express. The functions share no state. Encoding
 * failures throw, while the chunk reader and file reader answer with an empty list.
 */
#include "test_support/png_fixtures.hpp"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

namespace quillon::clipboard::testing {

PixelBuffer noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  PixelBuffer image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // The standard fixes this engine's output for a seed, so the same seed gives the same image with
  // any library. Alpha is random too.
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
    const std::uint32_t value = random();
    std::memcpy(image.bytes.data() + i, &value, 4);
  }
  return image;
}

PixelBuffer photo_like_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  PixelBuffer image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::minstd_rand random(seed);
  std::uint8_t* out = image.bytes.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      // Sensor-like brightness noise, one level either way on a third of the pixels, on top of
      // soft shapes: a photograph's PNG is a few bits a pixel.
      const int roll = int(random() % 6);
      // Of the six rolls, 0 darkens, 5 brightens and 1 to 4 change nothing. The value is drawn
      // once a pixel, so the three colours shift together.
      const int noise = roll == 0 ? -1 : roll == 5 ? 1 : 0;
      const auto channel = [&](double value) {
        // Without the clamp, a full 1.0 with noise +1 would be 256 and wrap to 0 in a byte.
        return static_cast<std::uint8_t>(std::clamp(int(value * 255.0) + noise, 0, 255));
      };
      *out++ = channel(0.5 + 0.5 * std::sin(6.0 * u + 2.0 * v));
      *out++ = channel(0.5 + 0.4 * std::cos(4.0 * v - 3.0 * u * v));
      *out++ = channel(0.3 + 0.6 * u * (1.0 - v));
      *out++ = 255;
    }
  }
  return image;
}

std::vector<std::uint8_t> encode_raw_png(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                                         std::span<const std::uint8_t> samples,
                                         std::span<const std::uint8_t> palette_rgb,
                                         std::span<const std::uint8_t> transparency) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx{spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{width, height, static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(color_type), 0, 0, 0};
  if (spng_set_ihdr(ctx.get(), &ihdr)) throw std::runtime_error("bad test PNG header");
  if (!palette_rgb.empty()) {
    spng_plte plte{};
    // Three bytes make an entry, so 7 bytes give 2 entries and the last byte is ignored. libspng's
    // table holds 256 entries, which callers must not exceed.
    plte.n_entries = static_cast<std::uint32_t>(palette_rgb.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
      plte.entries[i] = {palette_rgb[i * 3], palette_rgb[i * 3 + 1], palette_rgb[i * 3 + 2], 0};
    if (spng_set_plte(ctx.get(), &plte)) throw std::runtime_error("bad test palette");
  }
  if (!transparency.empty()) {
    spng_trns trns{};
    // The meaning follows the colour type: one alpha per palette entry for indexed, otherwise a
    // single colour treated as transparent, which takes three bytes for truecolour and one for
    // grey.
    if (color_type == SPNG_COLOR_TYPE_INDEXED) {
      trns.n_type3_entries = static_cast<std::uint32_t>(transparency.size());
      std::memcpy(trns.type3_alpha, transparency.data(), transparency.size());
    } else if (color_type == SPNG_COLOR_TYPE_TRUECOLOR) {
      trns.red = transparency[0], trns.green = transparency[1], trns.blue = transparency[2];
    } else {
      trns.gray = transparency[0];
    }
    if (spng_set_trns(ctx.get(), &trns)) throw std::runtime_error("bad test transparency");
  }
  // The header, palette and transparency must be set by now, because this call writes the whole
  // file, including its end chunk.
  if (int code = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    throw std::runtime_error(std::string("test PNG not encoded: ") + spng_strerror(code));
  std::size_t length = 0;
  int error = 0;
  // libspng hands this buffer over to the caller, allocated with malloc, hence std::free. The
  // return copies it before it is released.
  std::unique_ptr<std::uint8_t, void (*)(void*)> buffer{
      static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &length, &error)), std::free};
  if (!buffer) throw std::runtime_error("test PNG buffer missing");
  return {buffer.get(), buffer.get() + length};
}

std::vector<PngChunkInfo> png_chunks(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<PngChunkInfo> chunks;
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return chunks;
  std::size_t at = 8;
  // A chunk has 12 bytes besides its data: length, type and checksum. A 13-byte IHDR at 8
  // therefore puts the next chunk at 33. Checksums are not verified.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                 (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    chunks.push_back({std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4), length});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes, which formatted reading would skip. A file that
  // cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quillon::clipboard::testing
