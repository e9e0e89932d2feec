// The window shell's ready-made desktop components.
#pragma once

#include "shell/builder.hpp"

namespace quillon::shell {

// Replaces the page's alert and confirm with requests for native dialogs.
[[nodiscard]] Component message_dialog_component();
// Sends links that would open a new window to the desktop's default handler.
[[nodiscard]] Component link_opener_component();

}  // namespace quillon::shell
