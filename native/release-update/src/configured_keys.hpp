// The text of the QUILLON_UPDATE_PUBLIC_KEYS build setting. It is defined in
// configured_keys.cpp, the one file that reads the setting, in a library of
// its own: a test build of the program links its own copy of that file,
// compiled with test keys, and so needs no second build of anything else.
#pragma once

#include <string_view>

namespace quillon::release {

[[nodiscard]] std::string_view build_public_keys_text();

}  // namespace quillon::release
