// The page's alert, confirm, prompt and leave-page questions, shown as the
// desktop's own message dialogs.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/dialog_asker.hpp"
#include "shell/dialog_flood.hpp"

namespace quillon::shell {
struct WindowEntry;
}

namespace quillon::shell::detail {

// What a window keeps of its page's dialogs: how they come (a run the user
// may stop), and the tickets that say which frame asks.
struct PageDialogs {
  dialogs::DialogFlood flood;
  dialogs::DialogTickets tickets;
};

// Shows the script dialogs of `web_view`, a window's view, as message
// dialogs of its window.
void answer_page_dialogs(App::State& state, WebKitWebView* web_view);

// A ticket for a dialog that a document of `origin` (the Origin header of
// its ticket request, which the engine writes) is about to ask in
// `web_view`; nothing when the view is no window's.
[[nodiscard]] std::optional<std::string> issue_dialog_ticket(App::State& state, WebKitWebView* web_view,
                                                             std::string origin);

// Shows the engine's script dialog as a message dialog, transient for and
// modal to the window and titled like it, and answers the page when the
// user does. A frame of another origin than the page's is named above its
// message. The page waits for its answer meanwhile; the main loop does not.
void show_page_dialog(App::State& state, WindowEntry& window, WebKitScriptDialog* dialog);

}  // namespace quillon::shell::detail
