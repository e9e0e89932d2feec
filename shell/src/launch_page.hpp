// The window's start: the launch page, shown in a view of its own above the
// window's view while that view loads the workspace, and the moment the
// start is over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace quillon::shell {
struct WindowEntry;
}

namespace quillon::shell::detail {

// The launch page's view while it is on the screen, and what its going
// waits for: the workspace has drawn a frame and the launch page has too,
// or hold_timer has run out after the workspace has drawn.
struct LaunchPage {
  LaunchPage() = default;
  LaunchPage(const LaunchPage&) = delete;
  LaunchPage& operator=(const LaunchPage&) = delete;
  ~LaunchPage();

  WebKitWebView* view = nullptr;
  bool drawn = false;
  bool workspace_drawn = false;
  guint hold_timer = 0;
};

// One window's start, from its creation until the launch page has gone and
// the work that waits for the start has run.
struct WindowStart {
  WindowStart() = default;
  WindowStart(const WindowStart&) = delete;
  WindowStart& operator=(const WindowStart&) = delete;
  ~WindowStart();

  // Null once the launch page has gone.
  std::unique_ptr<LaunchPage> launch_page;
  // The count of pages committed in the window's view, so that a probe for a
  // page's first frame that answers after the next page has committed means
  // nothing.
  unsigned workspace_commits = 0;
  // Whether the window view's latest load has committed a page.
  bool load_committed = false;
  // The window's after_start until it has run, and its time limit.
  std::function<void()> after_start;
  guint after_start_timer = 0;
};

// Starts the window of `entry`: the launch page (`launch_url`) in a view of
// its own that shares the window's web process, and the workspace
// (`workspace_url`) in the window's view beneath it, both loading at once.
// The launch page goes once the workspace has drawn, and at once when the
// window's view asks the user for credentials or a load of it ends without
// a page: the window never stays on the launch page once nothing more will
// come. `after_start` runs once when the start is over. Call before the
// window's widgets are built, so that the engine starts while they are, and
// before anything else handles the view's credentials requests.
void start_window(App::State& state, WindowEntry& entry, const std::string& launch_url,
                  const std::string& workspace_url, std::function<void()> after_start);

// The widget that shows the window's pages: the window's view with the
// launch page's view above it, input passing through to the window's view.
[[nodiscard]] GtkWidget* stack_launch_page(WindowEntry& entry);

// Takes the launch page's view away at once; the window's view shows from
// now on and takes the focus. Nothing happens when it has gone already.
void remove_launch_page(WindowEntry& entry);

}  // namespace quillon::shell::detail
