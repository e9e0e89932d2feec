// The update check on the desktop: its trigger, its menu item, the reserved
// address through which the workspace asks for a check, the schedule of
// automatic checks and the work left when the program ends.
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace quillon::updates {

// The id of the menu item that starts an update check.
inline constexpr std::string_view check_for_updates_id = "check_for_updates";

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
// installation that is under way (bounded, and ended early by a stop of
// `interrupted`) and deletes every temporary package, so none is left
// behind.
void finish_update_work(std::stop_token interrupted);

// Starts the background schedule of update checks, detached.
void start_background_checks(shell::App app);

// The "Software Updates" menu, with its one item "Check for Updates…".
[[nodiscard]] shell::Submenu menu();

// The menu handler's part: the update item starts an interactive check;
// any other item is not this module's and is left alone.
void on_menu_event(shell::App& app, const shell::MenuEvent& event);

// True when `url` is exactly the reserved address through which the
// workspace asks for an update check (after URL normalisation).
[[nodiscard]] bool is_check_for_updates_url(std::string_view url);

}  // namespace quillon::updates
