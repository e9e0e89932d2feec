// The setup hook of the program's window: page script, main window,
// navigation hook, menu and the update check's schedule.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "standards/result.hpp"

namespace quillon::updates {

// The id of the menu item that starts an update check.
inline constexpr std::string_view check_for_updates_id = "check_for_updates";

// Runs once on the main thread when the event loop is ready.
[[nodiscard]] Result<void> setup(shell::App& app);

// Starts one update check; a call while a check runs is ignored.
void trigger(shell::App app, bool interactive);

// The single-instance name around a restart after an update: given up just
// before the new process starts, taken back when it could not be started.
struct RestartHooks {
  std::function<void()> give_up_name;
  std::function<bool()> take_back_name;
};
// Set once during start-up, before the event loop runs.
void set_restart_hooks(RestartHooks hooks);

// Called once when the event loop has ended: stops a download, waits for an
// installation that is under way (bounded) and deletes every temporary
// package, so none is left behind.
void finish_update_work();

// Starts the background schedule of update checks, detached.
void start_background_checks(shell::App app);

// The navigation hook of the main web view; `auth_scheme` is the sign-in
// scheme taken at setup, or nothing.
[[nodiscard]] shell::Navigation decide_navigation(const shell::App& app, const std::optional<std::string>& auth_scheme,
                                                  const std::string& url);

// True when `url` is exactly the reserved address through which the
// workspace asks for an update check (after URL normalisation).
[[nodiscard]] bool is_check_for_updates_url(std::string_view url);

}  // namespace quillon::updates
