// The URLs this program itself relies on (workspace pages, sign-in start
// pages and callbacks, the update addresses, embedded pages) and the
// form-urlencoded query rules the callback parser depends on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standards/url.hpp"

namespace {

using quillon::url::parse;
using quillon::url::parse_form_urlencoded;
using quillon::url::Url;

struct Expected {
  const char* input;
  const char* href;
  const char* scheme;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  const char* pathname;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  const char* origin;
  bool special;
};

const Expected program_urls[] = {
    // A workspace page: everything kept, default port absent.
    {"https://tech.quillon.example/session/abc?x=1#f", "https://tech.quillon.example/session/abc?x=1#f", "https",
     "tech.quillon.example", std::nullopt, "/session/abc", "x=1", "f", "https://tech.quillon.example", true},
    // An explicit default port is dropped, so the page still compares equal.
    {"https://tech.quillon.example:443/session/", "https://tech.quillon.example/session/", "https",
     "tech.quillon.example", std::nullopt, "/session/", std::nullopt, std::nullopt, "https://tech.quillon.example",
     true},
    // Another port is kept, in the origin too.
    {"https://tech.quillon.example:8443/session/x", "https://tech.quillon.example:8443/session/x", "https",
     "tech.quillon.example", 8443, "/session/x", std::nullopt, std::nullopt, "https://tech.quillon.example:8443", true},
    // Scheme and host of a special URL are lower-cased; the path keeps its case.
    {"HTTPS://Tech.Quillon.EXAMPLE/Session/ABC", "https://tech.quillon.example/Session/ABC", "https",
     "tech.quillon.example", std::nullopt, "/Session/ABC", std::nullopt, std::nullopt, "https://tech.quillon.example",
     true},
    // The workspace origin at its root gains the "/" path.
    {"https://tech.quillon.example", "https://tech.quillon.example/", "https", "tech.quillon.example", std::nullopt,
     "/", std::nullopt, std::nullopt, "https://tech.quillon.example", true},
    // The sign-in callback: an opaque host whose case is kept, opaque origin.
    {"quillon://auth/callback?code=AbC-123_x", "quillon://auth/callback?code=AbC-123_x", "quillon", "auth",
     std::nullopt, "/callback", "code=AbC-123_x", std::nullopt, "null", false},
    {"quillon://AUTH/Callback?code=x", "quillon://AUTH/Callback?code=x", "quillon", "AUTH", std::nullopt, "/Callback",
     "code=x", std::nullopt, "null", false},
    // The scheme is lower-cased even for a non-special scheme.
    {"QUILLON://auth/callback?code=x", "quillon://auth/callback?code=x", "quillon", "auth", std::nullopt, "/callback",
     "code=x", std::nullopt, "null", false},
    // Without "//" there is no host, and the path is opaque.
    {"quillon:auth/callback?code=x", "quillon:auth/callback?code=x", "quillon", std::nullopt, std::nullopt,
     "auth/callback", "code=x", std::nullopt, "null", false},
    // The reserved update-check address and the download addresses.
    {"https://tech.quillon.example/__native/check-for-updates",
     "https://tech.quillon.example/__native/check-for-updates", "https", "tech.quillon.example", std::nullopt,
     "/__native/check-for-updates", std::nullopt, std::nullopt, "https://tech.quillon.example", true},
    {"https://downloads.quillon.example/native/stable/releases/4.1.50/linux/quillon-native-app_4.1.50_amd64.deb",
     "https://downloads.quillon.example/native/stable/releases/4.1.50/linux/quillon-native-app_4.1.50_amd64.deb",
     "https", "downloads.quillon.example", std::nullopt,
     "/native/stable/releases/4.1.50/linux/quillon-native-app_4.1.50_amd64.deb", std::nullopt, std::nullopt,
     "https://downloads.quillon.example", true},
    // Dot segments (also percent-encoded ones) are resolved, so a download
    // URL cannot climb out of its folder unnoticed.
    {"https://downloads.quillon.example/native/stable/releases/../../%2e%2E/etc",
     "https://downloads.quillon.example/etc", "https", "downloads.quillon.example", std::nullopt, "/etc", std::nullopt,
     std::nullopt, "https://downloads.quillon.example", true},
    // The embedded pages under the shell's private scheme.
    {"quillon-app://app.invalid/index.html", "quillon-app://app.invalid/index.html", "quillon-app", "app.invalid",
     std::nullopt, "/index.html", std::nullopt, std::nullopt, "null", false},
    // Invalid UTF-8 in the input becomes U+FFFD, percent-encoded.
    {"https://tech.quillon.example/\xff", "https://tech.quillon.example/%EF%BF%BD", "https", "tech.quillon.example",
     std::nullopt, "/%EF%BF%BD", std::nullopt, std::nullopt, "https://tech.quillon.example", true},
};

class ProgramUrls : public testing::TestWithParam<Expected> {};

TEST_P(ProgramUrls, parses_and_serialises_as_the_program_expects) {
  const Expected& e = GetParam();
  const auto url = parse(e.input);
  ASSERT_TRUE(url.has_value()) << e.input;
  EXPECT_EQ(url->href(), e.href);
  EXPECT_EQ(url->scheme, e.scheme);
  EXPECT_EQ(url->host, e.host);
  EXPECT_EQ(url->port, e.port);
  EXPECT_EQ(url->pathname(), e.pathname);
  EXPECT_EQ(url->query, e.query);
  EXPECT_EQ(url->fragment, e.fragment);
  EXPECT_EQ(url->origin(), e.origin);
  EXPECT_EQ(url->is_special(), e.special);
  EXPECT_FALSE(url->has_credentials());
  // The serialisation is stable: parsing the href gives the same URL.
  const auto again = parse(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(program, ProgramUrls, testing::ValuesIn(program_urls));

TEST(Url, refuses_what_is_not_a_url_with_the_user_facing_text) {
  for (const char* input : {
           "",                                     // nothing at all
           "session/abc",                          // relative, no base
           "https://",                             // special URL without host
           "https://exa mple.com/",                // space in a domain
           "https://tech.quillon.example:65536/",  // port out of range
           "https://tech.quillon.example:44x3/",   // port not a number
           "https://user@/",                       // credentials without host
           "quillon://a b/callback",               // space in an opaque host
           "https://[::1/",                        // unclosed IPv6 address
           "https://256.256.256.256/",             // IPv4 number too large
           "https://xn--/",                        // invalid Punycode label
       }) {
    const auto url = parse(input);
    ASSERT_FALSE(url.has_value()) << input << " parsed as " << url->href();
    EXPECT_EQ(url.error(), "Invalid URL") << input;
  }
}

TEST(Url, resolves_relative_references_against_a_base) {
  const auto base = parse("https://tech.quillon.example/session/abc/page?q#f");
  ASSERT_TRUE(base.has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"../other", "https://tech.quillon.example/session/other"},
      {"/api/auth/supabase/native-start?scheme=quillon",
       "https://tech.quillon.example/api/auth/supabase/native-start?scheme=quillon"},
      {"?x=1", "https://tech.quillon.example/session/abc/page?x=1"},
      {"#top", "https://tech.quillon.example/session/abc/page?q#top"},
      {"//downloads.quillon.example/x", "https://downloads.quillon.example/x"},
      {"quillon://auth/callback", "quillon://auth/callback"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = parse(input, &*base);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(Url, reads_hosts_in_every_form) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://0x7f.1/", "http://127.0.0.1/"},                      // hexadecimal and fewer parts
      {"http://0177.0.0.01/", "http://127.0.0.1/"},                 // octal
      {"http://2130706433/", "http://127.0.0.1/"},                  // one decimal number
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},               // compression on output
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},        // the longest zero run
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:c000:201]/"},  // embedded IPv4
      {"http://B\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},                             // IDNA
      {"http://fa\xC3\x9F.example/", "http://xn--fa-hia.example/"},  // non-transitional: ß kept
      // ASCII labels beside an international one keep the lenient rules:
      // no hyphen checks, no length limit, "_" allowed, empty labels kept.
      {"http://ab--c.-x_.\xC3\xBC..example/", "http://ab--c.-x_.xn--tda..example/"},
      {"http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.\xC3\xBC/",
       "http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.xn--tda/"},
      {"http://\xC3\xBC\xE3\x80\x82"
       "Example/",
       "http://xn--tda.example/"},  // U+3002 maps to "."
  };
  for (const auto& [input, href] : cases) {
    const auto url = parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(Url, tells_credentials_and_default_ports) {
  const auto url = parse("https://user:pw@tech.quillon.example/session/");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->origin(), "https://tech.quillon.example");
  EXPECT_EQ(quillon::url::default_port("https"), 443);
  EXPECT_EQ(quillon::url::default_port("ws"), 80);
  EXPECT_EQ(quillon::url::default_port("quillon"), std::nullopt);
  EXPECT_EQ(quillon::url::default_port("file"), std::nullopt);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, splits_and_decodes_pairs_as_the_standard_does) {
  const std::pair<const char*, Pairs> cases[] = {
      {"code=a%2Db", {{"code", "a-b"}}},
      {"code=%7E%7e", {{"code", "~~"}}},
      {"code=a%20b", {{"code", "a b"}}},
      {"code=a+b&c+d=e", {{"code", "a b"}, {"c d", "e"}}},
      {"code=%2B", {{"code", "+"}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"&&a&b=&=c&", {{"a", ""}, {"b", ""}, {"", "c"}}},
      {"a=%zz&b=%2", {{"a", "%zz"}, {"b", "%2"}}},
      {"", {}},
      // Invalid UTF-8 after decoding: each maximal invalid part becomes U+FFFD.
      {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%C3%A9", {{"a", "\xC3\xA9"}}},
      {"a=%E2%82", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%E2%82x", {{"a", "\xEF\xBF\xBDx"}}},
      {"a=%ED%A0%80", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
  };
  for (const auto& [input, pairs] : cases) EXPECT_EQ(parse_form_urlencoded(input), pairs) << input;
}

TEST(PercentDecode, decodes_escapes_and_refuses_a_percent_sign_that_starts_none) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"clipboard_read", "clipboard_read"},
      {"clipboard%20write%2Fx", "clipboard write/x"},
      {"%7e%7E%41", "~~A"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%00", std::string(1, '\0')},
      {"", ""},
      {"bad%2", std::nullopt},
      {"bad%", std::nullopt},
      {"bad%zz", std::nullopt},
      {"%g0", std::nullopt},
      {"ok%41%", std::nullopt},
  };
  for (const auto& [input, decoded] : cases) EXPECT_EQ(quillon::url::percent_decode_strict(input), decoded) << input;
}

TEST(FormUrlencoded, serialises_pairs_so_that_parsing_gives_them_back) {
  const Pairs pairs = {{"code", "a b+c&d=e"}, {"", "~!'()*-._"}, {"caf\xC3\xA9", ""}, {"x", "%2D"}};
  const std::string text = quillon::url::serialize_form_urlencoded(pairs);
  EXPECT_EQ(text, "code=a+b%2Bc%26d%3De&=%7E%21%27%28%29*-._&caf%C3%A9=&x=%252D");
  EXPECT_EQ(parse_form_urlencoded(text), pairs);
  EXPECT_EQ(quillon::url::serialize_form_urlencoded({}), "");
}

}  // namespace
