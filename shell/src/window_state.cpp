#include "window_state.hpp"

#include <algorithm>
#include <string>

#include "state_file.hpp"

namespace quillon::shell::detail {
namespace {

// What the window's signals need: the state file and the window's label.
struct Tracked {
  StateFile* file;
  std::string label;
};

// The largest size that fits the work area of the monitor the window will
// most likely open on: a size kept from a larger screen must not open the
// window beyond the edges of a smaller one.
GdkRectangle work_area(GtkWindow* window) {
  GdkRectangle area{0, 0, saved_state::max_window_side, saved_state::max_window_side};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The window's size is kept only while it has a size of its own: not
// maximized, full-screen or tiled to a side, which the window manager sets
// and takes back.
constexpr auto managed_states =
    static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

bool has_own_size(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr && (gdk_window_get_state(surface) & managed_states) == 0;
}

// Keeps the window's present size, while it has one of its own.
void remember_size(GtkWindow* window, Tracked& tracked) {
  if (!has_own_size(window)) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  auto& kept = tracked.file->window(tracked.label);
  if (kept.width == width && kept.height == height) return;
  kept.width = width;
  kept.height = height;
  tracked.file->changed();
}

void on_size_allocate(GtkWidget* window, GdkRectangle*, gpointer data) {
  remember_size(GTK_WINDOW(window), *static_cast<Tracked*>(data));
}

// A window closed at once after a resize may not have been laid out at its
// new size yet; the size the window manager gave it is known all the same.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  remember_size(GTK_WINDOW(window), *static_cast<Tracked*>(data));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0) return FALSE;
  auto& kept = tracked->file->window(tracked->label);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (kept.maximized == maximized) return FALSE;
  kept.maximized = maximized;
  tracked->file->changed();
  return FALSE;
}

}  // namespace

void keep_window_state(App::State& state, WindowEntry& entry) {
  StateFile& file = state_file(state);
  const auto& kept = file.window(entry.label);
  if (kept.width && kept.height) {
    const GdkRectangle area = work_area(entry.window);
    gtk_window_set_default_size(entry.window, std::min(*kept.width, area.width), std::min(*kept.height, area.height));
  }
  if (kept.maximized) gtk_window_maximize(entry.window);

  auto* tracked = new Tracked{&file, entry.label};
  g_object_set_data_full(G_OBJECT(entry.window), "quillon-window-state", tracked,
                         [](gpointer data) { delete static_cast<Tracked*>(data); });
  g_signal_connect(entry.window, "size-allocate", G_CALLBACK(on_size_allocate), tracked);
  g_signal_connect(entry.window, "window-state-event", G_CALLBACK(on_window_state), tracked);
  g_signal_connect(entry.window, "delete-event", G_CALLBACK(on_delete), tracked);
}

}  // namespace quillon::shell::detail
