// The clipboard payload: exact JSON out, strict decoding in.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "desktop_clipboard/payload.hpp"

namespace quillon::clipboard {
namespace {

// Comparing the dumped text instead of JSON values makes the key order and the absence of spaces
// part of the check.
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
  // The keys come in the opposite order here, and an empty text counts as present, not as a
  // missing field.
  const auto empty = decode_write_args(nlohmann::json::parse(R"({"payload":{"text":"","kind":"text"}})"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::get<Payload::Text>(empty->value).text, "");
  const auto image = decode_write_args(nlohmann::json::parse(R"({"payload":{"kind":"image","png":"QUJD"}})"));
  ASSERT_TRUE(image) << image.error();
  // Decoding the arguments leaves the Base64 as text: "QUJD" comes back as it is, not as the bytes
  // "ABC".
  EXPECT_EQ(std::get<Payload::Image>(image->value).png, "QUJD");
}

// With an attachment, anything other than the bare image payload gets one and the same reason,
// even where the arguments alone would fail with another, such as a missing payload or a missing
// kind.
TEST(Payload, takes_an_attachment_only_as_the_file_of_a_bare_image_payload) {
  const std::string prefix = "invalid args `payload` for command `clipboard_write`: ";
  const std::string attachment_reason = R"(an attachment comes only with the payload {"kind":"image"})";
  const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G'};
  struct Case {
    const char* args;
    // No value and an empty vector differ: an empty vector is still an attachment and decodes to a
    // file of no bytes, while no value leaves the payload needing its own "png" field.
    std::optional<std::vector<std::uint8_t>> attachment;
    std::string refusal;  // empty: decoded
  };
  // The same bare payload opens the first three cases, so only the attachment decides between
  // success and the missing field. An extra key is refused both inside the payload and beside it.
  const Case cases[] = {
      {R"({"payload":{"kind":"image"}})", bytes, ""},
      {R"({"payload":{"kind":"image"}})", std::vector<std::uint8_t>{}, ""},
      // Without an attachment nothing changes.
      {R"({"payload":{"kind":"image"}})", std::nullopt, "missing field `png`"},
      {R"({"payload":{"kind":"image","png":"QUJD"}})", bytes, attachment_reason},
      {R"({"payload":{"kind":"image","extra":1}})", bytes, attachment_reason},
      {R"({"payload":{"kind":"text"}})", bytes, attachment_reason},
      {R"({"payload":{"kind":"text","text":"x"}})", bytes, attachment_reason},
      {R"({"payload":{"kind":"image"},"other":1})", bytes, attachment_reason},
      {R"({"payload":{}})", bytes, attachment_reason},
      {R"({})", bytes, attachment_reason},
      {R"(null)", bytes, attachment_reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto decoded = decode_write_args(nlohmann::json::parse(c.args), c.attachment);
    if (c.refusal.empty()) {
      ASSERT_TRUE(decoded) << decoded.error();
      // The dereference is valid because both cases with an empty refusal carry an attachment.
      // Reading the ImageFile alternative also checks the kind, since std::get throws when the
      // variant holds another one.
      EXPECT_EQ(std::get<Payload::ImageFile>(decoded->value).png, *c.attachment);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), prefix + c.refusal);
    }
  }
}

// The expected texts are compared whole, so a change of wording, quoting or prefix in the decoder
// fails here.
TEST(Payload, refuses_malformed_arguments_with_the_exact_reason) {
  const std::string prefix = "invalid args `payload` for command `clipboard_write`: ";
  // Some cases have two faults and so fix which one is reported. A text payload with only "png"
  // lacks "text" and has an unknown field, and the unknown field wins. Kind names are
  // case-sensitive, so "Text" is an unknown variant. A wrong integer or string is quoted in the
  // reason, while null and a sequence are only named.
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
    // The trace adds the arguments to a failure message, which would otherwise not tell which case
    // of the table failed.
    SCOPED_TRACE(args);
    const auto decoded = decode_write_args(nlohmann::json::parse(args));
    // A case that decodes by mistake ends the whole test here, because error() may be read only
    // from a failed result.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), prefix + reason);
  }
}

}  // namespace
}  // namespace quillon::clipboard
