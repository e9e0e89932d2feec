// A window opens again as it was left: its size and whether it was
// maximized (not its place: the window manager places windows).
#pragma once

#include "app_state.hpp"

namespace quillon::shell::detail {

// Gives the new window `entry` its kept size and maximized state, before it
// is shown, and keeps them from now on. Without a kept size the window
// keeps the size its description asks for.
void keep_window_state(App::State& state, WindowEntry& entry);

}  // namespace quillon::shell::detail
