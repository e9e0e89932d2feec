/*
 * Turns a request path into a page ready to send. The path is resolved to a table key, and that
 * key then selects both the bytes to inflate and the content type. The first step that fails ends
 * the request with its message, and nothing is cached, so each request decompresses again.
 */
#include "shell_config/page_table.hpp"

#include <array>
#include <memory>
#include <string>

#include <brotli/decode.h>

namespace quillon::config {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> resolve_page(const PageTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // With "/docs" the order is "/docs", "/docs.html", "/docs/index.html", "/index.html". An unknown
  // path therefore gets the start page, and the failure below needs a table without "/index.html".
  const std::array candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                 std::string("/index.html")};
  for (const auto& key : candidates)
    if (table.contains(key)) return key;
  return fail("Embedded page " + std::string(request_path) + " not found");
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr std::array types = {
      Type{".html", "text/html; charset=utf-8"},
      Type{".js", "text/javascript"},
      Type{".css", "text/css"},
      Type{".png", "image/png"},
  };
  // The comparison is case-sensitive, so "/a.PNG" falls through to the generic type.
  for (const auto& type : types)
    if (path.ends_with(type.extension)) return type.content_type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size, std::size_t limit) {
  // Checked before the output buffer is allocated, since that buffer takes its size from the
  // entry.
  if (expected_size > limit)
    return fail("Embedded page of " + std::to_string(expected_size) + " bytes exceeds the limit of " +
                std::to_string(limit) + " bytes");
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail("Out of memory while decompressing an embedded page");

  // The output buffer is exactly the recorded size: a stream that wants
  // more, or ends short, is damaged.
  std::string out(expected_size, '\0');
  auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t avail_in = compressed.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t avail_out = out.size();
  // One call is enough because all input and the whole output buffer are offered at once. The call
  // lowers both counts: a stream yielding 90 of 100 recorded bytes succeeds but leaves avail_out
  // at 10, and bytes after the stream's end stay in avail_in.
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_out != 0 || avail_in != 0)
    return fail("Embedded page is damaged: its compressed data does not decode to its recorded size");
  return out;
}

Result<ServedPage> serve_page(const PageTable& table, std::string_view request_path) {
  std::string key = QUILLON_TRY(resolve_page(table, request_path));
  // No end check is needed: resolve_page returns only keys it found in this same table.
  const PageEntry& entry = table.find(key)->second;
  std::string body = QUILLON_TRY(brotli_decompress(entry.compressed, entry.size));
  std::string content_type(content_type_for(key));
  return ServedPage{std::move(key), std::move(content_type), std::move(body)};
}

}  // namespace quillon::config
