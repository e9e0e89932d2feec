// The clipboard core's steps and their order, against a fake clipboard that
// records what it was asked and fails where a test tells it to.
#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "clipboard_core/clipboard_sync.hpp"
#include "clipboard_core/failure.hpp"
#include "test_support/png_fixtures.hpp"

namespace quillon::clipboard {
namespace {

const std::string not_available = failure_text(ClipboardFailure::content_not_available);
const std::string dimension_limit = "Clipboard image exceeds the 16-megapixel or 8192-pixel dimension limit";

// What the fake clipboard holds and how it behaves, shared with the test.
struct FakeClipboard {
  // Counts every attempt to open, failed ones included.
  int opens = 0;
  int failing_opens = 0;  // Openings that fail before one succeeds.
  std::string open_failure = failure_text(ClipboardFailure::unknown, "no display");
  // Both formats start out unavailable, which is how an empty clipboard answers; a test fills in
  // just the format it needs.
  Result<ClipboardImage> image = fail(not_available);
  Result<std::string> text = fail(not_available);
  Result<void> set_result = {};
  std::vector<std::string> calls;
  // Stays without a value until set_text reaches the connection, so setting an empty string can be
  // told from setting nothing.
  std::optional<std::string> text_set;
  std::optional<NormalisedPng> image_set;
};

// Keeps no data of its own: the code under test owns the connection through a unique_ptr, and the
// shared state lets the test change the answers and read the calls meanwhile.
class FakeConnection final : public ClipboardConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeClipboard> state) : state_(std::move(state)) {}
  Result<std::string> get_text() override {
    state_->calls.push_back("get_text");
    return state_->text;
  }
  Result<ClipboardImage> get_image() override {
    state_->calls.push_back("get_image");
    return state_->image;
  }
  Result<void> set_text(std::string text) override {
    state_->calls.push_back("set_text");
    // Stored before the result is returned, so the text is recorded even when set_result is a
    // failure.
    state_->text_set = std::move(text);
    return state_->set_result;
  }
  Result<void> set_image(NormalisedPng image) override {
    state_->calls.push_back("set_image");
    state_->image_set = std::move(image);
    return state_->set_result;
  }

 private:
  std::shared_ptr<FakeClipboard> state_;
};

// The returned opener holds its own reference to the state, which therefore lives as long as the
// opener or a connection made by it.
ClipboardOpener fake_opener(const std::shared_ptr<FakeClipboard>& state) {
  return [state]() -> Result<std::unique_ptr<ClipboardConnection>> {
    ++state->opens;
    // opens was already raised for this attempt: with failing_opens at 3, attempts 1 to 3 fail and
    // the fourth gives a connection.
    if (state->opens <= state->failing_opens) return fail(state->open_failure);
    return std::make_unique<FakeConnection>(state);
  };
}

std::vector<std::uint8_t> png_of(const PixelBuffer& image) { return encode_png(image).value(); }
NormalisedPng normalised(const PixelBuffer& image) { return normalise_png(png_of(image)).value(); }

TEST(ClipboardSyncRead, gives_the_image_as_png_even_when_text_is_offered_beside_it) {
  auto fake = std::make_shared<FakeClipboard>();
  const PixelBuffer picture = testing::photo_like_image(5, 3);
  const NormalisedPng offered = normalised(picture);
  fake->image = offered;
  fake->text = std::string("beside");
  ClipboardSync sync(fake_opener(fake));

  const auto content = sync.read();
  ASSERT_TRUE(content) << content.error();
  const auto* image = std::get_if<ClipboardContent::Image>(&content->value);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(decode_png(image->png.bytes()).value().bytes, picture.bytes);
  // The clipboard's own file, shared: the read neither decodes nor encodes
  // nor copies it.
  EXPECT_EQ(image->png.data, offered.data);
  // The text is not even asked for once an image was found.
  EXPECT_EQ(fake->calls, std::vector<std::string>{"get_image"});
}

TEST(ClipboardSyncRead, drops_any_image_failure_and_gives_the_text_or_its_failure) {
  const std::string image_failures[] = {
      not_available,
      failure_text(ClipboardFailure::conversion_failure),
      failure_text(ClipboardFailure::unknown, "owner did not answer"),
  };
  for (const auto& image_failure : image_failures) {
    SCOPED_TRACE(image_failure);
    auto fake = std::make_shared<FakeClipboard>();
    fake->image = fail(image_failure);
    fake->text = std::string("line one\r\nline two\r\n");
    ClipboardSync sync(fake_opener(fake));
    const auto content = sync.read();
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, "line one\r\nline two\r\n");

    // The same ClipboardSync reads again after the state changed. The image still fails, and now
    // the text does too, so the caller gets the text's failure and never the image's.
    fake->text = fail(failure_text(ClipboardFailure::clipboard_occupied));
    EXPECT_EQ(sync.read().error(), failure_text(ClipboardFailure::clipboard_occupied));
  }
}

TEST(ClipboardSyncRead, reports_the_text_failure_for_an_empty_clipboard) {
  auto fake = std::make_shared<FakeClipboard>();
  ClipboardSync sync(fake_opener(fake));
  EXPECT_EQ(sync.read().error(), not_available);
  // The image is asked for first and the text second, and it is the second failure that is
  // reported.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"get_image", "get_text"}));
}

TEST(ClipboardSyncRead, does_not_fall_back_to_text_when_the_image_is_refused) {
  struct Case {
    ClipboardImage image;
    std::string failure;
  };
  // An image the connection could not normalise for its size comes as
  // refused too (see the X11 clipboard's tests).
  const Case cases[] = {
      {RefusedImage{"Clipboard image exceeds 16 MiB"}, "Clipboard image exceeds 16 MiB"},
      {RefusedImage{dimension_limit}, dimension_limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    auto fake = std::make_shared<FakeClipboard>();
    // A refused image is a successful answer that holds a RefusedImage, not a failed Result. That
    // difference decides the outcome: a failure falls back to text, while a refusal ends the read
    // with its own reason.
    fake->image = c.image;
    fake->text = std::string("must not be returned");
    ClipboardSync sync(fake_opener(fake));
    EXPECT_EQ(sync.read().error(), c.failure);
    EXPECT_EQ(fake->calls, std::vector<std::string>{"get_image"});
  }
}

// One limit for text in both directions, so that a read can be written back.
TEST(ClipboardSyncText, takes_text_up_to_the_limit_either_way_and_refuses_a_byte_more) {
  // The limit is 5,242,880 bytes. It is written out here because the failure text below names 5
  // MiB and would be wrong if the constant alone changed.
  EXPECT_EQ(max_text_bytes, 5u * 1024 * 1024);
  const std::string at_limit(max_text_bytes, '\x1b');
  const std::string over = at_limit + "x";
  for (const std::string* text : {&at_limit, &over}) {
    // Compares addresses, not contents, to tell which of the two strings this round uses.
    const bool fits = text == &at_limit;
    SCOPED_TRACE(fits ? "at the limit" : "one byte over");
    auto fake = std::make_shared<FakeClipboard>();
    fake->text = *text;
    ClipboardSync sync(fake_opener(fake));
    const auto read = sync.read();
    const auto written = sync.set_text(*text);
    if (fits) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(std::get<ClipboardContent::Text>(read->value).text, *text);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(fake->text_set, *text);
    } else {
      EXPECT_EQ(read.error(), "Clipboard text exceeds 5 MiB");
      EXPECT_EQ(written.error(), "Clipboard text exceeds 5 MiB");
      // Both calls come from the read, which can measure the text only after fetching it. The
      // write is measured beforehand, so no set_text appears.
      EXPECT_EQ(fake->calls, (std::vector<std::string>{"get_image", "get_text"})) << "set before the check";
    }
  }
}

TEST(ClipboardSyncSetText, passes_the_text_on_unchanged) {
  for (const std::string text : {"", "a\r\nb\r\n", "  padded  ", "ünïcødé ✓"}) {
    auto fake = std::make_shared<FakeClipboard>();
    ClipboardSync sync(fake_opener(fake));
    ASSERT_TRUE(sync.set_text(text));
    // For the empty string this also checks that a set took place, since an optional without a
    // value does not equal an empty string.
    EXPECT_EQ(fake->text_set, text);
  }
}

TEST(ClipboardSyncSetImage, sets_the_normalised_png_of_the_same_pixels) {
  auto fake = std::make_shared<FakeClipboard>();
  ClipboardSync sync(fake_opener(fake));
  const PixelBuffer picture = testing::photo_like_image(7, 4);
  // A palette image is encoded anew as 8-bit RGBA.
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 0, 255};
  const std::vector<std::uint8_t> indexes = {0, 1};
  for (const auto& [png, rgba] : {std::pair{png_of(picture), picture.bytes},
                                  std::pair{testing::encode_raw_png(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, indexes, palette),
                                            std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}}}) {
    ASSERT_TRUE(sync.set_image(png));
    ASSERT_TRUE(fake->image_set);
    const auto decoded = decode_png(fake->image_set->bytes());
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->bytes, rgba);
    // Byte 25 follows the 8-byte signature, the chunk's length and type (4 bytes each), width and
    // height (4 each) and the bit depth (1): 8 + 8 + 8 + 1 = 25. The value 6 means truecolour with
    // alpha.
    EXPECT_EQ(fake->image_set->bytes()[25], 6) << "colour type";
  }
}

TEST(ClipboardSyncSetImage, refuses_a_bad_png_before_the_clipboard_is_touched) {
  const std::string text = "This is a line of plain text, long enough to hold a PNG header.";
  const std::vector<std::uint8_t> not_png(text.begin(), text.end());
  // One byte over 16 MiB and all zeros, so it has no PNG signature either; getting the size text
  // shows that the length is checked first.
  std::vector<std::uint8_t> too_long(16 * 1024 * 1024 + 1, 0);
  struct Case {
    std::span<const std::uint8_t> png;
    std::string failure;
  };
  const Case cases[] = {
      {not_png, spng_strerror(SPNG_ESIGNATURE)},
      {too_long, "Clipboard image exceeds 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    auto fake = std::make_shared<FakeClipboard>();
    fake->failing_opens = 100;  // No display: opening would fail.
    ClipboardSync sync(fake_opener(fake));
    EXPECT_EQ(sync.set_image({c.png.begin(), c.png.end()}).error(), c.failure);
    // Zero attempts show that the PNG is checked before any opening. In the other order the error
    // would be the opening failure.
    EXPECT_EQ(fake->opens, 0);
  }
}

TEST(ClipboardSyncConnection, fails_every_call_while_no_clipboard_opens_and_tries_again_each_time) {
  auto fake = std::make_shared<FakeClipboard>();
  // One failing attempt for each of the three calls below, which shows that a failed opening is
  // not remembered.
  fake->failing_opens = 3;
  fake->text = std::string("there");
  ClipboardSync sync(fake_opener(fake));
  // Must be a valid PNG: a bad one would be refused before the opening that this test is about.
  const auto png = png_of(testing::noise_image(2, 2));

  EXPECT_EQ(sync.read().error(), fake->open_failure);
  EXPECT_EQ(sync.set_text("x").error(), fake->open_failure);
  EXPECT_EQ(sync.set_image(png).error(), fake->open_failure);
  EXPECT_EQ(fake->opens, 3);
  EXPECT_TRUE(fake->calls.empty());

  // The fourth opening succeeds and is kept for every later call.
  ASSERT_TRUE(sync.set_text("x"));
  ASSERT_TRUE(sync.read());
  ASSERT_TRUE(sync.set_image(png));
  // Three more calls raised the count by only one, from 3 to 4, so the connection was reused.
  EXPECT_EQ(fake->opens, 4);
}

TEST(ClipboardSyncConnection, passes_the_clipboard_failure_texts_on) {
  auto fake = std::make_shared<FakeClipboard>();
  // Both setters of the fake return this result, so one setting covers the text and the image.
  fake->set_result = fail(failure_text(ClipboardFailure::clipboard_occupied));
  ClipboardSync sync(fake_opener(fake));
  EXPECT_EQ(sync.set_text("x").error(), failure_text(ClipboardFailure::clipboard_occupied));
  EXPECT_EQ(sync.set_image(png_of(testing::noise_image(1, 1))).error(),
            failure_text(ClipboardFailure::clipboard_occupied));
}

// Pages see these texts as the rejection of their clipboard calls and may
// match them, so each stays word for word, the slip in the conversion text
// ("about the be") included.
TEST(FailureText, gives_each_kind_its_exact_text) {
  struct Case {
    ClipboardFailure kind;
    const char* text;
  };
  // content_not_available must stay first, because a check after the loop reads cases[0] as its
  // text.
  const Case cases[] = {
      {ClipboardFailure::content_not_available,
       "The clipboard contents were not available in the requested format or the clipboard is empty."},
      {ClipboardFailure::clipboard_occupied,
       "The native clipboard is not accessible due to being held by another party."},
      {ClipboardFailure::no_x11_display, "The clipboard needs an X11 display (XWayland)"},
      {ClipboardFailure::conversion_failure,
       "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
       "appropriate format."},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_text(c.kind), c.text);
  // Only the catch-all carries a description.
  EXPECT_EQ(failure_text(ClipboardFailure::content_not_available, "ignored"), cases[0].text);
  // For this kind the description is added after the colon, so the caller's words reach the page.
  EXPECT_EQ(failure_text(ClipboardFailure::unknown, "the sky fell"),
            "Unknown error while interacting with the clipboard: the sky fell");
}

}  // namespace
}  // namespace quillon::clipboard
