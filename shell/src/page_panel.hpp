// The panel that stands in for a window's page when the page cannot be
// shown: its web process ended, or it could not be reached. One window has
// at most one; it takes the page's place in the window's layout with a
// heading, a line that says why, a note and one button, which has the focus.
// Screen readers read it, and F5 or Ctrl+R on it press its button, as they
// would reload the page.
#pragma once

#include <optional>
#include <string>

#include "app_state.hpp"

namespace quillon::shell::detail {

// Why the page cannot be shown; each has its own unit that shows and takes
// away its panel.
enum class PanelKind { stopped, unreachable };

struct PanelText {
  std::string heading;
  std::string detail;
  std::string note;  // may be empty
  std::string button;
};

// What the button does, given the window it is in.
using PanelAction = void (*)(WindowEntry& entry);

// Puts the panel in place of the window's page (the window's view and the
// launch page above it are hidden), or, when one is shown already, changes
// its kind, texts and action in place: the focus stays where it is, so that
// a screen reader is not sent back to the button each time.
void show_page_panel(App::State& state, WindowEntry& entry, PanelKind kind, const PanelText& text, PanelAction action);

// The kind of the panel shown in the window, if one is.
[[nodiscard]] std::optional<PanelKind> page_panel_kind(WindowEntry& entry);

// Changes the note of the panel shown, if its kind is `kind`.
void set_page_panel_note(WindowEntry& entry, PanelKind kind, const std::string& note);

// Destroys the panel, so that a screen reader no longer finds it, and shows
// the page again with the focus in it. Nothing happens without a panel.
void remove_page_panel(WindowEntry& entry);

}  // namespace quillon::shell::detail
