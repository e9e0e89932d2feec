// The X11 clipboard against a real X server, with xclip as the application
// on the other side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "clipboard_core/clipboard_sync.hpp"
#include "clipboard_core/failure.hpp"
#include "clipboard_core/x11_clipboard.hpp"
#include "test_support/png_fixtures.hpp"
#include "test_support/x11_harness.hpp"
#include "x11/selection_owner.hpp"

namespace quillon::clipboard {
namespace {

using namespace testing;

const bool display_ready = (ensure_display(), true);

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A file in a fresh temporary folder, removed with the fixture.
class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_ready);
    char pattern[] = "/tmp/quillon-clipboard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file_with(std::span<const std::uint8_t> bytes, const std::string& name = "input") {
    const std::string path = folder_ + "/" + name;
    write_file(path, bytes);
    return path;
  }

  // xclip takes the clipboard with this content and serves it until the
  // returned child ends.
  std::unique_ptr<Child> xclip_offers(std::span<const std::uint8_t> bytes, const std::string& target = "") {
    const std::string input = file_with(bytes);
    std::vector<std::string> argv = {"xclip", "-quiet", "-selection", "clipboard", "-i"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    // xclip gives up when the test server resets its connection; a second
    // start then succeeds.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const xcb_window_t before = clipboard_owner();
      auto child = std::make_unique<Child>(argv, input);
      if (wait_for_new_owner(before, child.get())) return child;
    }
    ADD_FAILURE() << "xclip did not take the clipboard";
    return nullptr;
  }

  RunResult xclip_reads(const std::string& target = "") {
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-o"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    RunResult result = run(argv);
    for (int attempt = 0; attempt < 2 && result.status == 1 && result.out.empty(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      result = run(argv);
    }
    return result;
  }

  std::string folder_;
};

const std::string texts[] = {
    "plain words",
    "Grüße, ünïcødé ✓ 🙂 日本語",
    "line one\r\nline two\r\n\r\n",
    "  leading and trailing space  ",
};

TEST_F(X11Clipboard, gives_text_we_set_to_xclip_byte_for_byte) {
  ClipboardSync sync;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(sync.set_text(text));
    const RunResult got = xclip_reads();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, bytes_of(text));
  }
}

TEST_F(X11Clipboard, reads_text_that_xclip_set_byte_for_byte) {
  ClipboardSync sync;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto xclip = xclip_offers(bytes_of(text));
    const auto content = sync.read();
    ASSERT_TRUE(content) << content.error();
    ASSERT_TRUE(std::holds_alternative<ClipboardContent::Text>(content->value));
    EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, text);
  }
}

TEST_F(X11Clipboard, sets_and_reads_back_an_empty_text) {
  ClipboardSync sync;
  ASSERT_TRUE(sync.set_text(""));
  const RunResult got = xclip_reads();
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(got.out.empty());
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, "");
}

TEST_F(X11Clipboard, offers_text_as_latin1_string_and_lists_its_targets) {
  ClipboardSync sync;
  ASSERT_TRUE(sync.set_text("caf\xC3\xA9"));
  EXPECT_EQ(xclip_reads("STRING").out, bytes_of("caf\xE9"));
  EXPECT_EQ(xclip_reads("TEXT").out, bytes_of("caf\xC3\xA9"));
  const RunResult listed = xclip_reads("TARGETS");
  const std::string targets(listed.out.begin(), listed.out.end());
  for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT"})
    EXPECT_NE(targets.find(target), std::string::npos) << target;
  EXPECT_EQ(targets.find("image/png"), std::string::npos);
}

TEST_F(X11Clipboard, keeps_offering_content_until_another_application_takes_the_clipboard) {
  ClipboardSync sync;
  ASSERT_TRUE(sync.set_text("first"));
  EXPECT_EQ(xclip_reads().out, bytes_of("first"));
  EXPECT_EQ(xclip_reads().out, bytes_of("first"));
  {
    auto xclip = xclip_offers(bytes_of("taken"));
    const auto content = sync.read();
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, "taken");
  }
  // xclip has ended, and with it the selection; ours was given up to it.
  EXPECT_EQ(sync.read().error(), failure_text(ClipboardFailure::content_not_available));
}

TEST_F(X11Clipboard, gives_an_image_we_set_to_xclip_as_png_with_the_same_pixels) {
  ClipboardSync sync;
  const PixelBuffer picture = photo_like_image(300, 200);
  ASSERT_TRUE(sync.set_image(encode_png(picture).value()));
  const RunResult got = xclip_reads("image/png");
  EXPECT_EQ(got.status, 0);
  const auto image = decode_png(got.out);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->bytes, picture.bytes);
  const RunResult listed = xclip_reads("TARGETS");
  const std::string targets(listed.out.begin(), listed.out.end());
  EXPECT_NE(targets.find("image/png"), std::string::npos);
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos);
}

// An RGBA PNG that we set is kept as it came, without its extra chunks: a
// read hands it back and other applications get it, byte for byte. One that
// another application offers reaches us as our own encoding of its pixels.
TEST_F(X11Clipboard, keeps_a_png_we_set_as_it_came_and_encodes_one_of_another_application_anew) {
  const PixelBuffer picture = photo_like_image(120, 80);
  // zlib's default level: not what our own encoder writes.
  const std::vector<std::uint8_t> png = encode_raw_png(120, 80, 6, 8, picture.bytes);
  const std::vector<std::uint8_t> ours = encode_png(picture).value();
  ASSERT_NE(png, ours);
  ClipboardSync sync;
  ASSERT_TRUE(sync.set_image(png));
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  EXPECT_TRUE(std::ranges::equal(std::get<ClipboardContent::Image>(content->value).png.bytes(), png));
  EXPECT_EQ(xclip_reads("image/png").out, png);

  auto xclip = xclip_offers(png, "image/png");
  const auto offered = sync.read();
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_TRUE(std::ranges::equal(std::get<ClipboardContent::Image>(offered->value).png.bytes(), ours));
}

TEST_F(X11Clipboard, reads_a_palette_image_that_xclip_set_as_png_of_colour_type_6_and_depth_8) {
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 0, 255};
  const std::vector<std::uint8_t> indexes = {0, 1, 1, 0};
  auto xclip = xclip_offers(encode_raw_png(2, 2, 3, 8, indexes, palette, std::vector<std::uint8_t>{128}), "image/png");
  ClipboardSync sync;
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  const auto png = std::get<ClipboardContent::Image>(content->value).png.bytes();
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type";
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 128};
  EXPECT_EQ(decode_png(png).value().bytes, rgba);
}

TEST_F(X11Clipboard, gives_the_image_when_image_and_text_are_offered_together) {
  const PixelBuffer picture = photo_like_image(16, 9);
  TestPeer peer({{"image/png", encode_png(picture).value()}, {"UTF8_STRING", bytes_of("beside")}});
  ClipboardSync sync;
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  ASSERT_TRUE(std::holds_alternative<ClipboardContent::Image>(content->value));
  EXPECT_EQ(decode_png(std::get<ClipboardContent::Image>(content->value).png.bytes()).value().bytes, picture.bytes);
}

TEST_F(X11Clipboard, refuses_an_offered_image_over_the_size_limits_instead_of_giving_the_text_beside_it) {
  TestPeer peer(
      {{"image/png", encode_png(PixelBuffer{8192, 2048, std::vector<std::uint8_t>(8192u * 2048 * 4)}).value()},
       {"UTF8_STRING", bytes_of("beside")}});
  ClipboardSync sync;
  EXPECT_TRUE(sync.read()) << "8192 x 2048 is within the limits";
  TestPeer larger({{"image/png", encode_raw_png(8193, 1, 0, 8, std::vector<std::uint8_t>(8193))},
                   {"UTF8_STRING", bytes_of("beside")}});
  EXPECT_EQ(sync.read().error(), "Clipboard image exceeds the 16-megapixel or 8192-pixel dimension limit");
}

TEST_F(X11Clipboard, reads_text_when_the_owner_offers_no_image) {
  TestPeer peer({{"UTF8_STRING", bytes_of("only text")}});
  ClipboardSync sync;
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, "only text");
}

TEST_F(X11Clipboard, fails_with_the_not_available_text_when_nobody_owns_the_clipboard) {
  ClipboardSync sync;
  ASSERT_EQ(clipboard_owner(), XCB_NONE);
  EXPECT_EQ(sync.read().error(), failure_text(ClipboardFailure::content_not_available));
}

TEST_F(X11Clipboard, fails_in_bounded_time_when_the_owner_never_answers) {
  TestPeer silent({}, TestPeer::Mode::never_answer);
  ClipboardSync sync;
  EXPECT_EQ(sync.read().error(),
            "Unknown error while interacting with the clipboard: the application that holds the clipboard did not "
            "answer in time");
}

TEST_F(X11Clipboard, fails_every_call_without_a_display_and_connects_on_the_next_call_once_there_is_one) {
  const std::string display = std::getenv("DISPLAY");
  const std::string no_display = "The clipboard needs an X11 display (XWayland)";
  ClipboardSync sync;
  // Unset (a Wayland session without XWayland) and empty read alike.
  unsetenv("DISPLAY");
  EXPECT_EQ(sync.read().error(), no_display);
  setenv("DISPLAY", "", 1);
  EXPECT_EQ(sync.read().error(), no_display);
  EXPECT_EQ(sync.set_text("x").error(), no_display);
  EXPECT_EQ(sync.set_image(encode_png(photo_like_image(2, 2)).value()).error(), no_display);
  // A bad PNG fails with the codec's text before any connection is tried.
  const std::vector<std::uint8_t> not_png(64, 'x');
  EXPECT_EQ(sync.set_image(not_png).error(), "invalid signature");
  setenv("DISPLAY", ":65000", 1);
  EXPECT_EQ(sync.set_text("x").error(),
            "Unknown error while interacting with the clipboard: could not connect to the X11 display \":65000\"");

  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(sync.set_text("now there is a display"));
  EXPECT_EQ(xclip_reads().out, bytes_of("now there is a display"));
}

TEST_F(X11Clipboard, moves_a_12_mb_png_incrementally_in_both_directions) {
  // Noise does not compress, so the PNG is as large as its pixels: about
  // 12.6 MB, far beyond what one request can carry.
  const PixelBuffer picture = noise_image(2048, 1536, 7);
  const std::vector<std::uint8_t> png = encode_png(picture).value();
  ASSERT_GT(png.size(), 12'000'000u);

  ClipboardSync sync;
  ASSERT_TRUE(sync.set_image(png));
  const RunResult got = xclip_reads("image/png");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out.size(), png.size());
  EXPECT_EQ(decode_png(got.out).value().bytes, picture.bytes);

  auto xclip = xclip_offers(png, "image/png");
  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(decode_png(std::get<ClipboardContent::Image>(content->value).png.bytes()).value().bytes, picture.bytes);
}

// One limit for text both ways: text read from another application can be
// written back, and a byte more is refused both ways with the same text.
TEST_F(X11Clipboard, moves_text_at_the_limit_both_ways_and_refuses_a_byte_more_both_ways) {
  const std::string at_limit(max_text_bytes, 'q');
  ClipboardSync sync;
  {
    auto xclip = xclip_offers(bytes_of(at_limit));
    const auto content = sync.read();
    ASSERT_TRUE(content) << content.error();
    EXPECT_TRUE(std::get<ClipboardContent::Text>(content->value).text == at_limit);
  }
  ASSERT_TRUE(sync.set_text(at_limit));
  EXPECT_TRUE(xclip_reads().out == bytes_of(at_limit));

  const std::string over = at_limit + "q";
  EXPECT_EQ(sync.set_text(over).error(), "Clipboard text exceeds 5 MiB");
  EXPECT_TRUE(xclip_reads().out == bytes_of(at_limit)) << "a refused write changed the clipboard";
  auto xclip = xclip_offers(bytes_of(over));
  EXPECT_EQ(sync.read().error(), "Clipboard text exceeds 5 MiB");
}

// New content that the serving thread does not take in time is withdrawn:
// the caller was told it failed, so it must never reach the clipboard, and
// what another application offers stays there.
TEST_F(X11Clipboard, a_write_the_serving_thread_did_not_take_in_time_never_reaches_the_clipboard) {
  TestPeer peer({{"UTF8_STRING", bytes_of("offered before")}});
  const xcb_window_t peer_window = clipboard_owner();
  auto owner = x11::SelectionOwner::start(std::nullopt, std::chrono::milliseconds(100));
  ASSERT_TRUE(owner) << owner.error();
  {
    // While the server is grabbed it serves no other client, so the serving
    // thread cannot take the selection before the caller's deadline.
    ServerGrab grab;
    EXPECT_EQ((*owner)->offer(x11::Offer{"refused content", std::nullopt}).error(),
              "Unknown error while interacting with the clipboard: the clipboard thread did not answer in time");
  }
  // The serving thread answers a selection request only after the jobs
  // queued before it: once it has answered, the refused job is settled.
  ASSERT_TRUE(ask_and_wait_for_answer((*owner)->window()));
  EXPECT_EQ(clipboard_owner(), peer_window) << "the refused content took the clipboard";
  EXPECT_EQ(xclip_reads().out, bytes_of("offered before"));
}

TEST_F(X11Clipboard, serves_requests_from_many_threads_one_after_another) {
  ClipboardSync sync;
  for (int round = 0; round < 4; ++round) {
    std::thread worker([&] {
      const std::string text = "round " + std::to_string(round);
      ASSERT_TRUE(sync.set_text(text));
      const auto content = sync.read();
      ASSERT_TRUE(content) << content.error();
      EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, text);
    });
    worker.join();
    EXPECT_EQ(xclip_reads().out, bytes_of("round " + std::to_string(round)));
  }
}

}  // namespace
}  // namespace quillon::clipboard
