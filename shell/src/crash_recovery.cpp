#include "crash_recovery.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "launch_page.hpp"
#include "shell/crash_policy.hpp"
#include "view_keys.hpp"

namespace quillon::shell::detail {
namespace {

constexpr const char* stopped_heading = "The workspace stopped unexpectedly";
constexpr const char* stopped_detail =
    "It stopped again soon after it was reloaded. Changes that were not saved may be lost.";
constexpr const char* reload_label = "Reload";

// One window's crashes and, once shown, the panel that stands in for its
// page. The panel is a child of the window's layout; GTK destroys it with
// the window.
struct Recovery {
  App::State* state;
  crashes::CrashHistory history;
  GtkWidget* panel = nullptr;
};

// The child of the window's layout that holds the page: the view itself,
// or what wraps it.
GtkWidget* page_area(WindowEntry& entry) {
  GtkWidget* widget = GTK_WIDGET(entry.web_view);
  while (widget != nullptr && gtk_widget_get_parent(widget) != entry.layout) widget = gtk_widget_get_parent(widget);
  return widget;
}

void reload(Recovery& recovery, WindowEntry& entry) {
  // The panel goes, not only from the screen: a screen reader would find
  // it still.
  if (recovery.panel != nullptr) gtk_widget_destroy(std::exchange(recovery.panel, nullptr));
  if (GtkWidget* page = page_area(entry)) gtk_widget_show(page);
  gtk_widget_grab_focus(GTK_WIDGET(entry.web_view));
  webkit_web_view_reload(entry.web_view);
}

void on_reload_clicked(GtkButton* button, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  for (auto& entry : recovery->state->windows) {
    if (entry->layout != nullptr && gtk_widget_is_ancestor(GTK_WIDGET(button), entry->layout)) {
      reload(*recovery, *entry);
      return;
    }
  }
}

// F5 and Ctrl+R reload here too, as on the page.
gboolean on_panel_key(GtkWidget*, GdkEventKey* event, gpointer button) {
  const auto action = key_action(event->keyval, static_cast<GdkModifierType>(event->state));
  if (action != KeyAction::reload && action != KeyAction::reload_bypassing_cache) return FALSE;
  gtk_button_clicked(GTK_BUTTON(button));
  return TRUE;
}

// The panel, with its button in `*button_out`.
GtkWidget* make_panel(Recovery& recovery, GtkWidget** button_out) {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(panel, 24);
  gtk_widget_set_margin_end(panel, 24);

  GtkWidget* heading = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", stopped_heading);
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  g_free(markup);
  gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
  gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
  atk_object_set_role(gtk_widget_get_accessible(heading), ATK_ROLE_HEADING);

  GtkWidget* detail = gtk_label_new(stopped_detail);
  gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
  gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(detail), 60);

  GtkWidget* button = gtk_button_new_with_label(reload_label);
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect(button, "clicked", G_CALLBACK(on_reload_clicked), &recovery);

  gtk_box_pack_start(GTK_BOX(panel), heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(panel), detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(panel), button, FALSE, FALSE, 0);
  g_signal_connect(panel, "key-press-event", G_CALLBACK(on_panel_key), button);
  *button_out = button;
  return panel;
}

// The panel in place of the page: the page's last frame would show a dead
// page as if it were alive.
void show_panel(Recovery& recovery, WindowEntry& entry) {
  if (recovery.panel != nullptr) return;
  GtkWidget* button = nullptr;
  recovery.panel = make_panel(recovery, &button);
  gtk_box_pack_end(GTK_BOX(entry.layout), recovery.panel, TRUE, TRUE, 0);
  if (GtkWidget* page = page_area(entry)) gtk_widget_hide(page);
  gtk_widget_show_all(recovery.panel);
  // The button takes the focus, so Enter or Space reloads at once, and a
  // screen reader reads the panel from there.
  gtk_widget_grab_focus(button);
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
  switch (recovery->history.on_crash(std::chrono::steady_clock::now())) {
    case crashes::Response::reload:
      reload(*recovery, *entry);
      break;
    case crashes::Response::ask_user:
      show_panel(*recovery, *entry);
      break;
  }
}

}  // namespace

void recover_from_crashes(App::State& state, WindowEntry& entry) {
  auto* recovery = new Recovery{&state, {}, nullptr};
  g_object_set_data_full(G_OBJECT(entry.web_view), "quillon-crash-recovery", recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(entry.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), recovery);
}

}  // namespace quillon::shell::detail
