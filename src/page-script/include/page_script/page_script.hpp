// The one page script that the main web view runs at the start of every page
// load: up to three blocks, each behind its own check of the page's address.
#pragma once

#include <optional>
#include <string>

namespace quillon::page_script {

// The composed script: the native-information block (the object
// {"authScheme":…,"checkUrl":…,"version":…} with its keys in byte order;
// "authScheme" is null when there is no sign-in scheme, "checkUrl" is
// release::check_for_updates_url()), the clipboard-bridge block and, when a pending sign-in script is given, its block,
// in that order. Every value is written into the script as a JSON literal; the pending sign-in script goes in
// unchanged.
[[nodiscard]] std::string compose_page_script(const std::optional<std::string>& auth_scheme,
                                              const std::optional<std::string>& pending_auth_script);

}  // namespace quillon::page_script
