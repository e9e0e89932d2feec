// The way of the command bridge's long answers to the page: held for a
// ticket, and fetched with it through a script message handler in one
// message (shell/held_replies.hpp says why, and who may fetch them).
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace quillon::shell::detail {

// Keeps the long answers for the window whose view is `web_view`, before
// it loads anything: the handler that gives them out, in the script world
// `world` of its user content manager, and their end when the view shows a
// new page.
void hold_bridge_replies(WebKitWebView* web_view, const char* world);

// What a command request of a document of `origin` in `web_view` is
// answered with: `reply`, or a ticket for it when it is long and the view
// is a window's that still shows a page of that origin. Main thread.
[[nodiscard]] std::string hand_out_reply(WebKitWebView* web_view, const std::optional<std::string>& origin,
                                         std::string reply);

}  // namespace quillon::shell::detail
