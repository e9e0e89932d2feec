// The URL pattern subset: which patterns it reads, and how it matches.
#include <gtest/gtest.h>

#include <string>

#include "shell_config/url_pattern.hpp"

namespace {

using quillon::config::UrlPattern;

// A "*" is refused in the scheme, in the host, in the middle of a path and when doubled. Refusing
// such patterns at parse time keeps them from being read as literal text that would match
// something else.
TEST(UrlPattern, refuses_pattern_syntax_it_does_not_implement) {
  for (std::string_view pattern :
       {"https://a.example/:id", "https://a.example/(x|y)", "https://a.example/{x}?", "https://a.example/x+",
        "https://a.example/x*y", "https://*.a.example/x", "*://a.example/x", "https://a.example/x?q=1",
        "https://a.example/x#f", "https://u:p@a.example/x", "https://a.example/**", "mailto:x*", "/relative/*",
        "not a pattern", ""}) {
    const auto parsed = UrlPattern::parse(pattern);
    ASSERT_FALSE(parsed) << pattern;
    // The error quotes the pattern unchanged, so the empty pattern shows as ''.
    EXPECT_EQ(parsed.error(), "unsupported URL pattern '" + std::string(pattern) + "'");
  }
}

TEST(UrlPattern, matches_a_path_exactly_without_a_wildcard) {
  const auto pattern = UrlPattern::parse("https://a.example/exact");
  ASSERT_TRUE(pattern);
  struct Case {
    std::string_view url;
    bool matches;
  };
  // Query and fragment take no part in the match, but the path must be equal to its end: one extra
  // "/" or two extra letters are enough to miss.
  for (const auto& c : {Case{"https://a.example/exact", true}, Case{"https://a.example/exact?q#f", true},
                        Case{"https://a.example/exact/", false}, Case{"https://a.example/exactly", false},
                        Case{"https://a.example/", false}})
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.url;
}

TEST(UrlPattern, normalises_the_pattern_as_the_url_parser_does) {
  // Upper-case host and an explicit default port mean the same origin.
  const auto pattern = UrlPattern::parse("HTTPS://A.Example:443/p/*");
  ASSERT_TRUE(pattern);
  // The "*" may stand for nothing, so "/p/" itself matches, and it also runs across further
  // slashes as in "/p/q/r".
  EXPECT_TRUE(pattern->matches("https://a.example/p/"));
  EXPECT_TRUE(pattern->matches("https://a.example/p/q/r"));
  EXPECT_FALSE(pattern->matches("https://a.example:8443/p/q"));
  // A pattern with an explicit other port wants exactly that port.
  const auto other_port = UrlPattern::parse("https://a.example:8443/p/*");
  ASSERT_TRUE(other_port);
  EXPECT_TRUE(other_port->matches("https://a.example:8443/p/q"));
  EXPECT_FALSE(other_port->matches("https://a.example/p/q"));
}

}  // namespace
