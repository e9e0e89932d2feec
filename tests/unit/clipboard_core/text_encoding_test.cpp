// UTF-8 and Latin-1, the two text encodings of the X11 selection.
#include <gtest/gtest.h>

#include "x11/text_encoding.hpp"

namespace quillon::clipboard::x11 {
namespace {

TEST(TextEncoding, converts_latin1_text_both_ways_and_refuses_what_latin1_cannot_carry) {
  EXPECT_EQ(utf8_to_latin1("caf\xC3\xA9 \xC3\xBF"), std::optional<std::string>("caf\xE9 \xFF"));
  EXPECT_EQ(latin1_to_utf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(utf8_to_latin1(""), std::optional<std::string>(""));
  EXPECT_EQ(utf8_to_latin1("\xE2\x9C\x93"), std::nullopt);  // U+2713 is beyond Latin-1.
  EXPECT_EQ(utf8_to_latin1("\xC3"), std::nullopt);          // Truncated sequence.
}

TEST(TextEncoding, accepts_only_well_formed_utf8) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"plain\r\n", true},
      {"\xF0\x9F\x99\x82", true},   // U+1F642.
      {"\xC0\xAF", false},          // Overlong "/".
      {"\xED\xA0\x80", false},      // A surrogate.
      {"\xF4\x90\x80\x80", false},  // Above U+10FFFF.
      {"\x80", false},              // A lone continuation byte.
      {"\xE2\x9C", false},          // Truncated.
  };
  for (auto [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace quillon::clipboard::x11
