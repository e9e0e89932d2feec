#include "release_update/check_address.hpp"

#include "quillon/build_settings.hpp"
#include "standards/url.hpp"

namespace quillon::release {

std::string check_for_updates_url() { return std::string(build::workspace_origin) + "/__native/check-for-updates"; }

bool is_check_for_updates_url(std::string_view text) {
  // Both sides go through the URL parser, so letter case of the scheme and
  // host and an explicit default port do not matter; anything added (a
  // query, a fragment, a trailing slash) makes it another address.
  auto parsed = url::parse(text);
  if (!parsed) return false;
  return parsed->href() == check_for_updates_url();
}

}  // namespace quillon::release
