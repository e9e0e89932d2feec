// The reference for the page-write benchmark: writes the 4096 x 4096
// photo-like PNG to a file, then prints the median time of set_image alone
// for it, in milliseconds. Needs an X display.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "clipboard_core/clipboard_sync.hpp"
#include "test_support/png_fixtures.hpp"

using namespace quillon::clipboard;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PNG-OUTPUT-PATH\n", argv[0]);
    return 2;
  }
  const auto png = encode_png(testing::photo_like_image(4096, 4096, 3)).value();
  testing::write_file(argv[1], png);
  ClipboardSync sync;
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!sync.set_image(png)) return 1;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f\n", times[times.size() / 2]);
  return 0;
}
