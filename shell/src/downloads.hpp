// Downloads: a file the workspace offers as an attachment is saved into the
// user's download folder without a question, and the window says when it
// has arrived, or why it has not.
#pragma once

#include "app_state.hpp"

namespace quillon::shell::detail {

// Takes every download of the program's web context from now on.
void handle_downloads(App::State& state);

}  // namespace quillon::shell::detail
