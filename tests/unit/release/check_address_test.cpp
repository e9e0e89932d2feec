/*
 * Checks which addresses count as the reserved check-for-updates address. The url rows are built
 * from the workspace origin and host in the build settings, so they follow whatever workspace the
 * build names.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillon/build_settings.hpp"
#include "release_update/check_address.hpp"

namespace quillon::release {
namespace {

TEST(CheckForUpdatesUrl, matches_only_the_exact_reserved_address_after_normalisation) {
  const std::string origin(build::workspace_origin);
  const std::string host(build::workspace_host);
  struct Case {
    std::string url;
    bool reserved;
  };
  // The parts are compared after parsing, so an upper-case scheme, the default port 443 and a ".."
  // that resolves back to the same path still match. An empty query, a trailing slash, a user name
  // or port 8443 does not.
  const Case cases[] = {
      {origin + "/__native/check-for-updates", true},
      {"HTTPS://" + host + "/__native/check-for-updates", true},
      {"https://" + host + ":443/__native/check-for-updates", true},
      {origin + "/__native/check-for-updates/", false},
      {origin + "/__native/check-for-updates?x=1", false},
      {origin + "/__native/check-for-updates?", false},
      {origin + "/__native/check-for-updates#now", false},
      {origin + "/__native/Check-For-Updates", false},
      {origin + "/__native/check-for-updates/../check-for-updates", true},
      {"http://" + host + "/__native/check-for-updates", false},
      {"https://" + host + ":8443/__native/check-for-updates", false},
      {"https://user@" + host + "/__native/check-for-updates", false},
      {"https://quillon.example/__native/check-for-updates", false},
      {origin + "/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_check_for_updates_url(c.url), c.reserved) << c.url;
}

}  // namespace
}  // namespace quillon::release
