// The failure path of opening a sign-in start page in the system browser.
// The browser itself is started through the shell's link opener.
#pragma once

#include <functional>
#include <string>

namespace quillon::auth {

// Delivers "browser-open-failed" through `deliver_error`, then writes the
// message to standard error.
void report_browser_failure(const std::string& failure, const std::function<void()>& deliver_error);

}  // namespace quillon::auth
