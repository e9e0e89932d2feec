// The clipboard core's state object: moves plain text and PNG images between
// the desktop clipboard and the program, enforcing the image size limits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "clipboard_core/connection.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

// What `read` yields: text exactly as the clipboard gave it, or a PNG file
// in the core's normalised form (see normalise_png), whose bytes the reader
// shares with the clipboard.
struct ClipboardContent {
  struct Text {
    std::string text;
  };
  struct Image {
    NormalisedPng png;
  };
  std::variant<Text, Image> value;
};

// Not safe for concurrent use: its owner serialises the calls, which may
// come from different threads one after another.
class ClipboardSync {
 public:
  // Uses the X11 clipboard of the display named by DISPLAY.
  ClipboardSync();
  explicit ClipboardSync(ClipboardOpener opener);

  // An image on the clipboard wins over text offered beside it, also when
  // the image is refused for its size.
  [[nodiscard]] Result<ClipboardContent> read();
  // Text over max_text_bytes fails before the clipboard is touched.
  [[nodiscard]] Result<void> set_text(std::string text);
  // A bad PNG fails before the clipboard is touched. The bytes are taken
  // over: a PNG that is in the normalised form already is offered as it is.
  [[nodiscard]] Result<void> set_image(std::vector<std::uint8_t> png);

  // The open connection, opened on first use and kept. A failed opening
  // keeps nothing, so the next call tries again.
  [[nodiscard]] Result<ClipboardConnection*> clipboard();

 private:
  ClipboardOpener opener_;
  std::unique_ptr<ClipboardConnection> connection_;
};

}  // namespace quillon::clipboard
