// The application/x-www-form-urlencoded parser.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standards/url.hpp"
#include "url_internal.hpp"

namespace quillon::url {

// application/x-www-form-urlencoded parsing.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  // 2. Let output be an initially empty list of name-value tuples.
  std::vector<std::pair<std::string, std::string>> output;
  // 1. Let sequences be the result of splitting input on "&".
  // 3. For each byte sequence bytes in sequences:
  std::size_t start = 0;
  while (start <= input.size()) {
    auto end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    // 3.1. If bytes is the empty byte sequence, continue.
    if (bytes.empty()) continue;
    // 3.2.-3.3. Split at the first "="; without one, the value is empty.
    const auto equals = bytes.find('=');
    std::string name(bytes.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view{} : bytes.substr(equals + 1));
    // 3.4. Replace any "+" in name and value with a space.
    for (char& c : name)
      if (c == '+') c = ' ';
    for (char& c : value)
      if (c == '+') c = ' ';
    // 3.5. Percent-decode name and value and UTF-8 decode them without BOM
    //      or failure, which replaces invalid sequences with U+FFFD.
    // 3.6. Append (nameString, valueString) to output.
    output.emplace_back(detail::utf8_with_replacement(detail::percent_decode(name)),
                        detail::utf8_with_replacement(detail::percent_decode(value)));
  }
  // 4. Return output.
  return output;
}

// application/x-www-form-urlencoded serializing (UTF-8 only).
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // 1.-2. Let output be the empty string.
  std::string output;
  bool first = true;
  // 3. For each tuple of tuples: encode name and value, space as "+".
  for (const auto& [name, value] : pairs) {
    // 3.4. If this is not the first pair, append "&" to output.
    if (!first) output.push_back('&');
    first = false;
    // 3.5. Append name, "=", and value.
    detail::append_percent_encoded(output, name, detail::EncodeSet::form_urlencoded, true);
    output.push_back('=');
    detail::append_percent_encoded(output, value, detail::EncodeSet::form_urlencoded, true);
  }
  // 4. Return output.
  return output;
}

}  // namespace quillon::url
