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
    const TransferLimit limit{max_incoming_text_bytes,
                              x11::unknown_failure("the text on the clipboard is larger than 128 MiB"), nullptr};
    Result<Incoming> incoming = reader_->fetch(reader_->atoms().utf8_string, limit);
    // Owners that predate UTF-8 offer Latin-1 text only.
    if (!incoming && incoming.error() == not_available()) incoming = reader_->fetch(XCB_ATOM_STRING, limit);
    if (!incoming) return fail(std::move(incoming).error());
    std::string text(incoming->bytes.begin(), incoming->bytes.end());
    if (incoming->type == XCB_ATOM_STRING) return x11::latin1_to_utf8(text);
    if (!x11::is_valid_utf8(text)) return fail(not_convertible());
    return text;
  }

  Result<PixelBuffer> get_image() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = QUILLON_TRY(own_offer())) {
      if (!own->image) return fail(not_available());
      return *own->image;
    }
    // An image that the size limits refuse is cut off as soon as its header
    // shows it, and one whose PNG is larger than the limit is not taken.
    const TransferLimit limit{max_png_bytes, "Clipboard image exceeds 16 MiB",
                              [](const std::vector<std::uint8_t>& bytes) {
                                if (bytes.size() < 24) return false;
                                auto header = peek_png_header(bytes);
                                return !header || !dimensions(header->width, header->height);
                              }};
    Incoming incoming = QUILLON_TRY(reader_->fetch(reader_->atoms().image_png, limit));
    const std::optional<PngHeader> header = peek_png_header(incoming.bytes);
    if (!header) return fail(not_convertible());
    // Over the limits: give the size alone, so that the caller's check
    // names the reason instead of this image being taken for no image.
    if (!dimensions(header->width, header->height)) return PixelBuffer{header->width, header->height, {}};
    if (incoming.cut_short) return fail(not_convertible());
    Result<PixelBuffer> image = decode_png(incoming.bytes);
    if (!image) return fail(not_convertible());
    return std::move(*image);
  }

  Result<void> set_text(std::string text) override {
    if (!x11::is_valid_utf8(text)) return fail(not_convertible());
    return owner_->offer(Offer{std::move(text), std::nullopt});
  }

  Result<void> set_image(PixelBuffer image) override {
    if (!dimensions(image.width, image.height) || image.bytes.size() != image.width * image.height * 4)
      return fail(not_convertible());
    return owner_->offer(Offer{std::nullopt, std::move(image)});
  }

 private:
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
