// URL patterns in the syntax of the URL Pattern standard, reduced to the one
// shape the access policy uses: "scheme://host[:port]/path", where the path
// may end in "*". The parts are compared as the standard compares them, on
// URLs parsed and normalised by the URL parser (lower-case host, default port
// dropped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standards/result.hpp"
#include "standards/url.hpp"

namespace quillon::config {

class UrlPattern {
 public:
  // Accepts an absolute URL without credentials, query or fragment whose
  // path may end in one "*" (matching any remainder, the empty one too).
  // Anything else of the pattern syntax (named groups, regular expressions,
  // other wildcards) is refused with "unsupported URL pattern '{}'".
  [[nodiscard]] static Result<UrlPattern> parse(std::string_view pattern);

  // The scheme, host and port must equal the pattern's; the URL must carry
  // no user name or password; its path must equal the pattern's path, or
  // begin with it where the pattern ends in "*". Query and fragment are not
  // restricted.
  [[nodiscard]] bool matches(const url::Url& url) const;
  // The same for a URL given as text; text that does not parse never matches.
  [[nodiscard]] bool matches(std::string_view url) const;

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  UrlPattern() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  bool path_is_prefix_ = false;
};

}  // namespace quillon::config
