// A window's web view: its page scripts and the settings every view of the
// program shares.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace quillon::shell::detail {

// A new view on the program's web context with the page scripts of the
// components and of `options`, and the program's settings.
[[nodiscard]] WebKitWebView* make_web_view(App::State& state, const WindowOptions& options);

}  // namespace quillon::shell::detail
