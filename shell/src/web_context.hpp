// The program's one web context: where the engine keeps website data, what
// it caches, and the sandbox around the web content.
#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace quillon::shell::detail {

// Main thread, before any web view exists. Makes the web context with its
// website data in the program's own private folders (the engine's own
// cookie store among them) and the engine's sandbox on, unless the start-up
// check finds it cannot confine the web content here; then it says why on
// standard error, once. Never fails: a folder that cannot be made private
// is named on standard error, and the engine then keeps what it cannot
// store in memory.
[[nodiscard]] GObjectPtr<WebKitWebContext> make_web_context();

}  // namespace quillon::shell::detail
