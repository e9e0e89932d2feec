/*
 * Checks version parsing, printing and ordering. Accepted texts must come back unchanged from
 * to_string(), and malformed ones must give no value. Ordering is checked on chains written from
 * lowest to highest, first by precedence and then by build metadata. That tie-break goes beyond
 * Semantic Versioning, which ignores build metadata, and it makes two versions equal only when
 * their texts are.
 */
#include "standards/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::semver {
namespace {

// Records a failure instead of stopping, since gtest's ASSERT macros cannot be used in a function
// that returns a value. The test then goes on with a default Version, so later mismatches may
// merely follow from the first.
Version must_parse(const std::string& text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Version{});
}

TEST(Semver, parses_the_parts_of_a_full_version) {
  const Version v = must_parse("1.22.333-rc.1.x-y+build.007.z");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  // Only the first hyphen opens the pre-release, so "x-y" stays one identifier. Identifiers are
  // kept as text, which is how "007" in the build keeps its zeros.
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "z"}));
  EXPECT_EQ(to_string(v), "1.22.333-rc.1.x-y+build.007.z");
}

TEST(Semver, accepts_valid_versions_and_keeps_their_text) {
  for (const char* text : {"0.0.0", "4.1.49", "4.1.49+2", "4.1.49+build.7", "4.1.50-rc.1", "1.0.0-0", "1.0.0-0a",
                           "1.0.0-x.7.z.92", "1.0.0--", "1.0.0-a-b--c", "1.0.0+-", "1.0.0+001", "1.0.0-alpha+001",
                           "18446744073709551615.0.0", "1.0.0-99999999999999999999999"}) {
    const auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(to_string(*v), text);
  }
  EXPECT_TRUE(must_parse("4.1.50-rc.1").has_pre_release());
  EXPECT_FALSE(must_parse("4.1.49+build.7").has_pre_release());
}

TEST(Semver, refuses_malformed_versions) {
  for (const char* text : {
           "v4.1.50",
           "V1.0.0",
           "0.1",
           "1",
           "",
           "1.2.3.4",
           "01.1.1",
           "1.01.1",
           "1.1.01",
           "00.0.0",
           " 1.0.0",
           "1.0.0 ",
           "1.0 .0",
           "1.0.0\n",
           "1.0.0-",
           "1.0.0+",
           "1.0.0-+b",
           "1.0.0-a..b",
           "1.0.0-.a",
           "1.0.0-a.",
           "1.0.0+a..b",
           "1.0.0+.a",
           "1.0.0+a.",
           "1.0.0-01",
           "1.0.0-rc.01",
           "1.0.0-a_b",
           "1.0.0+a_b",
           "1.0.0-a+b+c",
           "1.0.0-é",
           "1..0",
           ".1.0.0",
           "1.0.",
           "-1.0.0",
           "+1.0.0",
           "1.0.0a",
           "1.0.a",
           "18446744073709551616.0.0",
           "0.99999999999999999999.0",
           "0.0.18446744073709551616",
       }) {
    EXPECT_FALSE(parse(text).has_value()) << '"' << text << '"';
  }
  // The explicit length keeps the trailing NUL in the input; as a plain C string this would be the
  // valid "1.0.0".
  EXPECT_FALSE(parse(std::string_view("1.0.0\0", 6)).has_value());
}

// Every pair is strictly ascending; the chain also checks transitivity
// across neighbours.
TEST(Semver, orders_versions_by_precedence_then_build_metadata) {
  // Digit-only identifiers must compare by value at any length: 99999999999999999999 ranks below
  // 100000000000000000000, though neither fits in 64 bits and plain text order would put them the
  // other way round.
  const std::vector<std::vector<const char*>> chains = {
      // Precedence of Semantic Versioning 2.0.0.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
       "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"0.1.9", "0.1.10", "4.1.49", "4.1.50-rc.1", "4.1.50", "4.2.0", "5.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-10.a", "1.0.0-11", "1.0.0-A", "1.0.0-a", "1.0.0-a-", "1.0.0-aa"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
      // Build metadata breaks ties: none ranks below any.
      {"4.1.49", "4.1.49+2"},
      {"4.1.49", "4.1.49+build.7"},
      // Digit-only build identifiers numerically, below the others; equal
      // values: the shorter text first.
      {"1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2", "1.0.0+10", "1.0.0+A", "1.0.0+a"},
      {"1.0.0+build", "1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.10", "1.0.0+build.x"},
      // A pre-release stays below the release whatever the build says.
      {"1.0.0-rc.1+zzz", "1.0.0+0"},
      {"1.0.0-rc.1", "1.0.0-rc.1+1"},
  };
  for (const auto& chain : chains) {
    // Only neighbours are compared, so a chain of eight versions gives seven pairs.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const Version lower = must_parse(chain[i]);
      const Version higher = must_parse(chain[i + 1]);
      EXPECT_TRUE(lower < higher) << chain[i] << " < " << chain[i + 1];
      EXPECT_TRUE(higher > lower) << chain[i + 1] << " > " << chain[i];
      EXPECT_NE(lower, higher);
    }
  }
}

TEST(Semver, compares_a_version_equal_only_to_the_same_text) {
  for (const char* text : {"4.1.49", "1.0.0-alpha.1", "1.0.0+01", "1.0.0-rc.1+build.5"}) {
    // The text is parsed twice so that two separate objects are compared.
    EXPECT_EQ(compare(must_parse(text), must_parse(text)), std::strong_ordering::equal) << text;
  }
  // Both builds have the value 1, yet their texts differ, so the order must still tell them apart.
  EXPECT_NE(compare(must_parse("1.0.0+1"), must_parse("1.0.0+01")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace quillon::semver
