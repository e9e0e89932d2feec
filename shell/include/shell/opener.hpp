// Starting desktop programs: detached, argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "standards/result.hpp"

namespace quillon::shell {

// Starts argv[0] (looked up on PATH) with the given arguments and does not
// wait for it. Fails when the program cannot be started.
[[nodiscard]] Result<void> launch_detached(const std::vector<std::string>& argv);

// Opens a URL with the desktop's default handler: the first of xdg-open,
// gio open, gnome-open and kde-open that is installed.
[[nodiscard]] Result<void> open_url(const std::string& url);

}  // namespace quillon::shell
