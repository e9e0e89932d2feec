// The clipboard jobs: Base64 limits and strictness under the lock, the
// conversions between payload and core, and the broken mark.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "clipboard_core/failure.hpp"
#include "desktop_clipboard/desktop_clipboard.hpp"
#include "standards/base64.hpp"

namespace quillon::clipboard {
namespace {

const std::vector<std::uint8_t> tiny_png = [] {
  PixelBuffer pixel{1, 1, {10, 20, 30, 40}};
  return encode_png(pixel).value();
}();

// A clipboard that holds what was last set, and throws from its reads when
// told to: the fault a broken job is made of.
struct FakeClipboard {
  std::optional<std::string> text;
  std::optional<NormalisedPng> image;
  bool throw_on_read = false;
  int sets = 0;
};

class FakeConnection final : public ClipboardConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeClipboard> state) : state_(std::move(state)) {}
  Result<std::string> get_text() override {
    if (state_->throw_on_read) throw std::runtime_error("fault injected into the clipboard work");
    if (!state_->text) return fail(failure_text(ClipboardFailure::content_not_available));
    return *state_->text;
  }
  Result<ClipboardImage> get_image() override {
    if (!state_->image) return fail(failure_text(ClipboardFailure::content_not_available));
    return *state_->image;
  }
  Result<void> set_text(std::string text) override {
    ++state_->sets;
    state_->text = std::move(text), state_->image.reset();
    return {};
  }
  Result<void> set_image(NormalisedPng image) override {
    ++state_->sets;
    state_->image = std::move(image), state_->text.reset();
    return {};
  }

 private:
  std::shared_ptr<FakeClipboard> state_;
};

struct Fixture {
  std::shared_ptr<FakeClipboard> fake = std::make_shared<FakeClipboard>();
  DesktopClipboard clipboard{[fake = fake]() -> Result<std::unique_ptr<ClipboardConnection>> {
    return std::make_unique<FakeConnection>(fake);
  }};
  GuardedClipboard& guarded() { return *clipboard.handle(); }
};

Payload image(std::string base64) { return Payload{Payload::Image{std::move(base64)}}; }

TEST(WriteJob, measures_the_base64_text_before_decoding_it) {
  Fixture f;
  // Characters outside the alphabet: decoding them would fail with the
  // encoding text, so the size text proves they were never decoded.
  EXPECT_EQ(write_job(f.guarded(), image(std::string(22'369'625, '!'))).error(), "Clipboard image exceeds 16 MiB");
  EXPECT_EQ(write_job(f.guarded(), image(std::string(22'369'624, '!'))).error(), "Invalid PNG encoding");
  // At the limit, valid Base64 is decoded; 16,777,218 bytes are then too
  // many for the core.
  EXPECT_EQ(write_job(f.guarded(), image(std::string(22'369'624, 'A'))).error(), "Clipboard image exceeds 16 MiB");
  EXPECT_EQ(f.fake->sets, 0);
}

TEST(WriteJob, refuses_base64_that_is_not_strict) {
  const std::string good = base64::encode(tiny_png);
  std::string unpadded = good;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded, good) << "the fixture needs padding";
  const std::string cases[] = {
      "data:image/png;base64," + good,
      unpadded,
      good.substr(0, 8) + "\n" + good.substr(8),
      " " + good,
      good + " ",
      "iVBO-w0K",
      "iVBO_w0K",
      "QR==",  // Low bits of the last symbol that carry no data are not zero.
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    Fixture f;
    EXPECT_EQ(write_job(f.guarded(), image(text)).error(), "Invalid PNG encoding");
    EXPECT_EQ(f.fake->sets, 0);
  }
}

TEST(WriteJob, sets_decoded_images_and_text_unchanged) {
  Fixture f;
  ASSERT_TRUE(write_job(f.guarded(), image(base64::encode(tiny_png))));
  ASSERT_TRUE(f.fake->image);
  EXPECT_EQ(decode_png(f.fake->image->bytes()).value().bytes, (std::vector<std::uint8_t>{10, 20, 30, 40}));
  ASSERT_TRUE(write_job(f.guarded(), Payload{Payload::Text{""}}));
  EXPECT_EQ(f.fake->text, std::optional<std::string>(""));
  // Empty Base64 is no bytes, which the PNG codec refuses with its own text.
  EXPECT_EQ(write_job(f.guarded(), image("")).error(), decode_png({}).error());
}

TEST(WriteJob, takes_an_attached_file_as_it_is_within_the_same_limit) {
  Fixture f;
  ASSERT_TRUE(write_job(f.guarded(), Payload{Payload::ImageFile{tiny_png}}));
  ASSERT_TRUE(f.fake->image);
  EXPECT_EQ(decode_png(f.fake->image->bytes()).value().bytes, (std::vector<std::uint8_t>{10, 20, 30, 40}));
  // One byte past 16 MiB is refused with the same text as Base64 of it.
  f.fake->sets = 0;
  const Payload oversized{Payload::ImageFile{std::vector<std::uint8_t>(max_png_bytes + 1)}};
  EXPECT_EQ(write_job(f.guarded(), oversized).error(), "Clipboard image exceeds 16 MiB");
  EXPECT_EQ(write_job(f.guarded(), Payload{Payload::ImageFile{{}}}).error(), decode_png({}).error());
  EXPECT_EQ(f.fake->sets, 0);
}

TEST(ReadJob, gives_what_write_takes_back_unchanged) {
  Fixture f;
  f.fake->image = normalise_png(tiny_png).value();
  const auto read = read_job(f.guarded());
  ASSERT_TRUE(read) << read.error();
  const std::string& png = std::get<Payload::Image>(read->value).png;
  const auto bytes = base64::decode_strict(png);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[25], 6) << "colour type";
  ASSERT_TRUE(write_job(f.guarded(), *read));
  EXPECT_EQ(decode_png(f.fake->image->bytes()).value().bytes, (std::vector<std::uint8_t>{10, 20, 30, 40}));
  // What was written comes back byte for byte: it is held as written.
  const auto again = read_job(f.guarded());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(std::get<Payload::Image>(again->value).png, png);

  f.fake->image.reset();
  f.fake->text = "line\r\n";
  const auto text = read_job(f.guarded());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(std::get<Payload::Text>(text->value).text, "line\r\n");

  f.fake->text.reset();
  EXPECT_EQ(read_job(f.guarded()).error(), failure_text(ClipboardFailure::content_not_available));
  // A failure value does not break the lock: the next job runs.
  f.fake->text = "after the failure";
  EXPECT_TRUE(read_job(f.guarded()));
}

TEST(BrokenMark, is_set_by_a_job_that_ends_abnormally_and_refuses_every_later_job) {
  Fixture f;
  f.fake->throw_on_read = true;
  // The blocking pool catches what escapes a job; here the test does.
  std::thread worker([&] { EXPECT_THROW((void)read_job(f.guarded()), std::runtime_error); });
  worker.join();

  f.fake->throw_on_read = false;
  f.fake->text = "would be readable now";
  EXPECT_EQ(read_job(f.guarded()).error(), "Clipboard unavailable");
  EXPECT_EQ(write_job(f.guarded(), Payload{Payload::Text{"x"}}).error(), "Clipboard unavailable");
  EXPECT_EQ(write_job(f.guarded(), image(base64::encode(tiny_png))).error(), "Clipboard unavailable");
  EXPECT_EQ(f.fake->sets, 0);
}

TEST(BrokenMark, leaves_the_lock_usable_after_jobs_that_fail_normally_from_many_threads) {
  Fixture f;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        ASSERT_TRUE(write_job(f.guarded(), Payload{Payload::Text{std::to_string(i)}}));
        EXPECT_EQ(write_job(f.guarded(), image("!!!!")).error(), "Invalid PNG encoding");
        EXPECT_TRUE(read_job(f.guarded()));
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(f.fake->sets, 80);
  EXPECT_TRUE(read_job(f.guarded())) << "no job broke the lock";
}

}  // namespace
}  // namespace quillon::clipboard
