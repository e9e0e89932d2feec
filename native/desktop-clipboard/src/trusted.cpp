#include "desktop_clipboard/trusted.hpp"

#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"
#include "standards/url.hpp"

namespace quillon::clipboard {

Result<void> trusted_url(std::string_view window_label, std::string_view url) {
  const auto restricted = [] { return fail(std::string(restricted_message)); };
  if (window_label != config::main_window_label) return restricted();
  const Result<url::Url> parsed = url::parse(url);
  if (!parsed) return restricted();
  if (parsed->scheme != "https") return restricted();
  if (parsed->host != std::string(build::workspace_host)) return restricted();
  // The parser drops a port equal to the scheme's default, so an explicit
  // ":443" arrives here as no port at all.
  if (parsed->port && *parsed->port != 443) return restricted();
  const std::string path = parsed->pathname();
  if (path.size() < 9 || !path.starts_with("/session/")) return restricted();
  return {};
}

}  // namespace quillon::clipboard
