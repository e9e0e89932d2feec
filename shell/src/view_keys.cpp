#include "view_keys.hpp"

#include <cmath>
#include <string>

#include "shell/zoom_levels.hpp"
#include "state_file.hpp"

namespace quillon::shell::detail {
namespace {

// What the view's signals need.
struct ViewKeys {
  App::State* state;
  std::string label;
  // Smooth scrolling (a touchpad) comes in fractions of a wheel step; they
  // add up to whole steps here.
  double scrolled = 0;
};

// Alt, Super and the like: with one of them held, a key means something
// else (on X11 Super arrives as the real modifier Mod4).
constexpr auto other_modifiers =
    static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_MOD4_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);

void set_zoom(ViewKeys& keys, WebKitWebView* view, double level) {
  level = zoom::within_limits(level);
  webkit_web_view_set_zoom_level(view, level);
  StateFile& file = state_file(*keys.state);
  auto& kept = file.window(keys.label);
  if (kept.zoom == level) return;
  kept.zoom = level;
  file.changed();
}

void zoom_by(ViewKeys& keys, WebKitWebView* view, KeyAction action) {
  const double current = webkit_web_view_get_zoom_level(view);
  switch (action) {
    case KeyAction::zoom_in:
      set_zoom(keys, view, zoom::larger(current));
      break;
    case KeyAction::zoom_out:
      set_zoom(keys, view, zoom::smaller(current));
      break;
    case KeyAction::zoom_reset:
      set_zoom(keys, view, zoom::normal);
      break;
    default:
      break;
  }
}

// The action of a key press. With a layout whose letters are not Latin
// (Cyrillic, Greek…), Ctrl+R is the key that types "r" in the Latin layout
// the user also has, as in other programs; a Latin layout of its own
// (Dvorak) keeps its letters.
std::optional<KeyAction> event_action(const GdkEventKey& event) {
  const auto modifiers = static_cast<GdkModifierType>(event.state);
  if (auto action = key_action(event.keyval, modifiers)) return action;
  if (gdk_keyval_to_unicode(event.keyval) < 0x80) return std::nullopt;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  std::optional<KeyAction> action;
  if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gdk_window_get_display(event.window)),
                                         event.hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count && !action; ++i) {
      if (keys[i].level == 0 && gdk_keyval_to_unicode(keyvals[i]) != 0 && gdk_keyval_to_unicode(keyvals[i]) < 0x80) {
        action = key_action(keyvals[i], modifiers);
      }
    }
    g_free(keys);
    g_free(keyvals);
  }
  return action;
}

// Runs after the page has had the key: the view passes on only the keys
// that the page did not handle (no preventDefault()), so this handler, run
// after the view's own, never sees the others.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  const auto action = event_action(*event);
  if (!action) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (*action) {
    case KeyAction::reload:
      webkit_web_view_reload(view);
      break;
    case KeyAction::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(view);
      break;
    default:
      zoom_by(*static_cast<ViewKeys*>(data), view, *action);
      break;
  }
  return TRUE;
}

// Ctrl and the wheel zoom, before the page sees the wheel: the engine
// would scroll a long page with it instead, and never pass it on.
gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  auto* keys = static_cast<ViewKeys*>(data);
  const auto modifiers = static_cast<GdkModifierType>(event->state);
  if ((modifiers & GDK_CONTROL_MASK) == 0 || (modifiers & other_modifiers) != 0) return FALSE;
  double steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      steps = -1;
      break;
    case GDK_SCROLL_DOWN:
      steps = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      keys->scrolled += event->delta_y;
      steps = std::trunc(keys->scrolled);
      keys->scrolled -= steps;
      break;
    default:
      return TRUE;  // sideways: nothing to zoom, and nothing to scroll either
  }
  auto* view = WEBKIT_WEB_VIEW(widget);
  for (; steps < 0; ++steps) zoom_by(*keys, view, KeyAction::zoom_in);
  for (; steps > 0; --steps) zoom_by(*keys, view, KeyAction::zoom_out);
  return TRUE;
}

}  // namespace

std::optional<KeyAction> key_action(guint keyval, GdkModifierType modifiers) {
  if ((modifiers & other_modifiers) != 0) return std::nullopt;
  const bool ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F5:
      return ctrl || shift ? KeyAction::reload_bypassing_cache : KeyAction::reload;
    case GDK_KEY_r:
      if (!ctrl) return std::nullopt;
      return shift ? KeyAction::reload_bypassing_cache : KeyAction::reload;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return ctrl ? std::optional(KeyAction::zoom_in) : std::nullopt;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return ctrl ? std::optional(KeyAction::zoom_out) : std::nullopt;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return ctrl ? std::optional(KeyAction::zoom_reset) : std::nullopt;
    default:
      return std::nullopt;
  }
}

void add_view_keys(App::State& state, WindowEntry& entry) {
  auto* keys = new ViewKeys{&state, entry.label};
  g_object_set_data_full(G_OBJECT(entry.web_view), "quillon-view-keys", keys,
                         [](gpointer data) { delete static_cast<ViewKeys*>(data); });
  if (const auto kept = state_file(state).window(entry.label).zoom) {
    webkit_web_view_set_zoom_level(entry.web_view, zoom::within_limits(*kept));
  }
  g_signal_connect_after(entry.web_view, "key-press-event", G_CALLBACK(on_key_press), keys);
  g_signal_connect(entry.web_view, "scroll-event", G_CALLBACK(on_scroll), keys);
}

}  // namespace quillon::shell::detail
