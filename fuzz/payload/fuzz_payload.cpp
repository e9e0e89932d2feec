// The clipboard payload decoder. The input is the JSON text of a
// "clipboard_write" command's arguments. Properties: a refusal is one
// message with the command's prefix; an accepted payload is an object with
// exactly "kind" ("text" or "image") and that kind's string member, the
// decoded content is that string, and writing the payload back gives the
// same object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/require.hpp"
#include "desktop_clipboard/payload.hpp"

using quillon::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto args = nlohmann::json::parse(input, nullptr, false);
  if (args.is_discarded()) return 0;
  const auto decoded = quillon::clipboard::decode_write_args(args);
  if (!decoded) {
    require(decoded.error().starts_with("invalid args `payload` for command `clipboard_write`: "),
            "a refusal carries the command's prefix", input);
    return 0;
  }
  const nlohmann::json& payload = args.at("payload");
  require(payload.is_object() && payload.size() == 2, "an accepted payload has two members", input);
  const std::string kind = payload.at("kind").get<std::string>();
  const char* field = kind == "text" ? "text" : "png";
  require(kind == "text" || kind == "image", "the kind is text or image", input);
  require(payload.contains(field) && payload.at(field).is_string(), "the kind's member is a string", input);
  const std::string& content = payload.at(field).get_ref<const std::string&>();
  if (kind == "text") {
    const auto* text = std::get_if<quillon::clipboard::Payload::Text>(&decoded->value);
    require(text != nullptr && text->text == content, "text decodes to its string", input);
  } else {
    const auto* image = std::get_if<quillon::clipboard::Payload::Image>(&decoded->value);
    require(image != nullptr && image->png == content, "an image decodes to its Base64 text", input);
  }
  require(quillon::clipboard::to_json(*decoded) == payload, "writing the payload back gives the same object", input);
  return 0;
}
