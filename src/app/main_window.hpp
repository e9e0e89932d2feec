// The main window's assembly: the setup hook that opens the window with its
// page script, menu and navigation hook. It is the one place that knows
// which features meet in the window; each feature knows only itself.
#pragma once

#include <optional>
#include <string>

#include "desktop_updates/updates.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"
#include "standards/result.hpp"

namespace quillon::app {

// Runs once on the main thread when the event loop is ready. `updates`
// outlives the event loop.
[[nodiscard]] Result<void> setup(shell::App& app, updates::Updates& updates);

// The navigation hook of the main web view; `auth_scheme` is the sign-in
// scheme taken at setup, or nothing.
[[nodiscard]] shell::Navigation decide_navigation(const shell::App& app, const std::optional<std::string>& auth_scheme,
                                                  updates::Updates& updates, const std::string& url);

}  // namespace quillon::app
