// Which windows and pages may use the clipboard at the moment of the work:
// the program's own access policy decides, through its grant of the two
// clipboard commands.
#include <gtest/gtest.h>

#include <string>

#include "desktop_clipboard/trusted.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"
#include "test_support/built_context.hpp"

namespace quillon::clipboard {
namespace {

using config::OwnPage;
using config::PageOrigin;
using config::RemotePage;

const config::AccessPolicy& policy() { return test::built_context().policy; }

struct Case {
  std::string label;
  PageOrigin page;
  bool trusted;
  std::string why;
};

void expect_cases(const std::vector<Case>& cases) {
  for (std::string_view command : {config::commands::clipboard_read, config::commands::clipboard_write}) {
    for (const auto& c : cases) {
      const std::string url =
          std::holds_alternative<RemotePage>(c.page) ? std::get<RemotePage>(c.page).url : "own page";
      SCOPED_TRACE(std::string(command) + " in '" + c.label + "' on " + url + ": " + c.why);
      const Result<void> result = trusted_page(policy(), command, c.label, c.page);
      EXPECT_EQ(result.has_value(), c.trusted);
      if (!result) {
        EXPECT_EQ(result.error(), "Clipboard access is restricted to the technician console");
      }
    }
  }
}

const std::string origin(build::workspace_origin);
const std::string host(build::workspace_host);

TEST(Trusted, admits_only_the_main_window_on_a_workspace_session_page) {
  expect_cases({
      {"main", RemotePage{origin + "/session/"}, true, "the session root"},
      {"main", RemotePage{origin + "/session/abc?x=1#frag"}, true, "query and fragment are free"},
      {"main", RemotePage{"HTTPS://" + host + "/session/x"}, true, "scheme and host are normalised"},
      {"other", RemotePage{origin + "/session/x"}, false, "another window"},
      {"", RemotePage{origin + "/session/x"}, false, "no window label"},
      {"Main", RemotePage{origin + "/session/x"}, false, "labels compare exactly"},
      {"main", RemotePage{origin + "/session"}, false, "the path without its slash"},
      {"main", RemotePage{origin + "/session?x=/session/"}, false, "the path only in the query"},
      {"main", RemotePage{origin + "/sessions/x"}, false, "a longer first segment"},
      {"main", RemotePage{origin + "/x/session/"}, false, "the path further down"},
      {"main", RemotePage{"http://" + host + "/session/x"}, false, "plain http"},
      {"main", RemotePage{"https://" + host + ".evil.example/session/x"}, false, "a host that only starts alike"},
      {"main", RemotePage{"https://sub." + host + "/session/x"}, false, "a subdomain"},
      {"main", RemotePage{"not a url"}, false, "text that does not parse"},
      {"main", RemotePage{""}, false, "no URL at all"},
      {"main", OwnPage{}, false, "the shell's own pages never get the clipboard"},
  });
}

// Where the check and the grant used to be two copies, they disagreed on
// credentials in the URL and on ports. The grant's answer is the one rule.
TEST(Trusted, refuses_credentials_and_other_ports_as_the_grant_does) {
  expect_cases({
      {"main", RemotePage{"https://user@" + host + "/session/x"}, false, "a user name"},
      {"main", RemotePage{"https://user:secret@" + host + "/session/x"}, false, "a user name and password"},
      {"main", RemotePage{"https://:secret@" + host + "/session/x"}, false, "a password alone"},
      {"main", RemotePage{"https://" + host + ":443/session/x"}, true, "the default port, written out"},
      {"main", RemotePage{"https://" + host + ":0443/session/x"}, true, "the default port with a leading zero"},
      {"main", RemotePage{"https://" + host + ":8443/session/x"}, false, "another port"},
      {"main", RemotePage{"https://" + host + ":80/session/x"}, false, "http's port under https"},
      {"main", RemotePage{"https://" + host + ":444/session/x"}, false, "the port after the default"},
  });
}

TEST(Trusted, follows_whatever_the_policy_grants) {
  // A policy of another shape moves the check with it: the check keeps no
  // pattern, window or port of its own.
  config::AccessPolicy other;
  auto pages = config::UrlPattern::parse("https://a.example:8443/desk/*");
  ASSERT_TRUE(pages.has_value()) << pages.error();
  other.allow(std::string(config::commands::clipboard_read), config::Grant{*pages, {"side"}});
  const std::string read(config::commands::clipboard_read);
  const std::string write(config::commands::clipboard_write);
  EXPECT_TRUE(trusted_page(other, read, "side", RemotePage{"https://a.example:8443/desk/1"}));
  EXPECT_FALSE(trusted_page(other, write, "side", RemotePage{"https://a.example:8443/desk/1"}));
  EXPECT_FALSE(trusted_page(other, read, "main", RemotePage{"https://a.example:8443/desk/1"}));
  EXPECT_FALSE(trusted_page(other, read, "side", RemotePage{"https://a.example/desk/1"}));
  EXPECT_FALSE(trusted_page(other, read, "side", RemotePage{origin + "/session/x"}));
}

}  // namespace
}  // namespace quillon::clipboard
