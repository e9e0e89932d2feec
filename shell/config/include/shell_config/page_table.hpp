// The table of embedded pages and how they are served: the lookup with its
// fallbacks, Brotli decompression and the content type of each file.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::config {

// The largest page the shell will decompress. The embedded pages are a few
// kilobytes; the limit keeps a damaged entry from inflating without bound.
inline constexpr std::size_t max_page_bytes = 16 * 1024 * 1024;

// One file: its Brotli-compressed bytes (static storage, compiled in) and its
// size before compression.
struct PageEntry {
  std::string_view compressed;
  std::size_t size = 0;
};

// Keyed by absolute path ("/index.html").
using PageTable = std::map<std::string, PageEntry, std::less<>>;

struct ServedPage {
  std::string key;           // the table key that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/html; charset=utf-8"
  std::string body;          // the decompressed bytes
};

// The table key that answers a request path: one leading "/" removed, empty
// meaning "index.html"; then the path, the path with ".html", the path with
// "/index.html", and finally "index.html". Fails with
// "Embedded page {} not found" when none exists.
[[nodiscard]] Result<std::string> resolve_page(const PageTable& table, std::string_view request_path);

// The content type implied by a file's extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// Decompresses Brotli data that must inflate to exactly `expected_size`
// bytes, which must not exceed `limit`.
[[nodiscard]] Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size,
                                                    std::size_t limit = max_page_bytes);

// Resolves, decompresses and types one request.
[[nodiscard]] Result<ServedPage> serve_page(const PageTable& table, std::string_view request_path);

}  // namespace quillon::config
