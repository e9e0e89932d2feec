// A window whose page cannot be reached (no network, a server that does not
// answer or cuts the connection, a name that does not resolve, a
// certificate that is not trusted) says so in place of the page, with a
// button to try again, and comes back by itself: as soon as the desktop
// says that the network is back, and from time to time while it says there
// is one.
#pragma once

#include "app_state.hpp"

namespace quillon::shell::detail {

// Watches the loads of the window's view from now on.
void retry_unreachable_pages(App::State& state, WindowEntry& entry);

}  // namespace quillon::shell::detail
