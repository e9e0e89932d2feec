#include "clipboard_core/x11_clipboard.hpp"

#include <cstring>
#include <mutex>

#include "clipboard_core/failure.hpp"
#include "x11/selection_owner.hpp"
#include "x11/selection_reader.hpp"
#include "x11/text_encoding.hpp"

namespace quillon::clipboard {
namespace {

using x11::Incoming;
using x11::Offer;
using x11::TransferLimit;

// A TARGETS list longer than this (16,384 targets) is not read; the owner is
// then asked for what we want all the same.
constexpr std::size_t max_targets_bytes = 64 * 1024;

std::string not_available() { return failure_text(ClipboardFailure::content_not_available); }
std::string not_convertible() { return failure_text(ClipboardFailure::conversion_failure); }

// The width and height of a PNG from its first 24 bytes, when they are
// there and form a PNG signature and header.
std::optional<PngHeader> peek_png_header(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const auto big_endian = [&](std::size_t at) {
    return (std::uint64_t{bytes[at]} << 24) | (std::uint64_t{bytes[at + 1]} << 16) |
           (std::uint64_t{bytes[at + 2]} << 8) | std::uint64_t{bytes[at + 3]};
  };
  return PngHeader{big_endian(16), big_endian(20)};
}

// The X11 clipboard: one connection that owns the selection and serves it
// from its own thread, and one that reads the selection in the caller's
// thread. Calls may come from any thread; reads are serialised here.
class X11Clipboard final : public ClipboardConnection {
 public:
  X11Clipboard(std::unique_ptr<x11::SelectionOwner> owner, std::unique_ptr<x11::SelectionReader> reader)
      : owner_(std::move(owner)), reader_(std::move(reader)) {}

  Result<std::string> get_text() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = QUILLON_TRY(own_offer())) {
      if (!own->text) return fail(not_available());
      return *own->text;
    }
    // The limit also keeps an owner that sends without end from exhausting
    // memory. Latin-1 can grow in UTF-8; the core checks the final size.
    const TransferLimit limit{max_text_bytes, nullptr};
    Result<Incoming> incoming = reader_->fetch(reader_->atoms().utf8_string, limit);
    // Owners that predate UTF-8 offer Latin-1 text only.
    if (!incoming && incoming.error() == not_available()) incoming = reader_->fetch(XCB_ATOM_STRING, limit);
    if (!incoming) return fail(std::move(incoming).error());
    if (incoming->too_large) return fail(std::string(text_too_large_message));
    std::string text(incoming->bytes.begin(), incoming->bytes.end());
    if (incoming->type == XCB_ATOM_STRING) return x11::latin1_to_utf8(text);
    if (!x11::is_valid_utf8(text)) return fail(not_convertible());
    return text;
  }

  Result<ClipboardImage> get_image() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = QUILLON_TRY(own_offer())) {
      if (!own->image) return fail(not_available());
      return *own->image;
    }
    if (!QUILLON_TRY(owner_lists(reader_->atoms().image_png))) return fail(not_available());
    // An image that the size limits refuse is cut off as soon as its header
    // shows it, and one whose PNG is larger than the limit is not taken.
    // Either is still an image on the clipboard: the refusal names the
    // reason, rather than the image being taken for no image.
    const TransferLimit limit{max_png_bytes, [](const std::vector<std::uint8_t>& bytes) {
                                if (bytes.size() < 24) return false;
                                auto header = peek_png_header(bytes);
                                return !header || !dimensions(header->width, header->height);
                              }};
    Incoming incoming = QUILLON_TRY(reader_->fetch(reader_->atoms().image_png, limit));
    if (incoming.too_large) return RefusedImage{std::string(image_too_large_message)};
    const std::optional<PngHeader> header = peek_png_header(incoming.bytes);
    if (!header) return fail(not_convertible());
    if (auto size = dimensions(header->width, header->height); !size) return RefusedImage{std::move(size).error()};
    if (incoming.cut_short) return fail(not_convertible());
    // A PNG the codec cannot read is no image.
    Result<PixelBuffer> pixels = decode_png(incoming.bytes);
    if (!pixels) return fail(not_convertible());
    std::vector<std::uint8_t>().swap(incoming.bytes);
    // The image goes to the page as our own encoding of its pixels. When
    // that would pass the size limit, the image is there all the same.
    Result<NormalisedPng> image = encode_normalised(*pixels);
    if (!image) return RefusedImage{std::move(image).error()};
    return std::move(*image);
  }

  Result<void> set_text(std::string text) override {
    if (!x11::is_valid_utf8(text)) return fail(not_convertible());
    return owner_->offer(Offer{std::move(text), std::nullopt});
  }

  Result<void> set_image(NormalisedPng image) override {
    if (!image.data || image.size == 0 || image.size > max_png_bytes) return fail(not_convertible());
    return owner_->offer(Offer{std::nullopt, std::move(image)});
  }

 private:
  // Whether the owner lists `target` among its TARGETS. Some owners (xclip
  // among them) answer a request for any target with their one content: it
  // would not be an image, and a large transfer abandoned on the way can
  // hold such an owner up for the text request that follows. An owner that
  // cannot list its targets is still asked; one that does not answer in
  // time fails the question.
  Result<bool> owner_lists(xcb_atom_t target) {
    const TransferLimit limit{max_targets_bytes, nullptr};
    Result<Incoming> listed = reader_->fetch(reader_->atoms().targets, limit);
    if (!listed) {
      if (listed.error() == not_available()) return true;
      return fail(std::move(listed).error());
    }
    if (listed->too_large || listed->type != XCB_ATOM_ATOM || listed->bytes.size() % 4 != 0) return true;
    for (std::size_t at = 0; at < listed->bytes.size(); at += 4) {
      xcb_atom_t atom = XCB_NONE;
      std::memcpy(&atom, listed->bytes.data() + at, 4);
      if (atom == target) return true;
    }
    return false;
  }

  // When this program owns the selection, its content is read directly
  // rather than through the X server and back.
  Result<std::shared_ptr<const Offer>> own_offer() {
    const xcb_window_t owner = QUILLON_TRY(reader_->owner());
    if (owner == XCB_NONE) return fail(not_available());
    if (owner != owner_->window()) return std::shared_ptr<const Offer>{};
    std::shared_ptr<const Offer> offer = owner_->current();
    if (!offer) return fail(not_available());
    return offer;
  }

  std::unique_ptr<x11::SelectionOwner> owner_;
  std::unique_ptr<x11::SelectionReader> reader_;
  std::mutex read_mutex_;
};

}  // namespace

ClipboardOpener x11_opener(std::optional<std::string> display) {
  return [display = std::move(display)]() -> Result<std::unique_ptr<ClipboardConnection>> {
    auto reader = QUILLON_TRY(x11::SelectionReader::open(display));
    auto owner = QUILLON_TRY(x11::SelectionOwner::start(display));
    return std::make_unique<X11Clipboard>(std::move(owner), std::move(reader));
  };
}

}  // namespace quillon::clipboard
