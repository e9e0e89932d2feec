// Opening a sign-in start page in the user's system browser.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::auth {

// The launchers tried in order, each an argument vector ending in the URL.
[[nodiscard]] std::vector<std::vector<std::string>> browser_launchers(std::string_view url);

// Starts the first launcher that can be started, without waiting for it.
// When none starts, the failure carries the last launcher's failure text.
[[nodiscard]] Result<void> launch_system_browser(std::string_view url);

// The failure path of opening a start page: deliver "browser-open-failed"
// through `deliver_error`, then write the message to standard error.
void report_browser_failure(const std::string& failure, const std::function<void()>& deliver_error);

}  // namespace quillon::auth
