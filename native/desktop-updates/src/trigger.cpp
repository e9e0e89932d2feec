#include "desktop_updates/updates.hpp"

namespace quillon::updates {

// The update check flow fills these in; until then the menu item, the
// reserved address and the schedule start nothing.
void trigger(shell::App, bool) {}

void start_background_checks(shell::App) {}

}  // namespace quillon::updates
