// The names and passwords that servers and proxies ask for, asked of the
// user in a dialog of the window.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace quillon::shell::detail {

// Answers the credentials requests of `web_view`, a window's view, with a
// dialog of its window that a screen reader can read and answer, rather
// than with the engine's panel inside the view: the host (and whether it
// is a proxy), the realm, a name and a password, Cancel and Sign In. The
// typed name and password answer this one request, for this session; the
// program keeps neither. Cancel lets the engine show the server's own page
// for the refusal. Connect after the launch page's handler (launch_page.hpp),
// which has to see every request first.
void answer_credentials_requests(App::State& state, WebKitWebView* web_view);

}  // namespace quillon::shell::detail
