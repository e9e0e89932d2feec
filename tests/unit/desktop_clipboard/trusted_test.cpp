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

const std::string origin(build::workspace_origin);
const std::string host(build::workspace_host);
const std::string refused = "Clipboard access is restricted to the technician console";

// Which windows and session pages the grant admits is the access policy's
// table (tests/unit/config/access_policy_test.cpp). The check at the moment
// of the work gives the grant's answer, and its own text when that is no.
TEST(Trusted, answers_as_the_programs_grant_with_the_consoles_text) {
  struct Case {
    std::string label;
    PageOrigin page;
    bool trusted;
  };
  const Case cases[] = {
      {"main", RemotePage{origin + "/session/abc?x=1#frag"}, true},
      {"main", RemotePage{"https://user@" + host + "/session/x"}, false},
      {"other", RemotePage{origin + "/session/x"}, false},
      {"main", OwnPage{}, false},
  };
  for (std::string_view command : {config::commands::clipboard_read, config::commands::clipboard_write}) {
    for (const Case& c : cases) {
      const std::string page =
          std::holds_alternative<RemotePage>(c.page) ? std::get<RemotePage>(c.page).url : "own page";
      SCOPED_TRACE(std::string(command) + " in '" + c.label + "' on " + page);
      ASSERT_EQ(policy().allows(command, c.label, c.page), c.trusted) << "the case disagrees with the grant";
      const Result<void> result = trusted_page(policy(), command, c.label, c.page);
      EXPECT_EQ(result.has_value(), c.trusted);
      if (!result) {
        EXPECT_EQ(result.error(), refused);
      }
    }
  }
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
