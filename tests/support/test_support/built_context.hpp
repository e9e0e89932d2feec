// The application context as the program builds it, built once for all
// tests of a test program. Link quillon_embedded_config to use it.
#pragma once

#include <stdexcept>

#include "embedded_config/build_context.hpp"

namespace quillon::test {

inline const config::AppContext& built_context() {
  static const config::AppContext context = [] {
    auto built = config::build_context();
    if (!built) throw std::runtime_error(built.error());
    return *std::move(built);
  }();
  return context;
}

}  // namespace quillon::test
