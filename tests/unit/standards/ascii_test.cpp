#include <gtest/gtest.h>

#include "standards/ascii.hpp"

namespace quillon::ascii {
namespace {

TEST(Ascii, folds_the_case_of_ascii_letters_only) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Quillon.Example", "quillon.EXAMPLE", true},
      {"%2E%2e", "%2e%2E", true},
      {"ABCDEF0123", "abcdef0123", true},
      {"a", "ab", false},
      {"@[`{", "`{@[", false},          // Neighbours of the letters are not letters.
      {"\xC3\x89", "\xC3\xA9", false},  // Nor is anything beyond ASCII.
      {"k", "\xE2\x84\xAA", false},     // The Kelvin sign is no K.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equals_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(to_lower("Tech.QUILLON.example/AZ@[\xC3\x89"), "tech.quillon.example/az@[\xC3\x89");
}

}  // namespace
}  // namespace quillon::ascii
