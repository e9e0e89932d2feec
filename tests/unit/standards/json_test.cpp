/*
 * Holds the JSON reader and writer to nlohmann's own results. For reading, a helper feeds one text
 * to both parsers and demands the same verdict, the same dump and the same value types. NUL bytes,
 * where the two readers are expected to disagree, a string of over 22 million characters, and
 * nesting at and just past max_depth have tests of their own. For writing, dump() and append()
 * must give the exact bytes of the reference, even for strings with invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standards/json.hpp"

namespace quillon::json {
namespace {

// nlohmann's own reader is the reference: the fast reader must accept the
// same texts and give the same values with the same number types.
void expect_same_as_reference(const std::string& text) {
  // Without exceptions a refused text comes back as a discarded value, so refusal can be compared
  // like any other result.
  const auto reference = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto ours = parse(text);
  // A mismatch leaves only this helper; the caller's loop still goes on to the next text.
  ASSERT_EQ(ours.has_value(), !reference.is_discarded()) << "text: " << text;
  if (!ours) return;
  EXPECT_EQ(ours->dump(), reference.dump()) << "text: " << text;
  // dump() writes 1 for both signed and unsigned 1; the types must agree too.
  std::vector<nlohmann::json::value_t> ours_types, reference_types;
  // A lambda cannot name itself, so it is handed to itself as self to recurse. Types are listed
  // parent first; iterating an object yields its values only, so the keys are covered by the dump
  // comparison.
  auto collect = [](const nlohmann::json& value, std::vector<nlohmann::json::value_t>& out, auto& self) -> void {
    out.push_back(value.type());
    if (value.is_structured())
      for (const auto& item : value) self(item, out, self);
  };
  collect(*ours, ours_types, collect);
  collect(reference, reference_types, collect);
  EXPECT_EQ(ours_types, reference_types) << "text: " << text;
}

// Several numbers sit on the edge of a type: 18446744073709551615 is the largest unsigned 64-bit
// value, and the reference reads one more than that as a double. A reader that wrapped around
// would show here.
TEST(JsonText, reads_what_the_reference_reads_and_refuses_what_it_refuses) {
  const std::vector<std::string> texts = {
      // documents and white space
      "{}",
      "[]",
      " \t\r\n{ } ",
      "null",
      "true",
      "false",
      "\"\"",
      R"({"payload":{"kind":"text","text":"hi"}})",
      R"([1, [2, [3, {"a": [null]}]]])",
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "{\"a\":1,}",
      "[,1]",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{a:1}",
      "{'a':1}",
      "[1 2]",
      "{\"a\":1 \"b\":2}",
      "1 2",
      "[] []",
      "nul",
      "truex",
      "True",
      "\v1",
      "\f1",
      "\xC2\xA0"
      "1",
      // a byte order mark only at the very start
      "\xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      " \xEF\xBB\xBF{}",
      "\xEF\xBB\xBF",
      // numbers and their types
      "0",
      "-0",
      "1",
      "-1",
      "01",
      "-01",
      "00",
      "1.",
      ".5",
      "1.5",
      "-1.5e3",
      "1E2",
      "1e+2",
      "1e-2",
      "1e",
      "1e+",
      "+1",
      "- 1",
      "18446744073709551615",
      "18446744073709551616",
      "9223372036854775807",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e308",
      "1e309",
      "-1e309",
      "1e-400",
      "0.1",
      "123456789012345678901234567890",
      "[0x10]",
      "[Infinity]",
      "[NaN]",
      "[-]",
      "[1.e3]",
      "[0e]",
      "[2.5E-3]",
      // repeated keys keep the last value
      R"({"a":1,"a":2})",
      R"({"a":{"x":1},"a":[2]})",
      // strings: escapes, surrogates and control characters
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0041\u00e9\u20AC")",
      R"("\u0000")",
      R"("\uD83D\uDE00")",
      R"("\ud83d\ude00")",
      R"("\uD83D")",
      R"("\uD83Dx")",
      R"("\uD83D\u0041")",
      R"("\uDE00")",
      R"("\uDE00\uD83D")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\x41")",
      R"("\a")",
      R"("\)",
      "\"a\tb\"",
      "\"a\nb\"",
      std::string("\"a\0b\"", 5),
      "\"\x7F\"",
      "\"unterminated",
      // UTF-8: well formed, overlong, surrogate, too large, cut short, lone continuation
      "\"\xC3\xA9\"",
      "\"\xE2\x82\xAC\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xF4\x8F\xBF\xBF\"",
      "\"\xC0\xAF\"",
      "\"\xC1\xBF\"",
      "\"\xE0\x80\xAF\"",
      "\"\xE0\x9F\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xED\x9F\xBF\"",
      "\"\xF0\x80\x80\xAF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xFF\"",
      "\"\xC3\"",
      "\"\xE2\x82\"",
      "\"\x80\"",
      "\"ab\xC3\"",
      // long runs cross the eight-byte steps at every offset
      "\"abcdefgh\"",
      "\"abcdefg\\n\"",
      "\"abcdefghi\xC3\xA9jklmnop\"",
      "\"abcdefghijklmno\x01\"",
      "\"abcdefghijklmnop\\\"q\"",
      "\"abcdefghijklmnopq",
      "\"abcdefgh\"rest\"",
  };
  for (const auto& text : texts) expect_same_as_reference(text);
}

TEST(JsonText, refuses_a_nul_byte_where_the_reference_stops_reading) {
  // The lengths are given because a plain literal would end at its first NUL: "0\0garbage" has to
  // arrive as all 9 bytes.
  for (const std::string& text : {std::string("{}\0", 3), std::string("0\0garbage", 9), std::string("[1]\n\0]", 6)}) {
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << "reference, text: " << text;
    EXPECT_FALSE(parse(text).has_value()) << "text: " << text;
  }
}

TEST(JsonText, copies_a_long_string_whole) {
  std::string base64(22'369'624, 'A');
  // Every seventh character gets a letter that depends on its index, such as 'h' at 7 and 'c' at
  // 28, so a block copied to the wrong place is likely to show.
  for (std::size_t i = 0; i < base64.size(); i += 7) base64[i] = static_cast<char>('a' + i % 26);
  const std::string text = R"({"payload":{"kind":"image","png":")" + base64 + "\"}}";
  const auto value = parse(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["payload"]["png"].get_ref<const std::string&>(), base64);
  // The text ends in a quote and two braces; cutting three characters leaves the long string
  // unterminated.
  EXPECT_FALSE(parse(text.substr(0, text.size() - 3)).has_value());
}

TEST(JsonText, refuses_nesting_past_its_depth_limit) {
  struct Case {
    std::size_t depth;
    bool accepted;
  };
  // The limit is inclusive: max_depth levels pass and one more fails. The last case goes far past
  // it and must still come back as an ordinary refusal.
  for (const Case c : {Case{max_depth, true}, Case{max_depth + 1, false}, Case{100'000, false}}) {
    const std::string arrays = std::string(c.depth, '[') + std::string(c.depth, ']');
    EXPECT_EQ(parse(arrays).has_value(), c.accepted) << c.depth << " arrays";
    std::string objects;
    // Depth 2 builds {"a":{"a":0}}. The innermost 0 does not count as a level, or the max_depth
    // case would be refused.
    for (std::size_t i = 0; i < c.depth; ++i) objects += "{\"a\":";
    objects += "0" + std::string(c.depth, '}');
    EXPECT_EQ(parse(objects).has_value(), c.accepted) << c.depth << " objects";
  }
}

TEST(JsonWriter, writes_every_value_byte_for_byte_as_the_reference_does) {
  using Json = nlohmann::json;
  // One slash inside a long plain run: JSON allows it to be escaped, but the reference writes it
  // bare.
  std::string long_plain(100'000, 'Q');
  long_plain[500] = '/';
  const Json values[] = {
      nullptr,
      true,
      Json(-7),
      Json(18446744073709551615ull),
      Json(0.1),
      Json(1e300),
      "",
      "plain text ~ with DEL \x7f",
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t\x01\x1f",
      "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x99\x82 \xE2\x80\xA8",
      "invalid \xFF UTF-8 \xC3",
      long_plain,
      Json::array(),
      Json::object(),
      Json::parse(R"({"ok":true,"value":{"kind":"image","png":"iVBO+/=="},"list":[1,-2,3.5,"a\n",null,[],{}]})"),
      Json::object({{"z", 1}, {"a", Json::array({"x", Json::object({{"k\"ey", "v"}})})}, {"\xC3\xA9", false}}),
  };
  for (const Json& value : values) {
    // Compact output with non-ASCII kept as it is. The replace handler is needed because the
    // default one throws on invalid UTF-8, as in the "invalid" value above.
    const std::string reference = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(dump(value), reference) << reference.substr(0, 80);
    // append() must add after the existing content, not overwrite it.
    std::string appended = "prefix";
    append(appended, value);
    EXPECT_EQ(appended, "prefix" + reference);
  }
}

}  // namespace
}  // namespace quillon::json
