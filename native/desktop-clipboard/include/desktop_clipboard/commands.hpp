// The page commands "clipboard_read" and "clipboard_write". The command
// bridge has already applied the access policy; each call then decodes its
// arguments, checks `trusted` on the calling window, and runs its clipboard
// job on the blocking pool, settling the page's promise with the outcome.
// They need the managed DesktopClipboard.
#pragma once

#include "shell/command.hpp"

namespace quillon::clipboard {

void clipboard_read(shell::Invocation invocation);
void clipboard_write(shell::Invocation invocation);

// A router that serves both commands by name.
[[nodiscard]] shell::CommandRouter clipboard_router();

}  // namespace quillon::clipboard
