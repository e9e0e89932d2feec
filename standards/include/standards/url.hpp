// URLs as the WHATWG URL Standard defines them: the basic URL parser, the
// serialiser, origins and the application/x-www-form-urlencoded parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standards/result.hpp"

namespace quillon::url {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded, as serialised
  std::string password;
  // The serialised host ("example.com", "192.0.2.1", "[::1]", an opaque
  // host, or "" for an empty host); absent when the URL has no host.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  // Either a list of path segments, or an opaque path (for URLs such as
  // "mailto:x" whose path is not a list).
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;     // without the leading "?"
  std::optional<std::string> fragment;  // without the leading "#"

  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_credentials() const;
  [[nodiscard]] std::string href() const;      // the URL serialiser
  [[nodiscard]] std::string pathname() const;  // the path serialiser
  [[nodiscard]] std::string origin() const;    // ASCII serialisation; "null" for opaque origins
  friend bool operator==(const Url&, const Url&) = default;
};

// The basic URL parser with no state override. Fails with the text
// "Invalid URL" when the input is not a URL (relative to base, if given).
[[nodiscard]] Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The scheme's default port, or nothing for a scheme without one.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-decodes `input` (for example a path segment), strictly: "%" must
// start an escape of two hexadecimal digits. The standard's percent-decode
// would keep such a "%" as it is; nothing here, since a malformed escape is
// a malformed name.
[[nodiscard]] std::optional<std::string> percent_decode_strict(std::string_view input);

// The application/x-www-form-urlencoded parser: pairs split on "&", name and
// value on the first "=", "+" as space, percent-decoding, invalid UTF-8
// replaced with U+FFFD.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// The application/x-www-form-urlencoded serialiser: names and values
// percent-encoded with the form-urlencoded set, spaces as "+", joined with
// "=" and "&". Parsing its output gives the same pairs back.
[[nodiscard]] std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quillon::url
