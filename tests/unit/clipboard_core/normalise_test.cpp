// The normalised PNG the core keeps and hands out, and the encoder behind it.
#include <gtest/gtest.h>
#include <spng.h>

#include <string>
#include <vector>

#include "clipboard_core/image.hpp"
#include "png_writer.hpp"
#include "test_support/png_fixtures.hpp"

namespace quillon::clipboard {
namespace {

using testing::encode_raw_png;
using testing::png_chunks;

// One PNG chunk without its length and CRC: the length follows from data, and the CRC is left to
// append_chunk. Tests take a good file apart with chunks_of, drop, cut or add chunks, and put it
// together again with png_of_chunks, so a changed chunk fails for its contents and not for a stale
// checksum.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The chunks of a well-formed PNG, and a PNG made of chunks, for fixtures
// that other encoders would write.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  // Starts past the 8 signature bytes. A chunk takes 12 bytes beside its data (length, type, CRC),
  // so a shorter tail ends the loop. The length read is not checked against the end of the file,
  // hence the need for well-formed input. An IHDR at 8 holds 13 bytes, which puts the next chunk
  // at 8 + 12 + 13 = 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = png::read_u32(png.data() + at);
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      {png.begin() + at + 8, png.begin() + at + 8 + length}});
    at += 12 + length;
  }
  return chunks;
}

std::vector<std::uint8_t> png_of_chunks(const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> png(std::begin(png::signature), std::end(png::signature));
  for (const auto& chunk : chunks) png::append_chunk(png, chunk.type, chunk.data);
  return png;
}

// Reads through png_chunks of the test support rather than chunks_of, and takes a span so that
// both vectors and the bytes of a normalised image fit.
std::vector<std::string> types_of(std::span<const std::uint8_t> png) {
  std::vector<std::string> types;
  for (const auto& chunk : png_chunks(png)) types.push_back(chunk.type);
  return types;
}

// An 8-bit RGBA PNG as another encoder writes it: zlib's default level.
std::vector<std::uint8_t> rgba_png(const PixelBuffer& image) {
  return encode_raw_png(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                        SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, image.bytes);
}

TEST(NormalisePng, keeps_an_rgba_png_of_the_image_chunks_alone_as_it_is_without_a_copy) {
  const PixelBuffer picture = testing::photo_like_image(40, 30);
  std::vector<std::uint8_t> png = rgba_png(picture);
  // Were the fixture equal to our own encoding, a file encoded anew would pass the byte comparison
  // below as well.
  ASSERT_NE(png, encode_png(picture).value()) << "the fixture must differ from our own encoding";
  const std::vector<std::uint8_t> original = png;
  // Taken before the move: the same address afterwards shows that the vector's own buffer was
  // handed on, which equal bytes alone would not.
  const std::uint8_t* storage = png.data();
  const auto normalised = normalise_png(std::move(png));
  ASSERT_TRUE(normalised) << normalised.error();
  EXPECT_EQ(normalised->data.get(), storage);
  EXPECT_TRUE(std::ranges::equal(normalised->bytes(), original));
  EXPECT_EQ(normalised->width, 40u);
  EXPECT_EQ(normalised->height, 30u);
}

TEST(NormalisePng, leaves_out_every_chunk_but_the_images_own_and_keeps_its_image_data) {
  const PixelBuffer picture = testing::photo_like_image(33, 20, 4);
  const std::vector<Chunk> plain = chunks_of(rgba_png(picture));
  // IHDR, IDAT and IEND; the indices used on plain below rest on there being one IDAT.
  ASSERT_EQ(plain.size(), 3u);
  const std::vector<std::uint8_t>& idat = plain[1].data;
  const std::vector<std::uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  // The image data split over two IDAT chunks, metadata around them, a
  // suggested palette, and bytes after IEND.
  const std::size_t half = idat.size() / 2;
  std::vector<std::uint8_t> png = png_of_chunks({
      plain[0],
      {"tEXt", text},
      {"PLTE", {1, 2, 3}},
      {"IDAT", {idat.begin(), idat.begin() + static_cast<std::ptrdiff_t>(half)}},
      {"IDAT", {idat.begin() + static_cast<std::ptrdiff_t>(half), idat.end()}},
      {"tIME", {7, 233, 1, 2, 3, 4, 5}},
      {"IEND", {}},
  });
  png.insert(png.end(), {'t', 'r', 'a', 'i', 'l'});
  const auto normalised = normalise_png(png);
  ASSERT_TRUE(normalised) << normalised.error();
  const std::vector<std::uint8_t> bytes(normalised->bytes().begin(), normalised->bytes().end());
  EXPECT_EQ(types_of(bytes), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
  const std::vector<Chunk> kept = chunks_of(bytes);
  // The split into two chunks may stay, so the compressed stream is compared with the pieces
  // joined.
  std::vector<std::uint8_t> joined = kept[1].data;
  joined.insert(joined.end(), kept[2].data.begin(), kept[2].data.end());
  EXPECT_EQ(joined, idat) << "the image data is not kept as it was";
  EXPECT_EQ(decode_png(bytes).value().bytes, picture.bytes);
}

TEST(NormalisePng, encodes_anew_an_rgba_png_whose_image_chunk_does_not_check_out) {
  // The codec does not read the CRC after the last row's data; the file is
  // not kept as it is, but its image, which decodes, is.
  const PixelBuffer picture = testing::photo_like_image(8, 8);
  std::vector<std::uint8_t> png = rgba_png(picture);
  // IEND is the last 12 bytes of the file, so the byte before it, at size - 13, closes the IDAT
  // chunk.
  png[png.size() - 13] ^= 1;  // The last byte of the IDAT chunk's CRC.
  const auto normalised = normalise_png(png);
  ASSERT_TRUE(normalised) << normalised.error();
  EXPECT_FALSE(std::ranges::equal(normalised->bytes(), png));
  EXPECT_EQ(decode_png(normalised->bytes()).value().bytes, picture.bytes);
}

TEST(NormalisePng, encodes_every_other_format_anew_as_rgba_of_depth_8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
  };
  // Two RGB entries. The indices 1, 0 below give (7, 8, 9) and then (200, 100, 50); the single
  // transparency value 17 belongs to entry 0, and entry 1, having none, is opaque.
  const std::vector<std::uint8_t> palette = {200, 100, 50, 7, 8, 9};
  const PixelBuffer picture = testing::photo_like_image(6, 5);
  std::vector<std::uint8_t> rgb;
  // Drops each fourth byte, the alpha: 6 x 5 pixels go from 120 bytes to 90.
  for (std::size_t i = 0; i < picture.bytes.size(); i += 4)
    rgb.insert(rgb.end(), picture.bytes.begin() + i, picture.bytes.begin() + i + 3);
  const Case cases[] = {
      {"palette with transparency", encode_raw_png(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {{1, 0}}, palette, {{17}})},
      {"grey of 16 bits", encode_raw_png(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {{0xFF, 0xFF, 0x12, 0x34}})},
      {"rgb without alpha", encode_raw_png(6, 5, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb)},
      {"rgba of 16 bits",
       encode_raw_png(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, {{0xFF, 0xFF, 0, 0, 0x80, 0x80, 0xFF, 0xFF}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto normalised = normalise_png(c.png);
    ASSERT_TRUE(normalised) << normalised.error();
    const auto bytes = normalised->bytes();
    EXPECT_EQ(types_of(bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The IHDR data starts at byte 16, after the signature, length and type. Width and height take
    // 8 bytes, so depth is at 24, colour type at 25 and interlace at 28. Colour type 6 is RGB with
    // alpha.
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 6) << "colour type";
    EXPECT_EQ(bytes[28], 0) << "interlace method";
    EXPECT_EQ(decode_png(bytes).value().bytes, decode_png(c.png).value().bytes);
  }
}

TEST(NormalisePng, refuses_what_decode_png_refuses_with_its_text) {
  const std::vector<std::uint8_t> good = rgba_png(testing::photo_like_image(8, 8));
  std::vector<Chunk> chunks = chunks_of(good);
  std::vector<std::uint8_t> padded = good;
  // The file still begins with a whole, valid PNG; only its size, one byte over the limit, is
  // wrong.
  padded.resize(max_png_bytes + 1, 0);
  std::vector<std::uint8_t> truncated_image =
      png_of_chunks({chunks[0], {"IDAT", {chunks[1].data.begin(), chunks[1].data.end() - 10}}, {"IEND", {}}});
  std::vector<std::uint8_t> too_wide =
      encode_raw_png(8193, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, std::vector<std::uint8_t>(8193));
  // The last case stops 7 bytes after the IHDR chunk, which ends at byte 33, and so inside the
  // header of the IDAT chunk.
  const std::vector<std::uint8_t> cases[] = {
      {}, std::vector<std::uint8_t>(64, 'G'), padded, truncated_image, too_wide, {good.begin(), good.begin() + 40},
  };
  for (const auto& png : cases) {
    // decode_png sets the expected text, so the two functions cannot drift apart in what they
    // report.
    const auto expected = decode_png(png);
    ASSERT_FALSE(expected) << "the fixture of " << png.size() << " bytes must be refused";
    const auto normalised = normalise_png(png);
    ASSERT_FALSE(normalised) << png.size() << " bytes";
    EXPECT_EQ(normalised.error(), expected.error());
  }
}

TEST(EncodePng, keeps_the_pixels_of_images_that_take_every_filter) {
  PixelBuffer gradient{64, 3, std::vector<std::uint8_t>(64 * 3 * 4)};
  // The values wrap at 256, and a row is 64 x 4 = 256 bytes, so every row is the same: each byte
  // equals the one above it and is 12 more, modulo 256, than that of the pixel to its left.
  for (std::size_t i = 0; i < gradient.bytes.size(); ++i) gradient.bytes[i] = static_cast<std::uint8_t>(i * 3);
  // The images one pixel wide or high have no left neighbour or no row above, the edges where a
  // filter must take zeros instead.
  const PixelBuffer images[] = {
      testing::photo_like_image(1, 1),
      testing::photo_like_image(1, 50),
      testing::photo_like_image(50, 1),
      testing::noise_image(17, 9),
      gradient,
      testing::photo_like_image(300, 200, 9),
  };
  for (const auto& image : images) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    const auto png = encode_png(image);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(types_of(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(decode_png(*png).value().bytes, image.bytes);
  }
}

TEST(EncodePng, tries_a_stronger_deflate_level_when_the_fast_file_would_not_fit) {
  const PixelBuffer picture = testing::photo_like_image(256, 256, 5);
  const auto fast = png::encode_rgba(picture, max_png_bytes);
  ASSERT_TRUE(fast) << fast.error();
  // A limit one byte below the fast result rules that result out, so success here needs a smaller
  // file.
  const auto strong = png::encode_rgba(picture, fast->size - 1);
  ASSERT_TRUE(strong) << strong.error();
  EXPECT_LT(strong->size, fast->size);
  const std::vector<std::uint8_t> file(strong->bytes.get(), strong->bytes.get() + strong->size);
  EXPECT_EQ(decode_png(file).value().bytes, picture.bytes);
  // One byte less than the stronger result leaves nothing that fits. The text names 16 MiB
  // whatever limit was passed.
  EXPECT_EQ(png::encode_rgba(picture, strong->size - 1).error(), "Clipboard image exceeds 16 MiB");
}

}  // namespace
}  // namespace quillon::clipboard
