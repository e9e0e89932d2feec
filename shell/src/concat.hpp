// Joins pieces of text (the compiler in use has no std::format yet).
#pragma once

#include <string>
#include <string_view>

namespace quillon::shell::detail {

template <class... Parts>
[[nodiscard]] std::string cat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace quillon::shell::detail
