// The window shell's ready-made desktop components.
#pragma once

#include "shell/builder.hpp"

namespace quillon::shell {

// Shows the page's alert, confirm and prompt (and the question before a
// page that asks for it is left) as message dialogs of the window, which
// screen readers can read, instead of the engine's drawing inside the view.
[[nodiscard]] Component message_dialog_component();
// Opens links meant for a new window with the desktop's default handler
// (open_url): a link with a target such as "_blank", window.open from a
// click, and a Ctrl-, Shift- or middle-click on a link, for http:, https:,
// mailto: and tel: only. The page stays.
[[nodiscard]] Component link_opener_component();

}  // namespace quillon::shell
