// Where the navigations of a window's view go: the engine's decisions put
// through the shell's own rules (navigation_policy.hpp) and the window's
// navigation hook.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace quillon::shell::detail {

// Puts every navigation `web_view` is about to perform, and every new window
// it asks for, through the rules.
void decide_navigations(App::State& state, WebKitWebView* web_view);

}  // namespace quillon::shell::detail
