// The window shell's own page scripts (shell/js/), filled with the names
// and limits they share with the program's side of the bridge. Each is
// filled once, on first use, and kept for the life of the process.
#pragma once

#include <string>

namespace quillon::shell::detail {

// The invoke function, in the page's own script world of every frame,
// before every other page script.
[[nodiscard]] const std::string& invoke_script();
// The fetching of the bridge's long answers, in a script world of the
// program's own.
[[nodiscard]] const std::string& bridge_replies_script();
// The page dialogs' ticket side, in a script world of the program's own.
[[nodiscard]] const std::string& dialog_tickets_script();
// The page dialogs' page side, in the page's own script world.
[[nodiscard]] const std::string& page_dialogs_script();

}  // namespace quillon::shell::detail
