// The one way a fuzz target reports a broken property: a message naming the
// property and the input, then abort(), which libFuzzer records as a crash
// and keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillon::fuzz {

inline void require(bool condition, const char* property, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "property broken: %s: %.*s\n", property, static_cast<int>(input.size()), input.data());
  std::abort();
}

}  // namespace quillon::fuzz
