#include "shell/bridge.hpp"

#include <charconv>
#include <system_error>

#include "concat.hpp"
#include "own_pages.hpp"

#include "quillon/build_settings.hpp"
#include "shell/command.hpp"
#include "shell_config/names.hpp"
#include "standards/json.hpp"
#include "standards/url.hpp"

namespace quillon::shell::bridge {

std::optional<std::string> origin_of(std::string_view url) {
  Result<url::Url> parsed = url::parse(url);
  if (!parsed) return std::nullopt;
  // Our own pages' scheme is no special scheme, so the URL Standard gives
  // them an opaque origin; the engine writes their Origin header as scheme,
  // host and port all the same.
  if (parsed->scheme == build::embedded_page_scheme && parsed->host && !parsed->host->empty()) {
    std::string origin = detail::cat(parsed->scheme, "://", *parsed->host);
    if (parsed->port) origin += detail::cat(":", std::to_string(*parsed->port));
    return origin;
  }
  // Only web pages have an origin a request can carry; the URL Standard's
  // serialisation drops the credentials and a default port, as the engine's
  // Origin header does.
  if (parsed->scheme != "https" && parsed->scheme != "http") return std::nullopt;
  return parsed->origin();
}

std::optional<std::size_t> attachment_length(std::string_view query, std::size_t body_bytes) {
  constexpr std::string_view key = "attachment=";
  if (!query.starts_with(key)) return std::nullopt;
  const std::string_view digits = query.substr(key.size());
  // Digits only: from_chars takes no sign, space or prefix for an unsigned
  // number, and refuses one too large for size_t.
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (length > body_bytes) return std::nullopt;
  return length;
}

Result<Caller> check_caller(const Transport& transport) {
  if (transport.method != "POST") return fail("the command bridge takes POST requests only");
  if (transport.path.size() < 2 || transport.path.front() != '/')
    return fail("the command bridge needs a command name");
  std::optional<std::string> command = url::percent_decode_strict(transport.path.substr(1));
  if (!command) return fail("malformed command name");

  // Who may call: only the top-level document of the web view. The Origin
  // header is written by the engine for the document that made the request;
  // a frame of another origin, a sandboxed frame ("null") or a request
  // without an Origin header is refused before any grant is looked at.
  auto top_origin = origin_of(transport.top_level_url);
  if (!transport.origin || !top_origin || *transport.origin != *top_origin) {
    return fail(shell::not_allowed_message(*command));
  }

  if (transport.body.size() > max_body_bytes) return fail("the command's arguments are too large");
  std::optional<std::size_t> attachment_bytes;
  if (transport.query) {
    attachment_bytes = attachment_length(*transport.query, transport.body.size());
    if (!attachment_bytes) return fail("malformed attachment length");
  }
  return Caller{std::move(*command), detail::is_own_page(transport.top_level_url), attachment_bytes};
}

Result<nlohmann::json> read_args(std::string_view command, std::string_view body) {
  auto args = json::parse(body);
  if (!args) {
    return fail(detail::cat("invalid args `", "body", "` for command `", command, "`: ", "not a JSON document"));
  }
  return std::move(*args);
}

Result<Arguments> read_arguments(std::string_view command, std::vector<std::uint8_t> body,
                                 std::optional<std::size_t> attachment_bytes) {
  const std::size_t tail = attachment_bytes.value_or(0);
  if (tail > body.size()) return fail("malformed attachment length");
  const std::size_t head = body.size() - tail;
  nlohmann::json args = QUILLON_TRY(read_args(command, {reinterpret_cast<const char*>(body.data()), head}));
  if (!attachment_bytes) return Arguments{std::move(args), std::nullopt};
  // The JSON text is done with; the attachment moves to the buffer's start
  // in place, and the buffer becomes the attachment.
  body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head));
  return Arguments{std::move(args), std::move(body)};
}

std::string encode_reply(const Result<nlohmann::json>& outcome) {
  // The envelope is written around the value, which is never copied: an
  // image's Base64 is many megabytes. The keys stand in the order in which
  // a JSON object of them would be written (sorted).
  if (!outcome) return "{\"error\":" + json::dump(outcome.error()) + ",\"ok\":false}";
  std::string reply = "{\"ok\":true,\"value\":";
  json::append(reply, *outcome);
  reply.push_back('}');
  return reply;
}

}  // namespace quillon::shell::bridge
