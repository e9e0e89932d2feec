// Whether a window may use the clipboard: only the main window, showing a
// page of the workspace under "/session/". The check reads the window's
// current page URL on every call; nothing is remembered between calls.
#pragma once

#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::clipboard {

inline constexpr std::string_view restricted_message = "Clipboard access is restricted to the technician console";

// The check itself, on a window label and the URL of its top-level page.
[[nodiscard]] Result<void> trusted_url(std::string_view window_label, std::string_view url);

}  // namespace quillon::clipboard
