// The reserved address through which the workspace asks for an update
// check: the page script tells the page its exact text (as "checkUrl"), and
// a navigation of the main window to it starts a check instead of loading.
#pragma once

#include <string>
#include <string_view>

namespace quillon::release {

// The workspace origin followed by "/__native/check-for-updates".
[[nodiscard]] std::string check_for_updates_url();

// True when `url` is exactly that address after URL normalisation.
[[nodiscard]] bool is_check_for_updates_url(std::string_view url);

}  // namespace quillon::release
