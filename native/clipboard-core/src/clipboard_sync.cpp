#include "clipboard_core/clipboard_sync.hpp"

#include <utility>

#include "clipboard_core/x11_clipboard.hpp"

namespace quillon::clipboard {

ClipboardSync::ClipboardSync() : ClipboardSync(x11_opener()) {}

ClipboardSync::ClipboardSync(ClipboardOpener opener) : opener_(std::move(opener)) {}

Result<ClipboardConnection*> ClipboardSync::clipboard() {
  if (connection_) return connection_.get();
  std::unique_ptr<ClipboardConnection> opened = QUILLON_TRY(opener_());
  connection_ = std::move(opened);
  return connection_.get();
}

Result<ClipboardContent> ClipboardSync::read() {
  ClipboardConnection* connection = QUILLON_TRY(clipboard());
  // Once an image is there, it decides the result: text beside it is never
  // returned instead, not when the image is refused for its size and not
  // when it cannot be normalised.
  if (Result<ClipboardImage> image = connection->get_image()) {
    if (const auto* refused = std::get_if<RefusedImage>(&*image)) return fail(refused->reason);
    return ClipboardContent{ClipboardContent::Image{std::get<NormalisedPng>(std::move(*image))}};
  }
  // Any failure to get an image is dropped; the text request's failure is
  // the one reported for an empty clipboard.
  std::string text = QUILLON_TRY(connection->get_text());
  if (text.size() > max_text_bytes) return fail(std::string(text_too_large_message));
  return ClipboardContent{ClipboardContent::Text{std::move(text)}};
}

Result<void> ClipboardSync::set_text(std::string text) {
  if (text.size() > max_text_bytes) return fail(std::string(text_too_large_message));
  ClipboardConnection* connection = QUILLON_TRY(clipboard());
  return connection->set_text(std::move(text));
}

Result<void> ClipboardSync::set_image(std::vector<std::uint8_t> png) {
  NormalisedPng image = QUILLON_TRY(normalise_png(std::move(png)));
  ClipboardConnection* connection = QUILLON_TRY(clipboard());
  return connection->set_image(std::move(image));
}

}  // namespace quillon::clipboard
