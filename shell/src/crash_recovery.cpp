#include "crash_recovery.hpp"

#include <chrono>
#include <cstdio>

#include "launch_page.hpp"
#include "page_panel.hpp"
#include "shell/crash_policy.hpp"

namespace quillon::shell::detail {
namespace {

constexpr const char* stopped_heading = "The workspace stopped unexpectedly";
constexpr const char* stopped_detail =
    "It stopped again soon after it was reloaded. Changes that were not saved may be lost.";
constexpr const char* reload_label = "Reload";

// One window's crashes.
struct Recovery {
  App::State* state;
  crashes::CrashHistory history;
};

void reload(WindowEntry& entry) {
  remove_page_panel(entry);
  gtk_widget_grab_focus(GTK_WIDGET(entry.web_view));
  webkit_web_view_reload(entry.web_view);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  // The program's own request to end the process is no failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* entry = find_window(*recovery->state, view);
  if (entry == nullptr) return;
  const char* why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed" : "it crashed";
  std::fprintf(stderr, "Quillon: the page's web process ended: %s\n", why);
  std::fflush(stderr);
  // The launch page shared the process, so it is gone too; the window's own
  // view shows the page again, or the panel stands in for it.
  remove_launch_page(*entry);
  // A window that says its page cannot be reached shows no page that could
  // have stopped; its next attempt starts a new process.
  if (page_panel_kind(*entry) == PanelKind::unreachable) return;
  switch (recovery->history.on_crash(std::chrono::steady_clock::now())) {
    case crashes::Response::reload:
      reload(*entry);
      break;
    case crashes::Response::ask_user:
      show_page_panel(
          *recovery->state, *entry, PanelKind::stopped,
          PanelText{.heading = stopped_heading, .detail = stopped_detail, .note = {}, .button = reload_label}, reload);
      break;
  }
}

}  // namespace

void recover_from_crashes(App::State& state, WindowEntry& entry) {
  auto* recovery = new Recovery{&state, {}};
  g_object_set_data_full(G_OBJECT(entry.web_view), "quillon-crash-recovery", recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(entry.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), recovery);
}

}  // namespace quillon::shell::detail
