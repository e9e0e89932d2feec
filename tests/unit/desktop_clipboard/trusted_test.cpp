// Which windows and pages may use the clipboard.
#include <gtest/gtest.h>

#include <string>

#include "desktop_clipboard/trusted.hpp"
#include "quillon/build_settings.hpp"

namespace quillon::clipboard {
namespace {

TEST(Trusted, admits_only_the_main_window_on_a_workspace_session_page) {
  const std::string origin(build::workspace_origin);
  const std::string host(build::workspace_host);
  struct Case {
    std::string label;
    std::string url;
    bool trusted;
  };
  const Case cases[] = {
      {"main", origin + "/session/", true},
      {"main", origin + "/session/abc", true},
      {"main", origin + "/session/abc?x=1#frag", true},
      {"main", origin + "/session/?q", true},
      {"main", "https://" + host + ":443/session/x", true},  // The default port, given explicitly.
      {"main", "HTTPS://" + host + "/session/x", true},      // Parsed: scheme and host lower-cased.
      {"other", origin + "/session/x", false},
      {"", origin + "/session/x", false},
      {"Main", origin + "/session/x", false},
      {"main", origin + "/session", false},
      {"main", origin + "/session?x=/session/", false},
      {"main", origin + "/sessions/x", false},
      {"main", origin + "/", false},
      {"main", origin + "/Session/x", false},
      {"main", origin + "/x/session/", false},
      {"main", "http://" + host + "/session/x", false},
      {"main", "https://" + host + ":8443/session/x", false},
      {"main", "https://" + host + ":80/session/x", false},
      {"main", "https://evil.example/session/x", false},
      {"main", "https://" + host + ".evil.example/session/x", false},
      {"main", "https://sub." + host + "/session/x", false},
      {"main", "wss://" + host + "/session/x", false},
      {"main", "quillon-app://app.invalid/session/x", false},
      {"main", "not a url", false},
      {"main", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.url);
    const Result<void> result = trusted_url(c.label, c.url);
    EXPECT_EQ(result.has_value(), c.trusted);
    if (!result) {
      EXPECT_EQ(result.error(), "Clipboard access is restricted to the technician console");
    }
  }
}

}  // namespace
}  // namespace quillon::clipboard
