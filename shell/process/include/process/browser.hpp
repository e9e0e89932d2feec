// Handing a URL to the desktop's default handler (the user's web browser for
// http and https): the launchers are tried in order until one starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::process {

// The launchers, in the order they are tried: under Windows Subsystem for
// Linux "wslview" first, then "xdg-open", "gio open", "gnome-open" and
// "kde-open --".
[[nodiscard]] std::vector<std::vector<std::string>> browser_launchers(std::string_view url);

// Starts the first launcher that can be started, without waiting for it.
// When none starts, fails with the last launcher's failure
// ("kde-open: No such file or directory").
[[nodiscard]] Result<void> open_in_browser(std::string_view url);

}  // namespace quillon::process
