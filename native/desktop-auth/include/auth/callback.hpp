// The grammar of sign-in URLs: callbacks of the program's own scheme and the
// start pages that must open in the system browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "standards/url.hpp"

namespace quillon::auth {

// The outcome of a sign-in, as the workspace page receives it: an object with
// exactly one member, "code" or "error".
struct PendingAuth {
  enum class Kind { code, error };
  Kind kind;
  std::string value;  // the authorization code, or the error text

  [[nodiscard]] static PendingAuth with_code(std::string code) { return {Kind::code, std::move(code)}; }
  [[nodiscard]] static PendingAuth with_error(std::string error) { return {Kind::error, std::move(error)}; }
  // The object, e.g. {"code":"abc"} or {"error":"auth-callback-failed"}.
  [[nodiscard]] nlohmann::json as_json() const;
  // The object as compact JSON.
  [[nodiscard]] std::string to_json() const;
  friend bool operator==(const PendingAuth&, const PendingAuth&) = default;
};

inline constexpr std::string_view auth_callback_failed = "auth-callback-failed";
inline constexpr std::string_view browser_open_failed = "browser-open-failed";

// 1 to 512 bytes, each an ASCII letter, digit or one of "-._~".
[[nodiscard]] bool is_authorization_code(std::string_view text);

// Nothing when the URL is not a sign-in callback of `scheme` at all; a
// result carrying the code, or the "auth-callback-failed" error, when it is.
[[nodiscard]] std::optional<PendingAuth> parse_callback(const url::Url& url, std::string_view scheme);

// Whether the URL is the sign-in start page on the workspace host or the
// product domain, asking for callbacks of `scheme`.
[[nodiscard]] bool is_start_url(const url::Url& url, std::string_view scheme);

}  // namespace quillon::auth
