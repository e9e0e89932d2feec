/*
 * Checks image sizes and converts between PNG files and RGBA pixels with libspng. Decoding goes
 * from the file's length to its header, then to the size limits, and only then to a second codec
 * context that produces the pixels. Encoding is handed to encode_normalised, whose result is
 * copied out.
 */
#include "clipboard_core/image.hpp"

#include <spng.h>

#include <cstring>

#include "spng_context.hpp"

namespace quillon::clipboard {
namespace spng {

// Chunks of a PNG that fits the size limit cannot be larger than the limit,
// and the ancillary chunks the decoder keeps get the same bound.
constexpr std::size_t max_chunk_bytes = max_png_bytes;
constexpr std::size_t max_chunk_cache_bytes = max_png_bytes;

// The context keeps a pointer to the bytes of `png` and does not copy them, so they must outlive
// it.
Result<Context> decoder(std::span<const std::uint8_t> png) {
  Context context{spng_ctx_new(0)};
  if (!context) return fail("Out of memory while decoding a PNG");
  spng_ctx* ctx = context.get();
  if (int code = spng_set_image_limits(ctx, max_image_side, max_image_side)) return failure(code);
  if (int code = spng_set_chunk_limits(ctx, max_chunk_bytes, max_chunk_cache_bytes)) return failure(code);
  if (int code = spng_set_png_buffer(ctx, png.data(), png.size())) return failure(code);
  return context;
}

}  // namespace spng

Result<std::uint64_t> dimensions(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  // Checked first because a wrapped product could look small: 2^32 by 2^32 would give 0 pixels.
  if (__builtin_mul_overflow(width, height, &pixels)) return fail("Image dimensions overflow");
  if (width < 1 || width > max_image_side || height < 1 || height > max_image_side || pixels > max_image_pixels)
    return fail("Clipboard image exceeds the 16-megapixel or 8192-pixel dimension limit");
  // 4096 by 4096 is exactly 16777216 pixels and gives 67108864 bytes; 8192 by 2049 has allowed
  // sides but 16785408 pixels, and is refused.
  return pixels * 4;
}

Result<PngHeader> read_png_header(std::span<const std::uint8_t> png) {
  spng::Context context{spng_ctx_new(0)};
  if (!context) return fail("Out of memory while reading a PNG");
  if (int code = spng_set_png_buffer(context.get(), png.data(), png.size())) return spng::failure(code);
  spng_ihdr header{};
  if (int code = spng_get_ihdr(context.get(), &header)) return spng::failure(code);
  return PngHeader{header.width, header.height};
}

Result<PixelBuffer> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() > max_png_bytes) return fail(std::string(image_too_large_message));
  const PngHeader header = QUILLON_TRY(read_png_header(png));
  // Must come before the buffer is allocated, since a tiny file can declare enormous sides.
  const std::uint64_t length = QUILLON_TRY(dimensions(header.width, header.height));

  spng::Context context = QUILLON_TRY(spng::decoder(png));
  spng_ctx* ctx = context.get();
  std::size_t decoded_size = 0;
  if (int code = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &decoded_size)) return spng::failure(code);
  // The buffer below is sized from our own arithmetic, so the codec has to agree on the length
  // before it writes there.
  if (decoded_size != length) return fail("Invalid clipboard pixel buffer");

  PixelBuffer image{header.width, header.height, std::vector<std::uint8_t>(length)};
  // Transparency from a tRNS chunk (palette entries, a colour key) becomes
  // alpha; images without it get alpha 255.
  if (int code = spng_decode_image(ctx, image.bytes.data(), image.bytes.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return spng::failure(code);
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const PixelBuffer& image) {
  // Also refuses a buffer whose byte count does not match its sides.
  const NormalisedPng png = QUILLON_TRY(encode_normalised(image));
  return std::vector<std::uint8_t>(png.data.get(), png.data.get() + png.size);
}

}  // namespace quillon::clipboard
