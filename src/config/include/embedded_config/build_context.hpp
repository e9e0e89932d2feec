// The program's embedded configuration: identity, the main window, the
// URL-scheme settings, the launch pages, the window icon and the access
// policy, all fixed when the program is built.
#pragma once

#include "shell_config/app_context.hpp"
#include "standards/result.hpp"

namespace quillon::config {

// Builds the whole application context. It fails only when the embedded data
// contradicts itself (a version that does not parse, an icon of the wrong
// size, a URL pattern the policy cannot read): a fault of the build, not of
// the user's machine.
[[nodiscard]] Result<AppContext> build_context();

// The access policy alone, as the context holds it.
[[nodiscard]] Result<AccessPolicy> build_access_policy();

}  // namespace quillon::config
