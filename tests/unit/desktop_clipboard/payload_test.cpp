// The clipboard payload: exact JSON out, strict decoding in.
#include <gtest/gtest.h>

#include "desktop_clipboard/payload.hpp"

namespace quillon::clipboard {
namespace {

TEST(Payload, writes_kind_first_and_the_alternative_key_second) {
  EXPECT_EQ(to_json(Payload{Payload::Text{"a\r\n\"b\""}}).dump(), R"({"kind":"text","text":"a\r\n\"b\""})");
  EXPECT_EQ(to_json(Payload{Payload::Text{""}}).dump(), R"({"kind":"text","text":""})");
  EXPECT_EQ(to_json(Payload{Payload::Image{"iVBORw0KGgo="}}).dump(), R"({"kind":"image","png":"iVBORw0KGgo="})");
  // A result that looks like script stays data.
  EXPECT_EQ(to_json(Payload{Payload::Text{"</script><script>alert(1)</script>"}}).dump(),
            R"({"kind":"text","text":"</script><script>alert(1)</script>"})");
}

TEST(Payload, decodes_both_alternatives_unchanged) {
  const auto text = decode_write_args(nlohmann::json::parse(R"({"payload":{"kind":"text","text":"x\r\ny"}})"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(std::get<Payload::Text>(text->value).text, "x\r\ny");
  const auto empty = decode_write_args(nlohmann::json::parse(R"({"payload":{"text":"","kind":"text"}})"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::get<Payload::Text>(empty->value).text, "");
  const auto image = decode_write_args(nlohmann::json::parse(R"({"payload":{"kind":"image","png":"QUJD"}})"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(std::get<Payload::Image>(image->value).png, "QUJD");
}

TEST(Payload, refuses_malformed_arguments_with_the_exact_reason) {
  const std::string prefix = "invalid args `payload` for command `clipboard_write`: ";
  const std::pair<const char*, std::string> cases[] = {
      {R"({})", "command clipboard_write missing required key payload"},
      {R"({"other":1})", "command clipboard_write missing required key payload"},
      {R"(null)", "command clipboard_write missing required key payload"},
      {R"({"payload":{}})", "missing field `kind`"},
      {R"({"payload":{"text":"x"}})", "missing field `kind`"},
      {R"({"payload":{"kind":"html","text":"x"}})", "unknown variant `html`, expected `text` or `image`"},
      {R"({"payload":{"kind":"Text","text":"x"}})", "unknown variant `Text`, expected `text` or `image`"},
      {R"({"payload":{"kind":"text"}})", "missing field `text`"},
      {R"({"payload":{"kind":"image"}})", "missing field `png`"},
      {R"({"payload":{"kind":"text","png":"x"}})", "unknown field `png`, expected `text`"},
      {R"({"payload":{"kind":"image","png":"x","text":"y"}})", "unknown field `text`, expected `png`"},
      {R"({"payload":{"kind":"text","text":"x","extra":true}})", "unknown field `extra`, expected `text`"},
      {R"({"payload":{"kind":"text","text":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"payload":{"kind":"image","png":null}})", "invalid type: null, expected a string"},
      {R"({"payload":{"kind":"text","text":["a"]}})", "invalid type: sequence, expected a string"},
      {R"({"payload":{"kind":1,"text":"x"}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"payload":"text"})", "invalid type: string \"text\", expected internally tagged enum Payload"},
      {R"({"payload":[1]})", "invalid type: sequence, expected internally tagged enum Payload"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    const auto decoded = decode_write_args(nlohmann::json::parse(args));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), prefix + reason);
  }
}

}  // namespace
}  // namespace quillon::clipboard
