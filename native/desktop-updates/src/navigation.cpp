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

shell::Navigation decide_navigation(const shell::App& app, const std::string& url) {
  // Rule 1, sign-in start pages to the system browser, joins here with the
  // sign-in module.
  if (is_check_for_updates_url(url)) {
    trigger(app, /*interactive=*/true);
    return shell::Navigation::cancel;
  }
  return shell::Navigation::allow;
}

}  // namespace quillon::updates
