// The two text encodings of the X11 selection: UTF-8 (UTF8_STRING) and
// ISO Latin-1 (STRING).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::clipboard::x11 {

// Null when the text is not valid UTF-8 or has a character beyond Latin-1.
[[nodiscard]] std::optional<std::string> utf8_to_latin1(std::string_view utf8);
[[nodiscard]] std::string latin1_to_utf8(std::string_view latin1);
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace quillon::clipboard::x11
