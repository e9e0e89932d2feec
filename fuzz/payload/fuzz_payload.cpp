// The clipboard payload decoder, and the bridge's JSON reader before it. The
// input is the JSON text of a "clipboard_write" command's arguments.
// Properties: the bridge's reader accepts exactly what nlohmann's reader
// accepts (up to its depth limit and a trailing NUL byte) and gives the same values with the same
// number types; a refusal of the decoder is one
// message with the command's prefix; an accepted payload is an object with
// exactly "kind" ("text" or "image") and that kind's string member, the
// decoded content is that string, and writing the payload back gives the
// same object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/require.hpp"
#include "desktop_clipboard/payload.hpp"
#include "standards/json.hpp"

using quillon::fuzz::require;

namespace {

// Equal values whose numbers also have equal types (== takes 1 and 1u as
// equal), and the nesting depth of arrays and objects.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ai = a.begin(), bi = b.begin(); ai != a.end(); ++ai, ++bi)
      if (ai.key() != bi.key() || !same(ai.value(), bi.value())) return false;
    return true;
  }
  // NaN cannot occur: neither reader makes one.
  return a == b;
}

std::size_t depth(const nlohmann::json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& item : value) deepest = std::max(deepest, depth(item));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto reference = nlohmann::json::parse(input, nullptr, false);
  const auto read = quillon::json::parse(input);
  if (reference.is_discarded()) {
    require(!read.has_value(), "the bridge refuses what nlohmann refuses", input);
    return 0;
  }
  if (!read) {
    // nlohmann ends its input at a NUL byte between tokens, which the bridge
    // refuses; before it, the two agree.
    if (const auto nul = input.find('\0'); nul != std::string_view::npos) {
      const auto before = quillon::json::parse(input.substr(0, nul));
      require(before.has_value() && same(*before, reference), "the bridge reads what nlohmann reads before a NUL",
              input);
      return 0;
    }
    require(depth(reference) > quillon::json::max_depth, "the bridge reads what nlohmann reads", input);
    return 0;
  }
  require(same(*read, reference), "the bridge reads the same value as nlohmann", input);
  const nlohmann::json& args = *read;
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
