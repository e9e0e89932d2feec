#include "shell_config/url_pattern.hpp"

namespace quillon::config {

namespace {

// Characters with a meaning in the URL Pattern syntax. The subset we accept
// uses none of them except one trailing "*", so their presence means a
// pattern this matcher would not read the way the standard does.
constexpr std::string_view pattern_syntax = "*(){}+?#\\";

Result<UrlPattern> unsupported(std::string_view pattern) {
  return fail("unsupported URL pattern '" + std::string(pattern) + "'");
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  std::string_view literal = pattern;
  bool prefix = false;
  if (literal.ends_with('*')) {
    literal.remove_suffix(1);
    prefix = true;
  }
  if (literal.find_first_of(pattern_syntax) != std::string_view::npos) return unsupported(pattern);

  auto parsed = url::parse(literal);
  if (!parsed || !parsed->host || parsed->host->empty() || parsed->opaque_path || parsed->has_credentials() ||
      parsed->query || parsed->fragment)
    return unsupported(pattern);
  const std::string path = parsed->pathname();
  // A ":" in the path would start a named group.
  if (path.find(':') != std::string::npos) return unsupported(pattern);

  UrlPattern result;
  result.text_ = std::string(pattern);
  result.scheme_ = parsed->scheme;
  result.host_ = *parsed->host;
  result.port_ = parsed->port;
  result.path_ = path;
  result.path_is_prefix_ = prefix;
  return result;
}

bool UrlPattern::matches(const url::Url& url) const {
  if (url.scheme != scheme_ || url.has_credentials() || url.port != port_) return false;
  if (!url.host || *url.host != host_ || url.opaque_path) return false;
  const std::string path = url.pathname();
  return path_is_prefix_ ? path.starts_with(path_) : path == path_;
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = url::parse(url);
  return parsed && matches(*parsed);
}

}  // namespace quillon::config
