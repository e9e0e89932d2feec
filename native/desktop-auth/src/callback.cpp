/*
 * Sorts parsed URLs into sign-in callbacks, start pages and everything else, and turns an outcome
 * into JSON. A callback's scheme, host and path are checked first, and a mismatch there yields
 * nothing; past that point a bad or absent code yields an error result. No state is kept between
 * calls.
 */
#include "auth/callback.hpp"

#include "quillon/build_settings.hpp"

namespace quillon::auth {

nlohmann::json PendingAuth::as_json() const {
  nlohmann::json object = nlohmann::json::object();
  object[kind == Kind::code ? "code" : "error"] = value;
  return object;
}

// dump() throws on a value that is not valid UTF-8; codes accepted by is_authorization_code are
// plain ASCII.
std::string PendingAuth::to_json() const { return as_json().dump(); }

bool is_authorization_code(std::string_view text) {
  constexpr std::size_t max_code_length = 512;
  if (text.empty() || text.size() > max_code_length) return false;
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (!unreserved) return false;
  }
  return true;
}

std::optional<PendingAuth> parse_callback(const url::Url& url, std::string_view scheme) {
  if (url.scheme != scheme) return std::nullopt;
  // The host of a non-special URL is opaque and keeps its letter case, so
  // "AUTH" is a different host.
  if (!url.host || *url.host != "auth") return std::nullopt;
  if (url.opaque_path || url.pathname() != "/callback") return std::nullopt;

  // Only the first "code" pair counts; a later one cannot rescue a bad first.
  for (const auto& [name, value] : url::parse_form_urlencoded(url.query.value_or(""))) {
    if (name != "code") continue;
    if (is_authorization_code(value)) return PendingAuth::with_code(value);
    break;
  }
  // Reached when no pair is named "code" or the first is refused: "?code=a%20b&code=abc" ends here
  // because of the decoded space.
  return PendingAuth::with_error(std::string(auth_callback_failed));
}

bool is_start_url(const url::Url& url, std::string_view scheme) {
  if (url.scheme != "https") return false;
  if (url.opaque_path || url.pathname() != "/api/auth/supabase/native-start") return false;
  if (!url.host || (*url.host != build::workspace_host && *url.host != build::product_domain)) return false;
  // Here a later pair can still match: "?scheme=a&scheme=b" passes for scheme "b".
  for (const auto& [name, value] : url::parse_form_urlencoded(url.query.value_or(""))) {
    if (name == "scheme" && value == scheme) return true;
  }
  return false;
}

}  // namespace quillon::auth
