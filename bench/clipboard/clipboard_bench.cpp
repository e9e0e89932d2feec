// Times a clipboard round trip of a 16-megapixel photo-like image (set_image,
// then read) against its floor, the PNG codec alone decoding and encoding the
// same image in the same run, and prints the ratio. Also prints xclip's time
// for the same PNG, the peak memory of one round trip, and the largest PNGs
// moved through incremental transfers in each direction.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "clipboard_core/clipboard_sync.hpp"
#include "test_support/png_fixtures.hpp"
#include "test_support/resident_memory.hpp"
#include "test_support/x11_harness.hpp"

using namespace quillon::clipboard;
using Clock = std::chrono::steady_clock;

namespace {

// An odd count gives median_ms one true middle value.
constexpr int runs = 5;

// Times each run separately and returns the middle one: with 5 runs that is times[2], the third
// smallest, so up to two unusually slow runs leave the figure unchanged.
double median_ms(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Ends the whole program with status 1 at the first failure, so no later figure is printed after a
// failed step.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "clipboard_bench: %s\n", what);
    std::exit(1);
  }
}

// One round trip in a fresh child process, so the peak is this work's alone.
void report_peak_memory(const std::vector<std::uint8_t>& png) {
  int pipe_fds[2];
  check(pipe(pipe_fds) == 0, "pipe");
  // The child inherits png through the fork and makes its own ClipboardSync. The object in main
  // stays with the parent.
  const pid_t pid = fork();
  if (pid == 0) {
    const quillon::test::ResidentPeak peak;
    ClipboardSync sync;
    // read() runs only when set_image succeeded, and either failure reaches the parent as a 0 in
    // the first field.
    const bool ok = sync.set_image(png) && sync.read();
    const long before = peak.before_kib();
    const long after = peak.peak_kib();
    char line[128];
    // The sscanf in the parent reads these three fields back in this order: success, KiB before,
    // peak KiB.
    const int n = std::snprintf(line, sizeof line, "%d %ld %ld\n", ok ? 1 : 0, before, after);
    [[maybe_unused]] auto w = write(pipe_fds[1], line, static_cast<std::size_t>(n));
    // _exit skips the stdio flush, so printf text buffered before the fork is not printed a second
    // time by the child.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing gives end of file here
  // instead of a read that waits forever.
  close(pipe_fds[1]);
  // Zero-filled and read with one byte to spare, so sscanf gets a terminated string even when
  // nothing arrives. In that case ok stays 0 and the check below fails.
  char line[128] = {};
  [[maybe_unused]] auto r = read(pipe_fds[0], line, sizeof line - 1);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  int ok = 0;
  long before = 0, after = 0;
  std::sscanf(line, "%d %ld %ld", &ok, &before, &after);
  check(ok == 1, "round trip in the child failed");
  // 4096 x 4096 pixels at 4 bytes each make 64 MiB, so growth of 192 MiB would print as 3.00 x.
  const double raw_mib = 4096.0 * 4096 * 4 / (1024 * 1024);
  std::printf(
      "peak memory of one round trip: %.1f MiB above the %.1f MiB before it (%.2f x the %.0f MiB raw "
      "buffer; target <= 3 x); process peak %.1f MiB\n",
      (after - before) / 1024.0, before / 1024.0, (after - before) / 1024.0 / raw_mib, raw_mib, after / 1024.0);
}

// The largest PNG moved through INCR in each direction: ours to xclip and
// xclip's to us; noise does not compress, so the PNG nearly fills the limit.
void report_largest_incremental(const std::string& folder) {
  // At 4 bytes a pixel, 2040 x 2040 is 16,646,400 bytes, a little under 16 MiB (16,777,216).
  const PixelBuffer noise = testing::noise_image(2040, 2040, 11);
  const auto png = encode_png(noise).value();
  // An X11 selection is served by its owner on request, so sync has to stay alive while xclip
  // fetches the image.
  ClipboardSync sync;
  check(static_cast<bool>(sync.set_image(png)), "set_image of the noise PNG failed");
  const auto out = testing::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
  // Compares decoded pixels rather than file bytes, so a PNG encoded differently still passes if
  // it shows the same image.
  check(decode_png(out.out).value().bytes == noise.bytes, "xclip got different pixels");
  const std::string path = folder + "/noise.png";
  testing::write_file(path, png);
  // Must be read before xclip starts, because wait_for_new_owner needs the old owner to recognise
  // the change.
  const xcb_window_t before = testing::clipboard_owner();
  // With -quiet xclip stays in the foreground, so this child is itself the process that serves the
  // selection during sync.read().
  testing::Child xclip({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i"}, path);
  check(testing::wait_for_new_owner(before, &xclip), "xclip did not take the clipboard");
  const auto content = sync.read();
  check(
      content && decode_png(std::get<ClipboardContent::Image>(content->value).png.bytes()).value().bytes == noise.bytes,
      "reading xclip's noise PNG failed");
  std::printf("largest INCR transfer: %zu bytes of PNG (2040 x 2040 noise), to xclip and from xclip\n", out.out.size());
}

}  // namespace

int main() {
  const char* display = std::getenv("DISPLAY");
  check(display && *display, "needs an X display (DISPLAY); run it under xvfb-run");

  const PixelBuffer photo = testing::photo_like_image(4096, 4096, 3);
  const std::vector<std::uint8_t> png = encode_png(photo).value();
  std::printf("image: 4096 x 4096 photo-like, PNG %zu bytes\n", png.size());

  const double floor_ms = median_ms([&] {
    PixelBuffer decoded = decode_png(png).value();
    check(encode_png(decoded).has_value(), "codec encode failed");
  });

  // Made once outside the timed work, so its construction is not part of the round-trip figure.
  ClipboardSync sync;
  const double round_trip_ms = median_ms([&] {
    check(static_cast<bool>(sync.set_image(png)), "set_image failed");
    const auto content = sync.read();
    check(content && std::holds_alternative<ClipboardContent::Image>(content->value), "read failed");
  });
  std::printf("floor (decode + encode, codec alone): %.1f ms\n", floor_ms);
  std::printf("set_image + read: %.1f ms, ratio %.2f x the floor (target <= 1.25)\n", round_trip_ms,
              round_trip_ms / floor_ms);

  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/clipboard-bench-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "mkdtemp");
  const std::string folder = pattern;
  const std::string path = folder + "/photo.png";
  testing::write_file(path, png);
  {
    const xcb_window_t before = testing::clipboard_owner();
    // The span covers starting both xclip processes and waiting for the change of owner, as well
    // as the transfer.
    const auto start = Clock::now();
    testing::Child xclip({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i"}, path);
    check(testing::wait_for_new_owner(before, &xclip), "xclip did not take the clipboard");
    const auto out = testing::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    const double xclip_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // xclip passes on the bytes it was given, so here the PNG must match exactly, not just in its
    // pixels.
    check(out.out == png, "xclip gave different bytes");
    std::printf("reference: xclip -i then xclip -o of the same PNG: %.1f ms (%.2f x the floor)\n", xclip_ms,
                xclip_ms / floor_ms);
  }
  report_peak_memory(png);
  report_largest_incremental(folder);
  std::filesystem::remove_all(folder);
  return 0;
}
