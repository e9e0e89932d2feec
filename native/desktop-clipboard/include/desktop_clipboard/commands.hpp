// The page commands "clipboard_read" and "clipboard_write". The command
// bridge has already applied the access policy; each call then decodes its
// arguments, checks `trusted` on the calling window, and runs its clipboard
// job on the blocking pool, settling the page's promise with the outcome.
#pragma once

#include <string_view>

#include "desktop_clipboard/desktop_clipboard.hpp"
#include "runtime/runtime.hpp"
#include "shell/command.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

// The trust check on the calling window, as the commands run it: one hop to
// the main thread, where the window is looked up and its URL read, while the
// task holds no worker; then `trusted_page` for `command`. Await it at once: it keeps the
// references it is given. (They are references because g++ 12 can destroy
// a temporary of a co_await expression twice.)
[[nodiscard]] rt::Task<Result<void>> trusted(const shell::App& app, std::string_view command,
                                             std::string_view window_label);

// A router that serves both commands by name on `clipboard`, which every call
// shares; the second form on the X11 clipboard, which connects at the first
// call.
[[nodiscard]] shell::CommandRouter clipboard_router(const DesktopClipboard& clipboard);
[[nodiscard]] shell::CommandRouter clipboard_router();

}  // namespace quillon::clipboard
