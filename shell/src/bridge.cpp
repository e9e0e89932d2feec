#include "shell/bridge.hpp"

#include "concat.hpp"
#include "own_pages.hpp"

#include "quillon/build_settings.hpp"
#include "shell/command.hpp"
#include "shell_config/names.hpp"
#include "standards/json.hpp"

namespace quillon::shell::bridge {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Percent-decodes a path segment strictly: a malformed escape is refused.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return fail("malformed command name");
    int high = hex(text[i + 1]);
    int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return fail("malformed command name");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

// NOTE: the URL given here is the engine's own serialisation of a parsed URL
// (lower-case scheme and host, no default port), so reading its parts is
// enough; this is not a general URL parser.
std::optional<std::string> origin_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon, 3) != "://") return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  if (scheme == build::embedded_page_scheme) {
    return detail::cat(scheme, "://", authority);
  }
  if (scheme != "https" && scheme != "http") return std::nullopt;
  // Drop a port equal to the scheme's default, as the Origin header does.
  std::string_view host = authority;
  std::string_view port;
  auto bracket = authority.rfind(']');
  auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    for (char c : port)
      if (!is_ascii_digit(c)) return std::nullopt;
  }
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port = {};
  if (port.empty()) return detail::cat(scheme, "://", host);
  return detail::cat(scheme, "://", host, ":", port);
}

Result<Caller> check_caller(const Transport& transport) {
  if (transport.method != "POST") return fail("the command bridge takes POST requests only");
  if (transport.path.size() < 2 || transport.path.front() != '/')
    return fail("the command bridge needs a command name");
  std::string command = QUILLON_TRY(percent_decode(transport.path.substr(1)));

  // Who may call: only the top-level document of the web view. The Origin
  // header is written by the engine for the document that made the request;
  // a frame of another origin, a sandboxed frame ("null") or a request
  // without an Origin header is refused before any grant is looked at.
  auto top_origin = origin_of(transport.top_level_url);
  if (!transport.origin || !top_origin || *transport.origin != *top_origin) {
    return fail(shell::not_allowed_message(command));
  }

  if (transport.body.size() > max_body_bytes) return fail("the command's arguments are too large");
  return Caller{std::move(command), detail::is_own_page(transport.top_level_url)};
}

Result<nlohmann::json> read_args(std::string_view command, std::string_view body) {
  auto args = json::parse(body);
  if (!args) {
    return fail(detail::cat("invalid args `", "body", "` for command `", command, "`: ", "not a JSON document"));
  }
  return std::move(*args);
}

std::string encode_reply(const Result<nlohmann::json>& outcome) {
  nlohmann::json reply;
  if (outcome) {
    reply = {{"ok", true}, {"value", *outcome}};
  } else {
    reply = {{"ok", false}, {"error", outcome.error()}};
  }
  // Invalid UTF-8 in a message is replaced rather than failing the reply.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillon::shell::bridge
