#include "clipboard_core/image.hpp"

#include <spng.h>

#include <memory>

namespace quillon::clipboard {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

std::unexpected<std::string> codec_failure(int code) { return fail(spng_strerror(code)); }

// Chunks of a PNG that fits the size limit cannot be larger than the limit,
// and the ancillary chunks the decoder keeps get the same bound.
constexpr std::size_t max_chunk_bytes = max_png_bytes;
constexpr std::size_t max_chunk_cache_bytes = max_png_bytes;

// Collects the encoder's output and stops it once the PNG would pass the
// size limit, so an oversized image is never held whole.
struct BoundedSink {
  std::vector<std::uint8_t> bytes;
  bool overflowed = false;

  static int write(spng_ctx*, void* user, void* data, std::size_t length) {
    auto* sink = static_cast<BoundedSink*>(user);
    if (length > max_png_bytes - sink->bytes.size()) {
      sink->overflowed = true;
      return SPNG_IO_ERROR;
    }
    const auto* first = static_cast<const std::uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), first, first + length);
    return 0;
  }
};

}  // namespace

Result<std::uint64_t> dimensions(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  if (__builtin_mul_overflow(width, height, &pixels)) return fail("Image dimensions overflow");
  if (width < 1 || width > max_image_side || height < 1 || height > max_image_side || pixels > max_image_pixels)
    return fail("Clipboard image exceeds the 16-megapixel or 8192-pixel dimension limit");
  return pixels * 4;
}

Result<PngHeader> read_png_header(std::span<const std::uint8_t> png) {
  Context context{spng_ctx_new(0)};
  if (!context) return fail("Out of memory while reading a PNG");
  if (int code = spng_set_png_buffer(context.get(), png.data(), png.size())) return codec_failure(code);
  spng_ihdr header{};
  if (int code = spng_get_ihdr(context.get(), &header)) return codec_failure(code);
  return PngHeader{header.width, header.height};
}

Result<PixelBuffer> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() > max_png_bytes) return fail(std::string(image_too_large_message));
  const PngHeader header = QUILLON_TRY(read_png_header(png));
  const std::uint64_t length = QUILLON_TRY(dimensions(header.width, header.height));

  Context context{spng_ctx_new(0)};
  if (!context) return fail("Out of memory while decoding a PNG");
  spng_ctx* ctx = context.get();
  // The codec's own limits repeat ours, so that no allocation inside the
  // codec can outgrow what the header check allowed.
  if (int code = spng_set_image_limits(ctx, max_image_side, max_image_side)) return codec_failure(code);
  if (int code = spng_set_chunk_limits(ctx, max_chunk_bytes, max_chunk_cache_bytes)) return codec_failure(code);
  if (int code = spng_set_png_buffer(ctx, png.data(), png.size())) return codec_failure(code);
  std::size_t decoded_size = 0;
  if (int code = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &decoded_size)) return codec_failure(code);
  if (decoded_size != length) return fail("Invalid clipboard pixel buffer");

  PixelBuffer image{header.width, header.height, std::vector<std::uint8_t>(length)};
  // Transparency from a tRNS chunk (palette entries, a colour key) becomes
  // alpha; images without it get alpha 255.
  if (int code = spng_decode_image(ctx, image.bytes.data(), image.bytes.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return codec_failure(code);
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const PixelBuffer& image) {
  const std::uint64_t length = QUILLON_TRY(dimensions(image.width, image.height));
  if (image.bytes.size() != length) return fail("Invalid clipboard pixel buffer");

  Context context{spng_ctx_new(SPNG_CTX_ENCODER)};
  if (!context) return fail("Out of memory while encoding a PNG");
  spng_ctx* ctx = context.get();
  BoundedSink sink;
  if (int code = spng_set_png_stream(ctx, &BoundedSink::write, &sink)) return codec_failure(code);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(image.width);
  header.height = static_cast<std::uint32_t>(image.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  header.interlace_method = SPNG_INTERLACE_NONE;
  if (int code = spng_set_ihdr(ctx, &header)) return codec_failure(code);
  // Speed before size: the fastest deflate level, with the filter chosen per
  // row so that photographs still compress.
  if (int code = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1)) return codec_failure(code);
  if (int code = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL)) return codec_failure(code);
  const int code = spng_encode_image(ctx, image.bytes.data(), image.bytes.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (sink.overflowed) return fail(std::string(image_too_large_message));
  if (code) return codec_failure(code);
  return std::move(sink.bytes);
}

}  // namespace quillon::clipboard
