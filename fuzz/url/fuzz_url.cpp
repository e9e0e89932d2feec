// The URL parser on any bytes, with and without a base. Besides not
// crashing, a URL that parses must serialise to an href that parses again to
// the same href (the serialiser and parser agree), and its origin and path
// must be readable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/require.hpp"
#include "standards/url.hpp"

using quillon::fuzz::require;

namespace {

// Bases of each kind: special with a path, non-special with an opaque
// host, file with a drive letter, and an opaque path.
const char* const bases[] = {
    "https://tech.quillon.example/session/a/b?q=1#f",
    "quillon://auth/callback?code=x",
    "file:///C:/dir/file",
    "mailto:someone@example.com",
};

void check(std::string_view input, const quillon::url::Url* base) {
  const auto url = quillon::url::parse(input, base);
  if (!url) {
    require(url.error() == "Invalid URL", "failure text", input);
    return;
  }
  const std::string href = url->href();
  const auto again = quillon::url::parse(href);
  require(again.has_value(), "href parses again", href);
  require(again->href() == href, "href is stable", href);
  require(again->origin() == url->origin(), "origin is stable", href);
  (void)url->pathname();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  // The same input as a reference against one base, chosen by its length so
  // that every input is also tried relative to something.
  static const auto parsed_base = [] {
    std::array<quillon::url::Url, std::size(bases)> parsed;
    for (std::size_t i = 0; i < std::size(bases); ++i) parsed[i] = *quillon::url::parse(bases[i]);
    return parsed;
  }();
  check(input, &parsed_base[size % parsed_base.size()]);
  return 0;
}
