#include "desktop_clipboard/desktop_clipboard.hpp"

#include "clipboard_core/x11_clipboard.hpp"
#include "standards/base64.hpp"

namespace quillon::clipboard {

DesktopClipboard::DesktopClipboard() : DesktopClipboard(x11_opener()) {}

DesktopClipboard::DesktopClipboard(ClipboardOpener opener)
    : guarded_(std::make_shared<GuardedClipboard>(std::move(opener))) {}

Result<Payload> read_job(GuardedClipboard& clipboard) {
  return clipboard.locked<Payload>([](ClipboardSync& sync) -> Result<Payload> {
    ClipboardContent content = QUILLON_TRY(sync.read());
    if (auto* text = std::get_if<ClipboardContent::Text>(&content.value))
      return Payload{Payload::Text{std::move(text->text)}};
    const NormalisedPng& png = std::get<ClipboardContent::Image>(content.value).png;
    return Payload{Payload::Image{base64::encode(png.bytes())}};
  });
}

Result<void> write_job(GuardedClipboard& clipboard, Payload payload) {
  return clipboard.locked<void>([&payload](ClipboardSync& sync) -> Result<void> {
    if (auto* text = std::get_if<Payload::Text>(&payload.value)) return sync.set_text(std::move(text->text));
    // The page's own bytes: the same limit as the Base64 text's, no decoding.
    if (auto* file = std::get_if<Payload::ImageFile>(&payload.value)) {
      if (file->png.size() > max_png_bytes) return fail(std::string(image_too_large_message));
      return sync.set_image(std::move(file->png));
    }
    std::string& png = std::get<Payload::Image>(payload.value).png;
    // Measured before decoding: an oversized text is never decoded.
    if (png.size() > max_png_base64_chars) return fail(std::string(image_too_large_message));
    auto bytes = base64::decode_strict(png);
    if (!bytes) return fail("Invalid PNG encoding");
    // The text is done with: its memory goes back before the image work.
    std::string().swap(png);
    return sync.set_image(std::move(*bytes));
  });
}

}  // namespace quillon::clipboard
