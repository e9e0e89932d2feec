// The clipboard content as the page sends and receives it:
// {"kind":"text","text":…} or {"kind":"image","png":…} with the PNG file in
// standard Base64. The Base64 text is converted to or from bytes only inside
// the clipboard job.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "standards/result.hpp"

namespace quillon::clipboard {

struct Payload {
  struct Text {
    std::string text;
  };
  struct Image {
    std::string png;  // Base64.
  };
  std::variant<Text, Image> value;
};

// Writes "kind" first and the alternative's key second, nothing else. The
// payload is taken over, so that a long text or image moves into the JSON
// value rather than being copied.
[[nodiscard]] nlohmann::json to_json(Payload payload);

// Decodes the command arguments of "clipboard_write" strictly. The failure
// is the whole message the page sees:
// "invalid args `payload` for command `clipboard_write`: <reason>".
// The arguments are taken by value so that a caller done with them can move
// a long text in rather than copy it.
[[nodiscard]] Result<Payload> decode_write_args(nlohmann::json args);

}  // namespace quillon::clipboard
