/*
 * Maps each kind of clipboard failure to the sentence shown for it, with the caller's description
 * used for the unknown kind alone.
 */
#include "clipboard_core/failure.hpp"

namespace quillon::clipboard {

std::string failure_text(ClipboardFailure kind, std::string_view description) {
  switch (kind) {
    case ClipboardFailure::content_not_available:
      return "The clipboard contents were not available in the requested format or the clipboard is empty.";
    case ClipboardFailure::no_x11_display:
      return "The clipboard needs an X11 display (XWayland)";
    case ClipboardFailure::clipboard_occupied:
      return "The native clipboard is not accessible due to being held by another party.";
    case ClipboardFailure::conversion_failure:
      // The wording, slip included, is the text users and pages already match on.
      return "The image or the text that was about the be transferred to/from the clipboard could not be "
             "converted to the appropriate format.";
    case ClipboardFailure::unknown:
      break;
  }
  // Reached by `unknown` and by any value outside the enumerators, so every call returns a text.
  // With an empty description the sentence simply ends after the colon and space.
  return "Unknown error while interacting with the clipboard: " + std::string(description);
}

}  // namespace quillon::clipboard
