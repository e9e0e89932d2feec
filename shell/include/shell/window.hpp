// Windows and their web views.
#pragma once

#include <functional>
#include <string>

#include "shell/app.hpp"
#include "standards/result.hpp"

namespace quillon::shell {

enum class Navigation { allow, cancel };

// Asked on the main thread with the absolute URL of every navigation the web
// view is about to perform: top-level and frame navigations, redirects and
// requests for a new window. A cancelled navigation leaves the page as it is.
using NavigationHook = std::function<Navigation(const std::string& url)>;

struct WindowOptions {
  config::WindowConfig description;
  // Runs at the start of every top-level document, after the components'
  // page scripts and before the page's own scripts.
  std::string init_script;
  NavigationHook navigation_hook;
  // Runs once, on the main thread, when the window's start is over: its
  // view has finished loading the workspace, or has failed to, or
  // after_start_limit_ms has passed since the window was created, whichever
  // comes first. Work that the user need not wait for, but that would
  // compete with the web engine's start, waits for this.
  std::function<void()> after_start;
};

// The longest a window's start keeps after_start waiting: a workspace
// slower than this is slow for other reasons, and the work then runs
// beside it.
inline constexpr unsigned after_start_limit_ms = 5000;

// A handle of one window by its label. Every operation may be called from
// any thread: it is carried out on the main thread, and a window that has
// been closed in the meantime answers with a failure.
class Window {
 public:
  Window(App app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] Result<void> unminimize() const;
  [[nodiscard]] Result<void> show() const;
  [[nodiscard]] Result<void> set_focus() const;
  [[nodiscard]] Result<std::string> title() const;
  // The URL of the web view's top-level document.
  [[nodiscard]] Result<std::string> url() const;
  // Runs a script in the top-level document; does not wait for its result.
  [[nodiscard]] Result<void> eval(std::string script) const;

 private:
  App app_;
  std::string label_;
};

}  // namespace quillon::shell
