// Semantic Versioning 2.0.0: strict parsing and the program's total order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty when absent
  std::vector<std::string> build;        // empty when absent

  [[nodiscard]] bool has_pre_release() const { return !pre_release.empty(); }
  friend bool operator==(const Version&, const Version&) = default;
};

// Strict: no leading "v", no white space, no leading zeros in numbers or in
// numeric pre-release identifiers, no empty identifiers, identifiers made of
// [0-9A-Za-z-] only, and major, minor and patch must fit in 64 bits.
[[nodiscard]] std::optional<Version> parse(std::string_view text);

// Precedence of Semantic Versioning 2.0.0, and when that is equal, the build
// metadata as a tie-break: none ranks below any; identifiers compared left to
// right, digit-only ones numerically (equal values: shorter text first) and
// below the others, the others by ASCII order; a proper prefix ranks lower.
// The order is total: two versions compare equal only when they are the same
// text.
[[nodiscard]] std::strong_ordering compare(const Version& a, const Version& b);

inline std::strong_ordering operator<=>(const Version& a, const Version& b) { return compare(a, b); }

// The canonical text: "major.minor.patch[-pre.release][+build]".
[[nodiscard]] std::string to_string(const Version& v);

}  // namespace quillon::semver
