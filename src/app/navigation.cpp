#include "auth/auth.hpp"
#include "desktop_updates/updates.hpp"
#include "main_window.hpp"
#include "standards/url.hpp"

namespace quillon::app {

shell::Navigation decide_navigation(const shell::App& app, const std::optional<std::string>& auth_scheme,
                                    updates::Updates& updates, const std::string& url) {
  // 1. A sign-in start page opens in the system browser, never in the
  // window; the browser's outcome is the sign-in module's to report.
  if (auth_scheme) {
    if (auto parsed = url::parse(url); parsed && auth::is_start_url(*parsed, *auth_scheme)) {
      auth::open_in_system_browser(app, *parsed);
      return shell::Navigation::cancel;
    }
  }
  // 2. The reserved address asks for an update check instead of loading.
  if (updates.take_navigation(url)) return shell::Navigation::cancel;
  return shell::Navigation::allow;
}

}  // namespace quillon::app
