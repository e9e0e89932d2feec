// The reference side of the page benchmarks (page_write_bench.py,
// page_read_bench.py): times the clipboard core's own steps on request, so
// that a benchmark can alternate them with the page's calls in one run.
// Needs an X display. Reads one command a line on standard input and
// answers each with one line on standard output:
//
//   png PATH        writes the 4096 x 4096 photo-like PNG to PATH; answers its size
//   set_image PATH  ClipboardSync::set_image of that file; answers milliseconds
//   get_image       the connection's get_image of what another program offers;
//                   answers milliseconds
//   codec PATH      a plain libspng decode of that file plus an encode of its
//                   pixels at the core's settings (fastest deflate level,
//                   adaptive filter per row); answers milliseconds
#include <spng.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clipboard_core/clipboard_sync.hpp"
#include "clipboard_core/x11_clipboard.hpp"
#include "test_support/png_fixtures.hpp"

using namespace quillon::clipboard;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::cerr << "clipboard_core_time: " << what << "\n";
  std::exit(1);
}

double time_ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Spng = std::unique_ptr<spng_ctx, SpngFree>;

// libspng alone, as a program without our clipboard would use it.
void spng_decode_and_encode(const std::vector<std::uint8_t>& png) {
  Spng decoder{spng_ctx_new(0)};
  spng_set_png_buffer(decoder.get(), png.data(), png.size());
  spng_ihdr header{};
  std::size_t size = 0;
  if (spng_get_ihdr(decoder.get(), &header) || spng_decoded_image_size(decoder.get(), SPNG_FMT_RGBA8, &size))
    die("libspng could not read the PNG");
  std::vector<std::uint8_t> pixels(size);
  if (spng_decode_image(decoder.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    die("libspng could not decode the PNG");

  Spng encoder{spng_ctx_new(SPNG_CTX_ENCODER)};
  spng_set_option(encoder.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr out{};
  out.width = header.width;
  out.height = header.height;
  out.bit_depth = 8;
  out.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(encoder.get(), &out);
  spng_set_option(encoder.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(encoder.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  if (spng_encode_image(encoder.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    die("libspng could not encode the PNG");
  std::size_t length = 0;
  int error = 0;
  std::free(spng_get_png_buffer(encoder.get(), &length, &error));
}

}  // namespace

int main() {
  ClipboardSync sync;
  std::unique_ptr<ClipboardConnection> reader;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, path;
    words >> command >> path;
    if (command == "png") {
      const auto png = encode_png(testing::photo_like_image(4096, 4096, 3)).value();
      testing::write_file(path, png);
      std::cout << png.size() << std::endl;
    } else if (command == "set_image") {
      const auto png = testing::read_file(path);
      std::cout << time_ms([&] {
        if (auto done = sync.set_image(png); !done) die("set_image: " + done.error());
      }) << std::endl;
    } else if (command == "get_image") {
      // One connection for every call, as the program keeps its own.
      if (!reader) reader = x11_opener()().value();
      std::cout << time_ms([&] {
        if (auto image = reader->get_image(); !image) die("get_image: " + image.error());
      }) << std::endl;
    } else if (command == "codec") {
      const auto png = testing::read_file(path);
      std::cout << time_ms([&] { spng_decode_and_encode(png); }) << std::endl;
    } else {
      die("unknown command: " + line);
    }
  }
  return 0;
}
