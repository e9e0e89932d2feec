// Strict JSON text (RFC 8259) read into nlohmann::json, and nlohmann::json
// values written as JSON text.
//
// It accepts the texts that nlohmann::json::parse accepts (a leading UTF-8
// byte order mark included) with one exception: nlohmann ends its input at
// a NUL byte between tokens and ignores the rest, this reader refuses a NUL
// byte anywhere outside a string's escapes. It gives the same values, number
// types too: an integer that fits is unsigned when it has no sign and signed when
// it has one, anything else is a double, and a number too large for a double
// is refused. A repeated key keeps its last value.
//
// It exists for speed: the command bridge reads bodies of many megabytes,
// almost all of it one long string, and this reader copies such a string in
// one piece where nlohmann's reader handles every character on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::json {

// Arrays and objects nested deeper than this are refused, so that a hostile
// text cannot exhaust the stack.
inline constexpr std::size_t max_depth = 512;

// The value of `text`, or nothing when it is not one JSON document.
[[nodiscard]] std::optional<nlohmann::json> parse(std::string_view text);

// The compact text of `value`, byte for byte as nlohmann's
// dump(-1, ' ', false, error_handler_t::replace) writes it (invalid UTF-8
// becomes U+FFFD), and as fast as a copy for strings that need no escape:
// the command bridge answers with strings of many megabytes of Base64.
[[nodiscard]] std::string dump(const nlohmann::json& value);
// The same, appended to `out`.
void append(std::string& out, const nlohmann::json& value);

}  // namespace quillon::json
