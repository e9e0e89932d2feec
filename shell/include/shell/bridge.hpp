// The page-to-native command bridge, as plain logic without the engine: the
// checks on an incoming request and the encoding of the reply.
//
// Pages call window.__QUILLON_INVOKE__(command, args), which POSTs the JSON
// arguments to quillon-bridge://command.invalid/<command>. A call may add
// bytes, window.__QUILLON_INVOKE__(command, args, attachment): the body is
// then the JSON text followed by the bytes, and the address ends in
// ?attachment=<their length>. The web engine
// adds the calling document's origin as the Origin header; a page cannot
// set or forge that header. The top-level URL comes from the web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standards/result.hpp"

namespace quillon::shell::bridge {

inline constexpr std::string_view scheme = "quillon-bridge";
inline constexpr std::string_view host = "command.invalid";
// The clipboard carries up to 16 MiB of PNG, about 22.4 MB as Base64, and up
// to 5 MiB of text, at most 30 MiB as JSON when every byte is escaped; 32 MiB
// leaves room for the JSON around either without letting a page exhaust
// memory (desktop-clipboard checks this at compile time).
inline constexpr std::size_t max_body_bytes = 32u * 1024u * 1024u;

// What the engine told us about one request.
struct Transport {
  std::string_view method;
  std::string_view path;                  // percent-encoded, with its leading "/"
  std::optional<std::string_view> query;  // after the "?", when the address has one
  std::optional<std::string> origin;      // the Origin header
  std::string_view top_level_url;         // webkit's URI of the web view
  std::string_view body;
};

// Who called which command; the arguments are read separately.
struct Caller {
  std::string command;
  bool own_page = false;
  // How many of the body's last bytes are the attachment, when it has one.
  std::optional<std::size_t> attachment_bytes;
};

// The origin of a top-level URL, serialised as the engine writes the Origin
// header; nothing for a URL without a tuple origin.
[[nodiscard]] std::optional<std::string> origin_of(std::string_view url);

// The length in a query "attachment=<decimal digits>", when it is no more
// than `body_bytes`; nothing for any other query.
[[nodiscard]] std::optional<std::size_t> attachment_length(std::string_view query, std::size_t body_bytes);

// Reads the command name, and refuses a request whose calling document is
// not the top-level document's origin (a frame of another site inside a
// workspace page must not borrow its grants) or whose body is too large.
// The only query an address may carry is attachment=<decimal digits>, a
// length no greater than the body's.
[[nodiscard]] Result<Caller> check_caller(const Transport& transport);

// The arguments of `command`: the request body as one JSON document. A body
// of many megabytes takes milliseconds, so callers on the main thread hand
// large bodies to a worker.
[[nodiscard]] Result<nlohmann::json> read_args(std::string_view command, std::string_view body);

// A request's body split in two: the JSON arguments, read as `read_args`
// does, and the attachment, which keeps the body's own buffer (megabytes of
// an image are moved, not copied).
struct Arguments {
  nlohmann::json args;
  std::optional<std::vector<std::uint8_t>> attachment;
};
[[nodiscard]] Result<Arguments> read_arguments(std::string_view command, std::vector<std::uint8_t> body,
                                               std::optional<std::size_t> attachment_bytes);

// The reply body: JSON data that the invoke script parses, never code.
[[nodiscard]] std::string encode_reply(const Result<nlohmann::json>& outcome);

}  // namespace quillon::shell::bridge
