// SemVer parsing and order. The input is up to three lines, each a
// candidate version. A version that parses must print back as the same text
// (the parser is strict, so there is one text per version), and the order
// over the parsed versions must be antisymmetric, total (equal only for the
// same text) and transitive.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/require.hpp"
#include "standards/semver.hpp"

using quillon::fuzz::require;

namespace {

using quillon::semver::Version;

std::strong_ordering reverse(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  std::size_t start = 0;
  for (int line = 0; line < 3 && start <= input.size(); ++line) {
    auto end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view text = input.substr(start, end - start);
    start = end + 1;
    const auto version = quillon::semver::parse(text);
    if (!version) continue;
    require(quillon::semver::to_string(*version) == text, "parsed text prints back the same", text);
    versions.push_back(*version);
  }
  for (const auto& a : versions) {
    require(quillon::semver::compare(a, a) == 0, "a version equals itself", input);
    for (const auto& b : versions) {
      const auto ab = quillon::semver::compare(a, b);
      require(ab == reverse(quillon::semver::compare(b, a)), "antisymmetric", input);
      require((ab == 0) == (quillon::semver::to_string(a) == quillon::semver::to_string(b)), "equal only when same",
              input);
      for (const auto& c : versions) {
        if (ab <= 0 && quillon::semver::compare(b, c) <= 0)
          require(quillon::semver::compare(a, c) <= 0, "transitive", input);
      }
    }
  }
  return 0;
}
