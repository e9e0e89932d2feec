// The page's alert, confirm, prompt and leave-page questions, shown as the
// desktop's own message dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace quillon::shell::detail {

// Shows the script dialogs of `web_view`, a window's view, as message
// dialogs of its window.
void answer_page_dialogs(App::State& state, WebKitWebView* web_view);

// Shows the engine's script dialog as a message dialog, transient for and
// modal to `parent` and titled like it, and answers the page when the user
// does. The page waits for its answer meanwhile; the main loop does not.
void show_page_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace quillon::shell::detail
