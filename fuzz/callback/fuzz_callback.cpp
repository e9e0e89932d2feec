// Sign-in callback and start-page recognition. The input is a URL text,
// read alone. Properties:
//  - a callback result is one JSON object with exactly one member, "code"
//    or "error"; "code" only when the URL is quillon://auth/callback and its
//    first "code" query pair holds 1 to 512 unreserved ASCII characters,
//    which is the code given; otherwise the error is "auth-callback-failed";
//  - a URL taken for a start page is https on the workspace host or the
//    product domain, with exactly the start path and "scheme=quillon".
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/callback.hpp"
#include "common/require.hpp"
#include "quillon/build_settings.hpp"
#include "standards/url.hpp"

using quillon::fuzz::require;

namespace {

constexpr std::string_view scheme = "quillon";

bool unreserved_code(std::string_view text) {
  if (text.empty() || text.size() > 512) return false;
  for (const unsigned char c : text) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') || c >= 0x80) return false;
  }
  return true;
}

std::optional<std::string> first_code(const quillon::url::Url& url) {
  for (const auto& [name, value] : quillon::url::parse_form_urlencoded(url.query.value_or(""))) {
    if (name == "code") return value;
  }
  return std::nullopt;
}

void check_callback(const quillon::url::Url& url, std::string_view input) {
  const auto result = quillon::auth::parse_callback(url, scheme);
  if (!result) return;
  require(url.scheme == scheme && url.host == "auth" && !url.opaque_path && url.pathname() == "/callback",
          "only quillon://auth/callback is a callback", input);

  const auto object = nlohmann::json::parse(result->to_json(), nullptr, false);
  require(object.is_object() && object.size() == 1, "the result is an object with one member", input);
  const auto code = first_code(url);
  if (object.contains("code")) {
    require(code && unreserved_code(*code), "a code only when the first code pair is valid", input);
    require(object["code"] == *code, "the code is the first code pair's value", input);
  } else {
    require(object.contains("error") && object["error"] == "auth-callback-failed", "otherwise the one error", input);
    require(!code || !unreserved_code(*code), "a valid first code is never refused", input);
  }
}

void check_start(const quillon::url::Url& url, std::string_view input) {
  if (!quillon::auth::is_start_url(url, scheme)) return;
  require(url.scheme == "https", "a start page is https", input);
  require(!url.opaque_path && url.pathname() == "/api/auth/supabase/native-start", "a start page has the start path",
          input);
  require(url.host == quillon::build::workspace_host || url.host == quillon::build::product_domain,
          "a start page is on an allowed host", input);
  bool asks_for_scheme = false;
  for (const auto& [name, value] : quillon::url::parse_form_urlencoded(url.query.value_or("")))
    asks_for_scheme = asks_for_scheme || (name == "scheme" && value == scheme);
  require(asks_for_scheme, "a start page asks for our scheme", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = quillon::url::parse(input);
  if (!url) return 0;
  check_callback(*url, input);
  check_start(*url, input);
  return 0;
}
