// The clipboard content as the page sends and receives it:
// {"kind":"text","text":…} or {"kind":"image","png":…} with the PNG file in
// standard Base64. The Base64 text is converted to or from bytes only inside
// the clipboard job. A page may instead write {"kind":"image"} with the PNG
// file's bytes as the request's attachment, which are taken as they come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
  // Written only: a page's attachment, the PNG file itself.
  struct ImageFile {
    std::vector<std::uint8_t> png;
  };
  std::variant<Text, Image, ImageFile> value;
};

// Writes "kind" first and the alternative's key second, nothing else. The
// payload is taken over, so that a long text or image moves into the JSON
// value rather than being copied.
[[nodiscard]] nlohmann::json to_json(Payload payload);

// Decodes the command arguments of "clipboard_write" strictly. The failure
// is the whole message the page sees:
// "invalid args `payload` for command `clipboard_write`: <reason>".
// The arguments are taken by value so that a caller done with them can move
// a long text in rather than copy it. With an attachment the arguments must
// be exactly {"payload":{"kind":"image"}}, and the attachment is the image.
[[nodiscard]] Result<Payload> decode_write_args(nlohmann::json args,
                                                std::optional<std::vector<std::uint8_t>> attachment = std::nullopt);

}  // namespace quillon::clipboard
