// The recognition of a scheme URL among a launch's arguments.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "standards/url.hpp"

namespace quillon::auth {

// A launch's own arguments (program path first) name an opened URL only when
// there is exactly one argument, it is valid UTF-8, parses as an absolute URL
// and its scheme is one of `schemes`.
[[nodiscard]] std::optional<url::Url> recognise_launch_arguments(std::span<const std::string> argv,
                                                                 std::span<const std::string> schemes);

}  // namespace quillon::auth
