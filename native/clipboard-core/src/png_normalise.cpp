#include <spng.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "clipboard_core/image.hpp"
#include "png_writer.hpp"
#include "spng_context.hpp"

namespace quillon::clipboard {
namespace {

using png::chunk_overhead;
using png::read_u32;

// Where the parts worth keeping lie in a file that is already 8-bit RGBA
// and not interlaced.
struct Layout {
  std::size_t header_end = 0;                  // after the IHDR chunk
  std::size_t image_begin = 0, image_end = 0;  // the IDAT chunks, whole
  bool bare = false;                           // Nothing else in the file: it is in the normalised form already.
};

bool is_critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

// The file's layout when its header asks for 8-bit RGBA without interlace
// and its chunks are well formed: the IDAT chunks in one run, each with its
// CRC right, and IEND after them. Ancillary chunks and a suggested palette
// may stand around them and are left out. Anything else, or anything this
// walk does not know, answers nothing: such a file is encoded anew.
std::optional<Layout> rgba_layout(const std::vector<std::uint8_t>& png) {
  // The signature and IHDR have been read by the codec already.
  constexpr std::size_t header_end = sizeof png::signature + chunk_overhead + png::ihdr_data_bytes;
  if (png.size() < header_end || std::memcmp(png.data() + 12, "IHDR", 4) != 0 ||
      read_u32(png.data() + 8) != png::ihdr_data_bytes)
    return std::nullopt;
  const std::uint8_t* ihdr = png.data() + 16;
  const bool rgba8 = ihdr[8] == 8 && ihdr[9] == 6 && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0;
  if (!rgba8) return std::nullopt;

  Layout layout{.header_end = header_end};
  bool dropped = false;
  std::size_t at = header_end;
  for (;;) {
    if (png.size() - at < chunk_overhead) return std::nullopt;
    const std::size_t length = read_u32(png.data() + at);
    const std::uint8_t* type = png.data() + at + 4;
    if (length > png.size() - at - chunk_overhead) return std::nullopt;
    const std::size_t next = at + chunk_overhead + length;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      // One run of IDAT chunks: another after something else is malformed.
      if (layout.image_end != 0 && layout.image_end != at) return std::nullopt;
      if (png::chunk_crc({type, length + 4}) != read_u32(png.data() + next - 4)) return std::nullopt;
      if (layout.image_end == 0) layout.image_begin = at;
      layout.image_end = next;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (length != 0 || layout.image_end == 0) return std::nullopt;
      layout.bare = !dropped && layout.image_begin == header_end && layout.image_end == at && next == png.size();
      return layout;
    } else if (is_critical(type) && !(std::memcmp(type, "PLTE", 4) == 0 && layout.image_end == 0)) {
      return std::nullopt;
    } else {
      dropped = true;
    }
    at = next;
  }
}

// Decodes every row with the codec, one row at a time, for its checks alone:
// the file keeps its own image data.
Result<void> check_rows(const std::vector<std::uint8_t>& png, std::uint64_t width) {
  spng::Context context = QUILLON_TRY(spng::decoder(png));
  spng_ctx* ctx = context.get();
  if (int code = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
    return spng::failure(code);
  std::vector<std::uint8_t> row(width * 4);
  for (;;) {
    const int code = spng_decode_row(ctx, row.data(), row.size());
    if (code == SPNG_EOI) return {};
    if (code) return spng::failure(code);
  }
}

NormalisedPng share(std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::size_t size = owner->size();
  // The aliasing constructor: the pointer is the bytes, the ownership the vector's.
  return {width, height, std::shared_ptr<const std::uint8_t[]>(owner, owner->data()), size};
}

}  // namespace

Result<NormalisedPng> normalise_png(std::vector<std::uint8_t> png) {
  if (png.size() > max_png_bytes) return fail(std::string(image_too_large_message));
  const PngHeader header = QUILLON_TRY(read_png_header(png));
  QUILLON_TRY(dimensions(header.width, header.height));

  if (const std::optional<Layout> layout = rgba_layout(png)) {
    QUILLON_TRY(check_rows(png, header.width));
    if (layout->bare) return share(header.width, header.height, std::move(png));
    // Sized first and copied into, rather than appended range by range: g++ 12
    // at -O3 misreads the appends as overflowing the reserved buffer.
    const std::size_t head = layout->header_end;
    const std::size_t body = layout->image_end - layout->image_begin;
    std::vector<std::uint8_t> kept;
    kept.reserve(head + body + chunk_overhead);
    kept.resize(head + body);
    std::copy_n(png.data(), head, kept.data());
    std::copy_n(png.data() + layout->image_begin, body, kept.data() + head);
    png::append_chunk(kept, "IEND", {});
    return share(header.width, header.height, std::move(kept));
  }

  return encode_normalised(QUILLON_TRY(decode_png(png)));
}

Result<NormalisedPng> encode_normalised(const PixelBuffer& image) {
  const std::uint64_t length = QUILLON_TRY(dimensions(image.width, image.height));
  if (image.bytes.size() != length) return fail("Invalid clipboard pixel buffer");
  png::Encoded encoded = QUILLON_TRY(png::encode_rgba(image, max_png_bytes));
  const std::size_t size = encoded.size;
  return NormalisedPng{image.width, image.height, std::shared_ptr<const std::uint8_t[]>(std::move(encoded.bytes)),
                       size};
}

}  // namespace quillon::clipboard
