// The application handle: a cheap, copyable reference to the one running
// application. Hooks, command handlers and tasks each keep their own copy.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell_config/app_context.hpp"
#include "standards/result.hpp"

namespace quillon::shell {

struct Menu;
struct MenuEvent;
class App;
class Window;
struct WindowOptions;

using MenuHandler = std::function<void(App&, const MenuEvent&)>;

class App {
 public:
  struct State;
  explicit App(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The program's read-only configuration; read from any thread.
  [[nodiscard]] const config::AppContext& context() const;

  // Main thread only. Creates a window and its web view; the window shows
  // the menu installed with set_menu.
  [[nodiscard]] Result<Window> create_window(const WindowOptions& options);
  [[nodiscard]] Result<void> set_menu(const Menu& menu);
  void on_menu_event(MenuHandler handler);

  // Any thread. Looks a window up by its label on the main thread.
  [[nodiscard]] std::optional<Window> window(std::string_view label) const;

  // Any thread. Ends the event loop; run() then returns `status`.
  void exit(int status) const;

  // Main thread: runs the event loop until the last window is closed, a
  // termination request (SIGTERM, SIGINT, SIGHUP) comes or exit() is called,
  // and returns the exit status.
  int run();

  // Any thread. Stopped by a termination request that comes after run() has
  // returned, while the program finishes its work before it ends: that work
  // then ends at once. The requests stay handled until the process ends.
  [[nodiscard]] std::stop_token termination_requested() const;

  [[nodiscard]] State& internals() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillon::shell
