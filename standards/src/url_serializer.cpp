// Serialising URLs and origins, and the small questions asked of a URL.
#include <string>

#include "standards/url.hpp"
#include "url_internal.hpp"

namespace quillon::url {

// URL representation — special scheme and default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return detail::is_special_scheme(scheme); }

// A URL includes credentials if its username or password is not empty.
bool Url::has_credentials() const { return !username.empty() || !password.empty(); }

// URL serializing — URL path serializer.
std::string Url::pathname() const {
  // 1. If url has an opaque path, return url's path.
  if (opaque_path) return *opaque_path;
  // 2.-3. Otherwise append "/" and each segment.
  std::string output;
  std::size_t size = 0;
  for (const auto& segment : path) size += segment.size() + 1;
  output.reserve(size);
  for (const auto& segment : path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

// URL serializing — URL serializer (without excluding the fragment).
std::string Url::href() const {
  // 1. Let output be url's scheme and ":".
  std::string output = scheme;
  output.push_back(':');
  // 2. If url's host is non-null:
  if (host) {
    // 2.1. Append "//".
    output += "//";
    // 2.2. If url includes credentials, append the username, ":" and the
    //      password if it is not empty, and "@".
    if (has_credentials()) {
      output += username;
      if (!password.empty()) {
        output.push_back(':');
        output += password;
      }
      output.push_back('@');
    }
    // 2.3. Append url's host, serialized.
    output += *host;
    // 2.4. If url's port is non-null, append ":" and the port.
    if (port) {
      output.push_back(':');
      output += std::to_string(*port);
    }
  }
  // 3. If url's host is null, url does not have an opaque path, its path
  //    has more than one segment and the first is empty, append "/." so
  //    that the path is not read back as a host.
  if (!host && !opaque_path && path.size() > 1 && path[0].empty()) output += "/.";
  // 4. Append the result of URL path serializing url.
  output += pathname();
  // 5. If url's query is non-null, append "?" and the query.
  if (query) {
    output.push_back('?');
    output += *query;
  }
  // 6. If url's fragment is non-null, append "#" and the fragment.
  if (fragment) {
    output.push_back('#');
    output += *fragment;
  }
  // 7. Return output.
  return output;
}

// Origin — the serialization of the URL's origin.
std::string Url::origin() const {
  // "blob": the origin of the URL in its path, when that is an http(s) URL.
  // NOTE: there is no blob URL store in this program, so the store's entry
  // is never consulted.
  if (scheme == "blob") {
    const auto path_url = parse(pathname());
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) return path_url->origin();
    return "null";
  }
  // "ftp", "http", "https", "ws", "wss": the tuple (scheme, host, port),
  // serialized as scheme "://" host, and ":" port if the port is not null.
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
    std::string output = scheme + "://";
    output += host.value_or("");
    if (port) {
      output += ':';
      output += std::to_string(*port);
    }
    return output;
  }
  // "file" and every other scheme: an opaque origin, serialized as "null".
  return "null";
}

}  // namespace quillon::url
