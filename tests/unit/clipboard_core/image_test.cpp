// Size limits and the PNG codec of the clipboard core.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <limits>

#include "clipboard_core/image.hpp"
#include "test_support/png_fixtures.hpp"

namespace quillon::clipboard {
namespace {

using testing::encode_raw_png;
using testing::png_chunks;

constexpr const char* dimension_limit = "Clipboard image exceeds the 16-megapixel or 8192-pixel dimension limit";
constexpr const char* size_limit = "Clipboard image exceeds 16 MiB";

struct DimensionCase {
  std::uint64_t width, height;
  const char* failure;  // Null when the size passes.
};

TEST(Dimensions, gives_the_rgba_length_or_the_reason_a_size_is_refused) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const DimensionCase cases[] = {
      {1, 1, nullptr},
      {8192, 2048, nullptr},  // Exactly 16,777,216 pixels.
      {2048, 8192, nullptr},
      {4096, 4096, nullptr},
      {8192, 2049, dimension_limit},
      {8193, 1, dimension_limit},
      {1, 8193, dimension_limit},
      {0, 1, dimension_limit},
      {1, 0, dimension_limit},
      {0, 0, dimension_limit},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, "Image dimensions overflow"},
      {max, 2, "Image dimensions overflow"},
      {max, 1, dimension_limit},  // No overflow: the side limit refuses it.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto length = dimensions(c.width, c.height);
    if (c.failure) {
      ASSERT_FALSE(length);
      EXPECT_EQ(length.error(), c.failure);
    } else {
      ASSERT_TRUE(length) << length.error();
      EXPECT_EQ(*length, c.width * c.height * 4);
    }
  }
}

std::vector<std::uint8_t> small_rgba_png() {
  const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6};
  return encode_raw_png(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, pixels);
}

TEST(DecodePng, decodes_input_of_exactly_the_size_limit_and_refuses_one_byte_more_before_decoding) {
  // A valid PNG followed by padding up to the limit: the padding after IEND
  // is not image data, so only the size check can refuse it.
  std::vector<std::uint8_t> png = small_rgba_png();
  png.resize(max_png_bytes, 0);
  const auto image = decode_png(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);

  png.push_back(0);
  ASSERT_FALSE(decode_png(png));
  EXPECT_EQ(decode_png(png).error(), size_limit);

  // Not a PNG at all: with one byte too many the size text still comes
  // first, at the limit the codec speaks.
  std::vector<std::uint8_t> junk(max_png_bytes + 1, 'x');
  EXPECT_EQ(decode_png(junk).error(), size_limit);
  junk.pop_back();
  EXPECT_EQ(decode_png(junk).error(), spng_strerror(SPNG_ESIGNATURE));
}

TEST(DecodePng, refuses_bytes_that_are_not_a_png_with_the_codec_description) {
  const std::vector<std::uint8_t> cases[] = {
      {},
      {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      std::vector<std::uint8_t>(64, 'G'),  // Long enough for a header: the signature is wrong.
  };
  for (const auto& bytes : cases) {
    const auto image = decode_png(bytes);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
    EXPECT_NE(image.error(), size_limit);
    EXPECT_NE(image.error(), dimension_limit);
  }
  EXPECT_EQ(decode_png(cases[2]).error(), spng_strerror(SPNG_ESIGNATURE));

  // A good header over a broken image stream fails in decoding.
  std::vector<std::uint8_t> truncated = small_rgba_png();
  truncated.resize(truncated.size() - 20);
  const auto image = decode_png(truncated);
  ASSERT_FALSE(image);
  EXPECT_NE(image.error(), size_limit);
}

TEST(DecodePng, refuses_images_over_the_dimension_limits_from_the_header_alone) {
  // Headers claiming huge images over a few bytes of data: the refusal
  // comes from the size check, before any pixel is decoded.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{8193, 1}, {8192, 2049}, {100000, 100000}};
  for (auto [width, height] : sizes) {
    std::vector<std::uint8_t> png = small_rgba_png();
    const std::uint8_t header[8] = {std::uint8_t(width >> 24), std::uint8_t(width >> 16),  std::uint8_t(width >> 8),
                                    std::uint8_t(width),       std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                                    std::uint8_t(height >> 8), std::uint8_t(height)};
    std::copy(std::begin(header), std::end(header), png.begin() + 16);
    // The header's CRC no longer matches; recompute it so only the size is wrong.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 12 + 4 + 13; ++i) {
      crc ^= png[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    png[29] = std::uint8_t(crc >> 24), png[30] = std::uint8_t(crc >> 16), png[31] = std::uint8_t(crc >> 8),
    png[32] = std::uint8_t(crc);
    const auto header_read = read_png_header(png);
    ASSERT_TRUE(header_read) << header_read.error();
    EXPECT_EQ(header_read->width, width);
    EXPECT_EQ(decode_png(png).error(), dimension_limit);
  }
}

struct FormatCase {
  const char* name;
  int color_type;
  int bit_depth;
  std::vector<std::uint8_t> samples;  // Two pixels, as the PNG lays them out.
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> transparency;
  std::vector<std::uint8_t> rgba;  // What the two pixels must become.
};

TEST(DecodePng, brings_every_colour_type_and_depth_to_8_bit_rgba) {
  const FormatCase cases[] = {
      {"rgba 8-bit",
       SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
       8,
       {1, 2, 3, 4, 250, 251, 252, 253},
       {},
       {},
       {1, 2, 3, 4, 250, 251, 252, 253}},
      {"rgba 16-bit",
       SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
       16,
       {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x12, 0x12, 0x34, 0x34, 0x00, 0x00},
       {},
       {},
       {255, 0, 128, 255, 0, 18, 52, 0}},
      {"rgb without alpha",
       SPNG_COLOR_TYPE_TRUECOLOR,
       8,
       {10, 20, 30, 40, 50, 60},
       {},
       {},
       {10, 20, 30, 255, 40, 50, 60, 255}},
      {"rgb with a colour key",
       SPNG_COLOR_TYPE_TRUECOLOR,
       8,
       {10, 20, 30, 40, 50, 60},
       {},
       {40, 50, 60},
       {10, 20, 30, 255, 40, 50, 60, 0}},
      {"palette with transparency",
       SPNG_COLOR_TYPE_INDEXED,
       8,
       {1, 0},
       {200, 100, 50, 7, 8, 9},
       {17},
       {7, 8, 9, 255, 200, 100, 50, 17}},
      {"palette of 2 bits",
       SPNG_COLOR_TYPE_INDEXED,
       2,
       {0b0100'0000},
       {200, 100, 50, 7, 8, 9},
       {},
       {7, 8, 9, 255, 200, 100, 50, 255}},
      {"grey 16-bit",
       SPNG_COLOR_TYPE_GRAYSCALE,
       16,
       {0xFF, 0xFF, 0x00, 0x00},
       {},
       {},
       {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey with alpha",
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
       8,
       {90, 10, 200, 255},
       {},
       {},
       {90, 90, 90, 10, 200, 200, 200, 255}},
      {"grey of 1 bit", SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b1000'0000}, {}, {}, {255, 255, 255, 255, 0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = encode_raw_png(2, 1, c.color_type, c.bit_depth, c.samples, c.palette, c.transparency);
    const auto image = decode_png(png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(image->bytes, c.rgba);
  }
}

TEST(EncodePng, writes_truecolour_with_alpha_of_depth_8_with_no_extra_chunks) {
  const PixelBuffer image = testing::photo_like_image(97, 41);
  const auto png = encode_png(image);
  ASSERT_TRUE(png) << png.error();
  const auto chunks = png_chunks(*png);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
  const std::uint8_t* ihdr = png->data() + 16;
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type";
  EXPECT_EQ(ihdr[12], 0) << "interlace method";

  const auto back = decode_png(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->bytes, image.bytes);
}

TEST(EncodePng, refuses_buffers_that_do_not_match_their_size) {
  PixelBuffer image = testing::noise_image(3, 2);
  image.bytes.pop_back();
  EXPECT_EQ(encode_png(image).error(), "Invalid clipboard pixel buffer");
  image.bytes.resize(3 * 2 * 4 + 4);
  EXPECT_EQ(encode_png(image).error(), "Invalid clipboard pixel buffer");
  // The size check comes before the length check.
  EXPECT_EQ(encode_png(PixelBuffer{8193, 1, {}}).error(), dimension_limit);
  EXPECT_EQ(encode_png(PixelBuffer{0, 5, {}}).error(), dimension_limit);
}

TEST(EncodePng, refuses_an_image_whose_png_would_pass_16_mib) {
  // Noise does not compress: 8192 x 2048 of it needs about 64 MiB of PNG.
  const PixelBuffer image = testing::noise_image(8192, 2048);
  EXPECT_EQ(encode_png(image).error(), size_limit);
}

}  // namespace
}  // namespace quillon::clipboard
