// The keys a user expects of a page: reload and zoom. A page that handles
// one of them itself, and calls preventDefault(), keeps it: the window acts
// only on the keys that the page leaves unhandled, as a browser does.
#pragma once

#include <optional>

#include <gtk/gtk.h>

#include "app_state.hpp"

namespace quillon::shell::detail {

enum class KeyAction { reload, reload_bypassing_cache, zoom_in, zoom_out, zoom_reset };

// What a key press means, if anything: F5 and Ctrl+R reload, Ctrl+Shift+R
// reloads without the cache; Ctrl with plus or equal zooms in, with minus
// out, with 0 back to the page's own size (the keypad's keys too). Shift
// does not matter where a layout needs it to type the key; Alt and Super
// make any of them mean something else.
[[nodiscard]] std::optional<KeyAction> key_action(guint keyval, GdkModifierType modifiers);

// Gives the window's view its kept zoom and the keys above, and zooms with
// Ctrl and the wheel; the zoom is kept for the next start.
void add_view_keys(App::State& state, WindowEntry& entry);

}  // namespace quillon::shell::detail
