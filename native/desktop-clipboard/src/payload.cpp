/*
 * Converts clipboard content between the page's JSON and Payload. Decoding works from the outer
 * object inwards and stops at the first mismatch, whose reason goes through invalid_args to get
 * the common prefix. Base64 text from the page is only checked to be a string here; its length and
 * encoding are left to the clipboard job.
 */
#include "desktop_clipboard/payload.hpp"

#include <string_view>

#include "standards/base64.hpp"

namespace quillon::clipboard {
namespace {

std::unexpected<std::string> invalid_args(std::string_view reason) {
  return fail("invalid args `payload` for command `clipboard_write`: " + std::string(reason));
}

// How a JSON value is named in a type mismatch: its kind and, for scalars,
// the value itself.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // dump() adds the quotes and escapes itself, so a string needs no backticks.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// A payload of 5, for example, gives "invalid type: integer `5`, expected internally tagged enum
// Payload" after the prefix.
std::unexpected<std::string> invalid_type(const nlohmann::json& value, std::string_view expected) {
  return invalid_args("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

}  // namespace

nlohmann::json to_json(Payload payload) {
  // The object's keys are kept sorted, and "kind" sorts before "png" and
  // "text", so it comes first on the wire, and in the page, whose JSON
  // reader keeps the order it reads.
  nlohmann::json out = nlohmann::json::object();
  if (auto* text = std::get_if<Payload::Text>(&payload.value)) {
    out["kind"] = "text";
    out["text"] = std::move(text->text);
  } else if (auto* image = std::get_if<Payload::Image>(&payload.value)) {
    out["kind"] = "image";
    out["png"] = std::move(image->png);
  } else {
    // Raw file bytes are encoded here, so both image alternatives look the same in JSON.
    out["kind"] = "image";
    out["png"] = base64::encode(std::get<Payload::ImageFile>(payload.value).png);
  }
  return out;
}

Result<Payload> decode_write_args(nlohmann::json args, std::optional<std::vector<std::uint8_t>> attachment) {
  if (attachment) {
    static const nlohmann::json image_only = {{"payload", {{"kind", "image"}}}};
    // Whole values are compared, so an extra key at either level, or a "png" beside the
    // attachment, is refused.
    if (args != image_only) return invalid_args(R"(an attachment comes only with the payload {"kind":"image"})");
    return Payload{Payload::ImageFile{std::move(*attachment)}};
  }
  if (!args.is_object() || !args.contains("payload"))
    return invalid_args("command clipboard_write missing required key payload");
  nlohmann::json& payload = args.at("payload");
  if (!payload.is_object()) return invalid_type(payload, "internally tagged enum Payload");

  const auto kind = payload.find("kind");
  if (kind == payload.end()) return invalid_args("missing field `kind`");
  if (!kind->is_string()) return invalid_type(*kind, "variant identifier");
  // A reference into the payload, still read after the content is moved out below; that move
  // touches only "text" or "png", so the kind stays intact.
  const std::string& name = kind->get_ref<const std::string&>();
  if (name != "text" && name != "image")
    return invalid_args("unknown variant `" + name + "`, expected `text` or `image`");

  const std::string field = name == "text" ? "text" : "png";
  // Runs before the content is looked up, so {"kind":"text","png":""} is reported as unknown field
  // `png`, not as missing `text`.
  for (const auto& [key, value] : payload.items()) {
    if (key != "kind" && key != field) return invalid_args("unknown field `" + key + "`, expected `" + field + "`");
  }
  const auto content = payload.find(field);
  if (content == payload.end()) return invalid_args("missing field `" + field + "`");
  if (!content->is_string()) return invalid_type(*content, "a string");
  std::string value = std::move(content->get_ref<std::string&>());
  if (name == "text") return Payload{Payload::Text{std::move(value)}};
  return Payload{Payload::Image{std::move(value)}};
}

}  // namespace quillon::clipboard
