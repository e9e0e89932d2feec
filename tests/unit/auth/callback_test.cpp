/*
 * Pins down which URLs count as a sign-in callback or as the start page, and what a callback
 * yields. Table rows go through url::parse first and must parse, so a broken row fails as such and
 * not as a wrong verdict. Callback rows tell three results apart: a code, an error for our own
 * callback without a usable code, and nothing for an address that is not our callback.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/callback.hpp"
#include "quillon/build_settings.hpp"

namespace quillon::auth {
namespace {

// Mixes upper and lower case letters, digits and the four marks a code may hold, so a narrower
// character set would fail the rows that use it.
const std::string K = "Az09-._~k";

struct CallbackCase {
  std::string url;
  std::optional<PendingAuth> expected;
};

std::optional<PendingAuth> code(std::string value) { return PendingAuth::with_code(std::move(value)); }
const std::optional<PendingAuth> failed = PendingAuth::with_error("auth-callback-failed");
const std::optional<PendingAuth> nothing = std::nullopt;

class ParseCallback : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(ParseCallback, gives_the_result_of_the_callback_grammar) {
  const auto& c = GetParam();
  const auto url = url::parse(c.url);
  // The lines below dereference the result, so a URL that does not parse has to end the test here.
  ASSERT_TRUE(url.has_value()) << c.url;
  EXPECT_EQ(parse_callback(*url, "quillon"), c.expected) << c.url;
}

// With several code pairs the first one decides: bad! followed by K fails, K followed by bad!
// succeeds. Decoding comes before the check, so %2D passes as a hyphen and %20 fails as a space.
// The scheme ignores letter case but the host does not, a port is ignored, and a slash after
// callback makes it another address. A length of 512 passes and 513 fails.
INSTANTIATE_TEST_SUITE_P(Table, ParseCallback,
                         ::testing::Values(CallbackCase{"quillon://auth/callback?code=" + K, code(K)},
                                           CallbackCase{"QUILLON://auth/callback?code=" + K, code(K)},
                                           CallbackCase{"quillon://auth/callback?state=S&code=" + K + "#top", code(K)},
                                           CallbackCase{"quillon://auth/callback?code=Az09%2D._~k", code(K)},
                                           CallbackCase{"quillon://auth:8080/callback?code=" + K, code(K)},
                                           CallbackCase{"quillon://auth/callback", failed},
                                           CallbackCase{"quillon://auth/callback?error=access_denied", failed},
                                           CallbackCase{"quillon://auth/callback?code=", failed},
                                           CallbackCase{"quillon://auth/callback?code=ab+cd", failed},
                                           CallbackCase{"quillon://auth/callback?code=bad!&code=" + K, failed},
                                           CallbackCase{"quillon://auth/callback?code=" + std::string(513, 'a'),
                                                        failed},
                                           CallbackCase{"quillon://auth/callback/?code=" + K, nothing},
                                           CallbackCase{"quillon://AUTH/callback?code=" + K, nothing},
                                           CallbackCase{"quillon://login/callback?code=" + K, nothing},
                                           CallbackCase{"quillon:auth/callback?code=" + K, nothing},
                                           CallbackCase{"https://auth/callback?code=" + K, nothing},
                                           CallbackCase{"quillonx://auth/callback?code=" + K, nothing},
                                           // Edges of the code: its length and its decoding.
                                           CallbackCase{"quillon://auth/callback?code=" + std::string(512, 'a'),
                                                        code(std::string(512, 'a'))},
                                           CallbackCase{"quillon://auth/callback?code=a%7Eb", code("a~b")},
                                           CallbackCase{"quillon://auth/callback?code=a%20b", failed},
                                           CallbackCase{"quillon://auth/callback?code=" + K + "&code=bad!", code(K)},
                                           CallbackCase{"quillon://auth/callback?codes=" + K, failed}));

TEST(ParseCallbackScheme, compares_the_scheme_with_the_one_given) {
  const auto url = url::parse("quillon://auth/callback?code=" + K);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(parse_callback(*url, "other"), nothing);
  // A mere prefix of the scheme must not match; the quillonx row of the table covers the opposite
  // direction.
  EXPECT_EQ(parse_callback(*url, "quillo"), nothing);
}

// The text is compared to the byte because the delivery scripts embed it as it stands, without
// blanks.
TEST(PendingAuth, serialises_as_compact_json_with_one_member) {
  EXPECT_EQ(PendingAuth::with_code("a-b").to_json(), R"({"code":"a-b"})");
  EXPECT_EQ(PendingAuth::with_error("auth-callback-failed").to_json(), R"({"error":"auth-callback-failed"})");
  EXPECT_EQ(PendingAuth::with_error("browser-open-failed").to_json(), R"({"error":"browser-open-failed"})");
}

TEST(AuthorizationCode, accepts_only_1_to_512_unreserved_ascii_bytes) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The check sees text that is already decoded, so the percent sign of a%41 is refused and not
  // decoded again. The last case passes its length of 3; without it the string would end at the
  // zero byte and become the valid code "a".
  for (const auto& c :
       {Case{"AZaz09-._~", true}, Case{std::string(1, 'x'), true}, Case{std::string(512, 'z'), true}, Case{"", false},
        Case{std::string(513, 'z'), false}, Case{"a b", false}, Case{"a+b", false}, Case{"a/b", false},
        Case{"a%41", false}, Case{"caf\xc3\xa9", false}, Case{std::string("a\0b", 3), false}}) {
    EXPECT_EQ(is_authorization_code(c.text), c.valid) << c.text;
  }
}

struct StartCase {
  std::string url;
  bool expected;
};

class StartUrl : public ::testing::TestWithParam<StartCase> {};

// Unlike the callback, this yields only yes or no, so a start URL without the right scheme pair is
// treated like any foreign page.
TEST_P(StartUrl, recognises_only_the_start_page_for_the_scheme) {
  const auto& c = GetParam();
  const auto url = url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << c.url;
  EXPECT_EQ(is_start_url(*url, "quillon"), c.expected) << c.url;
}

// Taken from the build settings, so the table holds for whichever hosts the build names. Both
// hosts are accepted, but another subdomain of the product domain is not.
const std::string workspace = "https://" + std::string(build::workspace_host);
const std::string product = "https://" + std::string(build::product_domain);
const std::string path = "/api/auth/supabase/native-start";

// One matching scheme pair is enough wherever it stands: scheme=other before scheme=quillon still
// passes, while in a callback the first code decides. The value is compared after decoding and
// with its letter case, so quill%6Fn passes, as %6F is an o, and QUILLON fails. The path has to
// match as a whole; a trailing slash or native-start2 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, StartUrl,
    ::testing::Values(StartCase{workspace + path + "?scheme=quillon", true},
                      StartCase{product + path + "?provider=x&scheme=quillon", true},
                      StartCase{product + path + "?provider=x&scheme=QUILLON", false},
                      StartCase{product + path + "?provider=x", false},
                      StartCase{"http://" + std::string(build::workspace_host) + path + "?scheme=quillon", false},
                      StartCase{"https://other." + std::string(build::product_domain) + path + "?scheme=quillon",
                                false},
                      StartCase{workspace + path + "/?scheme=quillon", false},
                      // Port, fragment, other pairs and letter case of the host are not examined.
                      StartCase{workspace + ":8443" + path + "?scheme=other&scheme=quillon#x", true},
                      StartCase{"HTTPS://" + std::string(build::workspace_host) + path + "?scheme=quill%6Fn", true},
                      StartCase{workspace + path, false},
                      StartCase{workspace + "/api/auth/supabase/native-start2?scheme=quillon", false}));

}  // namespace
}  // namespace quillon::auth
