// Whether a window may use the clipboard: only the main window, showing a
// page of the workspace under "/session/". The check reads the window's
// current page URL on every call; nothing is remembered between calls.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

inline constexpr std::string_view restricted_message = "Clipboard access is restricted to the technician console";

// The check itself, on a window label and the URL of its top-level page.
[[nodiscard]] Result<void> trusted_url(std::string_view window_label, std::string_view url);

// Reads the window's URL through the window shell (on the main thread) and
// checks it. Part of the commands (commands.cpp), which link the shell. Call from a runtime task or another thread, never from the
// main thread's own handlers that must not block.
[[nodiscard]] Result<void> trusted(const shell::App& app, std::string_view window_label);

}  // namespace quillon::clipboard
