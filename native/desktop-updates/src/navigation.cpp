#include "auth/auth.hpp"
#include "desktop_updates/updates.hpp"
#include "page_script/page_script.hpp"
#include "standards/url.hpp"

namespace quillon::updates {

bool is_check_for_updates_url(std::string_view text) {
  // Both sides go through the URL parser, so letter case of the scheme and
  // host and an explicit default port do not matter; anything added (a
  // query, a fragment, a trailing slash) makes it another address.
  auto parsed = url::parse(text);
  if (!parsed) return false;
  return parsed->href() == page_script::check_for_updates_url();
}

shell::Navigation decide_navigation(const shell::App& app, const std::optional<std::string>& auth_scheme,
                                     const std::string& url) {
  // 1. A sign-in start page opens in the system browser, never in the
  // window; the browser's outcome is the sign-in module's to report.
  if (auth_scheme) {
    if (auto parsed = url::parse(url); parsed && auth::is_start_url(*parsed, *auth_scheme)) {
      auth::open_in_system_browser(app, *parsed);
      return shell::Navigation::cancel;
    }
  }
  // 2. The reserved address starts an update check.
  if (is_check_for_updates_url(url)) {
    trigger(app, /*interactive=*/true);
    return shell::Navigation::cancel;
  }
  return shell::Navigation::allow;
}

}  // namespace quillon::updates
