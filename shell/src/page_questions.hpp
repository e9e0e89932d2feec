// Questions a page asks through its window: its dialogs and the names and
// passwords its servers ask for.
#pragma once

#include <gtk/gtk.h>

namespace quillon::shell::detail {

// Shows `dialog`, a question a page asked, transient for and modal to
// `window` and closed with it. Closing `window` closes the question first,
// as if the user had dismissed it (its destruction gives the page that
// answer), and then the window as usual: GTK drops a window's close request
// while a modal dialog holds the grab, so a page that asks again and again
// would otherwise keep the window from ever closing.
void show_page_question(GtkWindow* window, GtkWidget* dialog);

}  // namespace quillon::shell::detail
