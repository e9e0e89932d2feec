// Whether a window may use the clipboard. The access policy's grant of the
// clipboard commands is the one rule: the bridge applies it to the page that
// sent the request, and the commands apply it again, just before the work,
// to the page the window shows by then. Nothing is remembered between calls.
#pragma once

#include <string_view>

#include "shell_config/access_policy.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

inline constexpr std::string_view restricted_message = "Clipboard access is restricted to the technician console";

// The check itself: nothing when the policy grants `command` to the window
// and its page, else the restricted-access text.
[[nodiscard]] Result<void> trusted_page(const config::AccessPolicy& policy, std::string_view command,
                                        std::string_view window_label, const config::PageOrigin& page);

}  // namespace quillon::clipboard
