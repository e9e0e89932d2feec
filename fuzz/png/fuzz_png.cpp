// PNG decoding with the clipboard's limits. The input is a PNG file.
// Properties: a decoded image holds exactly width * height * 4 bytes, within
// the side, pixel and 64 MiB limits, and its header agrees; a small decoded
// image encodes and decodes back to the same pixels. The memory bound for
// any input is enforced by the run's -malloc_limit_mb and -rss_limit_mb.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "clipboard_core/image.hpp"
#include "common/require.hpp"

using quillon::fuzz::require;
namespace clip = quillon::clipboard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> png(data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto image = clip::decode_png(png);
  if (!image) {
    require(!image.error().empty(), "a refusal says why", input);
    return 0;
  }
  require(image->width >= 1 && image->height >= 1, "a decoded image is not empty", input);
  require(image->width <= clip::max_image_side && image->height <= clip::max_image_side, "sides within the limit",
          input);
  require(image->width * image->height <= clip::max_image_pixels, "pixels within the limit", input);
  require(image->bytes.size() == image->width * image->height * 4, "four bytes a pixel", input);
  require(image->bytes.size() <= 64u * 1024 * 1024, "at most 64 MiB of pixels", input);

  const auto header = clip::read_png_header(png);
  require(header && header->width == image->width && header->height == image->height, "the header agrees", input);

  if (image->bytes.size() <= 1024 * 1024) {
    const auto encoded = clip::encode_png(*image);
    require(encoded.has_value(), "a decoded image encodes", input);
    const auto again = clip::decode_png(*encoded);
    require(again && again->width == image->width && again->height == image->height && again->bytes == image->bytes,
            "encoding and decoding keeps the pixels", input);
  }
  return 0;
}
