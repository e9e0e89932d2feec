// The page's alert, confirm, prompt and leave-page questions, shown as the
// desktop's own message dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillon::shell::detail {

// Shows the engine's script dialog as a message dialog, transient for and
// modal to `parent` and titled like it, and answers the page when the user
// does. The page waits for its answer meanwhile; the main loop does not.
void show_page_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace quillon::shell::detail
