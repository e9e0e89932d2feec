// What the clipboard core needs from a clipboard: a connection that reads and
// offers text and images. The X11 implementation lives beside it; tests put a
// fake behind the same interface.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "clipboard_core/image.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

// No text longer than this many bytes of UTF-8 passes through the core, in
// either direction, so that whatever a read gives can be written back. The
// page bridge carries text as JSON, where one byte can take six ("\u001b"):
// the clipboard commands check at compile time that the bridge admits that.
inline constexpr std::size_t max_text_bytes = 5 * 1024 * 1024;
inline constexpr std::string_view text_too_large_message = "Clipboard text exceeds 5 MiB";

// An image on the clipboard that the size limits refuse. It is there, so the
// text offered beside it is not read instead; `reason` is the user's text.
struct RefusedImage {
  std::string reason;
};

// The clipboard's image, normalised (see normalise_png), or why it is not
// taken.
using ClipboardImage = std::variant<NormalisedPng, RefusedImage>;

// An open connection to the desktop's clipboard. Every call blocks, is
// bounded in time, and fails with one of the texts of failure.hpp.
class ClipboardConnection {
 public:
  virtual ~ClipboardConnection() = default;

  // The UTF-8 text of the clipboard, exactly as its owner gave it; text
  // larger than max_text_bytes fails with text_too_large_message.
  [[nodiscard]] virtual Result<std::string> get_text() = 0;
  // The image of the clipboard, or the reason an image that is there is
  // refused. A failure means there is no image to be had. An image that this
  // connection offers comes back as it was offered, without any codec work.
  [[nodiscard]] virtual Result<ClipboardImage> get_image() = 0;
  // Offer new content. These return as soon as the content is offered; it
  // stays offered until another application takes the clipboard.
  [[nodiscard]] virtual Result<void> set_text(std::string text) = 0;
  [[nodiscard]] virtual Result<void> set_image(NormalisedPng image) = 0;
};

using ClipboardOpener = std::function<Result<std::unique_ptr<ClipboardConnection>>()>;

}  // namespace quillon::clipboard
