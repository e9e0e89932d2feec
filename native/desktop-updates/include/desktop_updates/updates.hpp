// The update feature on the desktop: the program's one update flow with its
// dialogs and progress window, the two ways to ask for a check (the menu
// item and the reserved address), the automatic checks, the restart after
// an update and the work left when the program ends. The logic beneath it,
// without the window shell, is native/release-update.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace quillon::release {
class UpdateFlow;
}

namespace quillon::updates {

// The id of the menu item that starts an update check.
inline constexpr std::string_view check_for_updates_id = "check_for_updates";

// The "Software Updates" menu, with its one item "Check for Updates…".
[[nodiscard]] shell::Submenu menu();

// The single-instance name around a restart after an update: given up just
// before the new process starts, taken back when it could not be started.
// Either may be empty (no session bus: there is no name).
struct RestartHooks {
  std::function<void()> give_up_name;
  std::function<bool()> take_back_name;
};

// Made once by the application's assembly, which keeps it until the program
// has finished its update work on the way out. Main thread only.
class Updates {
 public:
  explicit Updates(RestartHooks hooks);
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // Once, when the main window is set up: checks may start from now on (a
  // request before is dropped), and the automatic checks begin.
  void start(shell::App app);

  // The menu handler's part: the update item starts an interactive check;
  // any other item is not this feature's and is left alone.
  void on_menu_event(const shell::MenuEvent& event);

  // True when `url` is exactly the reserved address through which the
  // workspace asks for a check (release::is_check_for_updates_url): an
  // interactive check has then been asked for, and the navigation must not
  // happen.
  [[nodiscard]] bool take_navigation(std::string_view url);

  // Once, when the event loop has ended: stops a download, waits for an
  // installation under way (bounded, and ended early by a stop of
  // `interrupted`) and deletes every temporary package, so none is left
  // behind.
  void finish(std::stop_token interrupted);

 private:
  // Starts one check; a request while a check runs is dropped.
  void trigger(bool interactive);

  RestartHooks hooks_;
  std::unique_ptr<release::UpdateFlow> flow_;
};

}  // namespace quillon::updates
