// A page whose web process ends (a crash, or the engine's memory limit)
// comes back: the window reloads it once by itself, and when it ends again
// soon after, says so in place of the page with a button to reload it.
#pragma once

#include "app_state.hpp"

namespace quillon::shell::detail {

// Watches the web process of the window's view from now on.
void recover_from_crashes(App::State& state, WindowEntry& entry);

}  // namespace quillon::shell::detail
