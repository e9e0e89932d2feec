#include "png_writer.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "png_filter.hpp"

namespace quillon::clipboard::png {
namespace {

// Speed before size: libdeflate's fastest level already compresses better
// than zlib's fastest. Its default level is the fallback for the rare image
// whose fast file would pass the size limit.
constexpr int fast_level = 1;
constexpr int strong_level = 6;

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.insert(out.end(), {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void write_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// The start of the file up to the IDAT chunk's data.
std::vector<std::uint8_t> file_head(const PixelBuffer& image) {
  std::vector<std::uint8_t> head(std::begin(signature), std::end(signature));
  std::vector<std::uint8_t> header;
  append_u32(header, static_cast<std::uint32_t>(image.width));
  append_u32(header, static_cast<std::uint32_t>(image.height));
  // Depth 8, colour type 6 (truecolour with alpha), deflate, adaptive
  // filtering, no interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  append_chunk(head, "IHDR", header);
  return head;
}

}  // namespace

std::uint32_t read_u32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::uint32_t chunk_crc(std::span<const std::uint8_t> type_and_data) {
  return libdeflate_crc32(0, type_and_data.data(), type_and_data.size());
}

void append_chunk(std::vector<std::uint8_t>& file, std::string_view type, std::span<const std::uint8_t> data) {
  append_u32(file, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  append_u32(file, chunk_crc(std::span(file).subspan(start)));
}

Result<Encoded> encode_rgba(const PixelBuffer& image, std::size_t limit) {
  const auto width = static_cast<std::uint32_t>(image.width);
  const auto height = static_cast<std::uint32_t>(image.height);
  const std::size_t filtered_size = std::size_t{height} * (1 + std::size_t{width} * 4);
  const auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_size);
  filter_rows(image.bytes.data(), width, height, filtered.get());

  const std::vector<std::uint8_t> head = file_head(image);
  // The file's fixed parts: the head, the IDAT chunk's frame and IEND.
  const std::size_t frame = head.size() + 2 * chunk_overhead;
  if (limit <= frame) return fail(std::string(image_too_large_message));
  // The deflate stream is written straight into the file, after the IDAT
  // chunk's length and type; a stream that would pass the room left fails
  // in the compressor, which stops there.
  Encoded file{std::make_unique_for_overwrite<std::uint8_t[]>(limit)};
  std::copy(head.begin(), head.end(), file.bytes.get());
  std::uint8_t* idat = file.bytes.get() + head.size();
  const std::size_t room = limit - frame;
  std::size_t stream = 0;
  for (int level : {fast_level, strong_level}) {
    Compressor compressor{libdeflate_alloc_compressor(level)};
    if (!compressor) return fail("Out of memory while encoding a PNG");
    stream = libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size, idat + 8, room);
    if (stream != 0) break;
  }
  if (stream == 0) return fail(std::string(image_too_large_message));
  write_u32(idat, static_cast<std::uint32_t>(stream));
  std::memcpy(idat + 4, "IDAT", 4);
  write_u32(idat + 8 + stream, chunk_crc(std::span(idat + 4, stream + 4)));
  std::uint8_t* end = idat + chunk_overhead + stream;
  static constexpr std::uint8_t iend[chunk_overhead] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::memcpy(end, iend, sizeof iend);
  file.size = head.size() + 2 * chunk_overhead + stream;
  return file;
}

}  // namespace quillon::clipboard::png
