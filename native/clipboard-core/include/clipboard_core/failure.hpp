// The kinds of failure the clipboard access layer reports, and the texts the
// user sees for them.
#pragma once

#include <string>
#include <string_view>

namespace quillon::clipboard {

enum class ClipboardFailure {
  // The clipboard is empty or holds nothing of the requested kind.
  content_not_available,
  // No X11 display is named (a Wayland session without XWayland); this
  // clipboard is the X11 one.
  no_x11_display,
  // Another party holds the clipboard and it cannot be taken.
  clipboard_occupied,
  // Text or image data could not be converted to or from the clipboard's format.
  conversion_failure,
  // Anything else; the description says what happened.
  unknown,
};

// The user-facing text of a failure; the description is used by `unknown` only.
[[nodiscard]] std::string failure_text(ClipboardFailure kind, std::string_view description = {});

}  // namespace quillon::clipboard
