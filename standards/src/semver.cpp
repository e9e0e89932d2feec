#include "standards/semver.hpp"

#include <algorithm>
#include <limits>

namespace quillon::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part of the version core: "0" or digits without a leading zero,
// small enough for 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s)) return std::nullopt;
  if (s.size() > 1 && s.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits a dot-separated identifier list; every identifier must be non-empty
// and made of [0-9A-Za-z-]. Pre-release identifiers that are digits only must
// also have no leading zero (build identifiers may).
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Compares two digit strings by their numeric value, of any length. Leading
// zeros are skipped, so "007" and "7" have the same value.
std::strong_ordering compare_numeric_value(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Identifier lists compared left to right by `compare_one`; a list that is a
// proper prefix of the other ranks lower.
template <class CompareOne>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   CompareOne compare_one) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = compare_one(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

// Pre-release identifiers: numeric ones numerically and below alphanumeric
// ones, alphanumeric ones by ASCII order. Numeric identifiers never carry a
// leading zero here, so equal values are equal texts.
std::strong_ordering compare_pre_release_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) return compare_numeric_value(a, b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Build identifiers: like pre-release identifiers, but digit-only ones may
// have leading zeros; of two with the same value the shorter text ranks
// first, which keeps the order total ("1" < "01").
std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    if (const auto c = compare_numeric_value(a, b); c != 0) return c;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out.push_back('.');
    out += id;
  }
  return out;
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  // The build part starts at the first "+", the pre-release part at the first
  // "-" before it ("-" may also appear inside identifiers after that).
  const std::size_t plus = text.find('+');
  const std::string_view before_build = text.substr(0, plus);
  const std::size_t hyphen = before_build.find('-');
  const std::string_view core = before_build.substr(0, hyphen);

  Version v;
  std::size_t start = 0;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;  // exactly three numbers
    const auto number = parse_number(core.substr(start, last ? std::string_view::npos : dot - start));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    start = dot + 1;
  }

  if (hyphen != std::string_view::npos) {
    auto ids = parse_identifiers(before_build.substr(hyphen + 1), true);
    if (!ids) return std::nullopt;
    v.pre_release = std::move(*ids);
  }
  if (plus != std::string_view::npos) {
    auto ids = parse_identifiers(text.substr(plus + 1), false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;

  // A version without a pre-release part ranks above one with it.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto c = compare_lists(a.pre_release, b.pre_release, compare_pre_release_identifier); c != 0) return c;

  // Build metadata only breaks ties; none ranks below any, which falls out of
  // the prefix rule with an empty list.
  return compare_lists(a.build, b.build, compare_build_identifier);
}

std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) {
    out += '-';
    out += join(v.pre_release);
  }
  if (!v.build.empty()) {
    out += '+';
    out += join(v.build);
  }
  return out;
}

}  // namespace quillon::semver
