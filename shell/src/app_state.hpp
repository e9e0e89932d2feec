// The inside of the application handle. Main-thread members are marked.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "launch_page.hpp"
#include "page_dialogs.hpp"
#include "shell/builder.hpp"
#include "shell/menu.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/window.hpp"
#include "termination_watch.hpp"

namespace quillon::shell {

namespace detail {
class StateFile;
}

// One open window. GTK owns the widgets; the entry lives until the window is
// destroyed.
struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  GtkWidget* layout = nullptr;
  GtkWidget* menu_bar = nullptr;
  WebKitWebView* web_view = nullptr;
  NavigationHook navigation_hook;
  // The launch page above web_view, and the rest of the window's start.
  detail::WindowStart start;
  // The page's dialogs, and the one URL each input may send to the desktop.
  detail::PageDialogs page_dialogs;
  navigation::DesktopOpenings desktop_openings;
};

struct App::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Disconnects the web context's handlers, which take the state as data.
  ~State();

  std::shared_ptr<const config::AppContext> context;
  std::vector<Component> components;
  std::optional<CommandRouter> router;
  SetupHook setup;
  // Set by the components when the application is built, read on the main
  // thread afterwards. Without the message-dialog component the engine
  // draws the page's dialogs inside the view; without the link opener,
  // links meant for a new window go nowhere. The launcher opens a URL with
  // the desktop's default handler.
  bool page_dialogs = false;
  std::function<Result<void>(const std::string& url)> link_launcher;

  // Main thread only. The views hold the context too, and may outlive the
  // state; its handlers that call into the state end with the state.
  detail::GObjectPtr<WebKitWebContext> web_context;
  std::optional<Menu> menu;
  MenuHandler menu_handler;
  std::vector<std::unique_ptr<WindowEntry>> windows;
  GMainLoop* loop = nullptr;
  // The window sizes and page zoom kept between runs, once a window asks.
  std::shared_ptr<detail::StateFile> state_file;

  std::atomic<int> exit_status{0};
  std::weak_ptr<State> self;

  // Once the event loop has ended: a termination request stops the work the
  // program finishes before it ends.
  std::stop_source termination;
  std::unique_ptr<detail::TerminationWatch> termination_watch;
};

namespace detail {
// Main thread: the open window with this label, or null.
[[nodiscard]] WindowEntry* find_window(App::State& state, std::string_view label);
// Main thread: the window that holds this web view, or null.
[[nodiscard]] WindowEntry* find_window(App::State& state, WebKitWebView* web_view);
// Registers the private schemes on the web context (embedded pages, bridge).
void register_schemes(App::State& state);
// Builds the menu bar widget of one window.
[[nodiscard]] GtkWidget* build_menu_bar(App::State& state, WindowEntry& entry, const Menu& menu);
// The shell's core components, added after the program's own.
[[nodiscard]] std::vector<Component> core_components();
// Carries out one page request that passed the transport checks.
void dispatch(App app, PageRequest request, Responder responder);
}  // namespace detail

}  // namespace quillon::shell
