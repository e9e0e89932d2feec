// The configured URL schemes and the recognition of a scheme URL among a
// launch's arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "standards/url.hpp"

namespace quillon::auth {

// The plugin configuration of the application context is an object keyed by
// plugin name; the scheme list is at "deep-link" → "desktop" → "schemes".
// Every string element of that list, in order; malformed parts give none.
[[nodiscard]] std::vector<std::string> configured_schemes(const nlohmann::json& plugins);

// The first configured scheme, or nothing when the list is missing, empty,
// or does not start with a string.
[[nodiscard]] std::optional<std::string> first_scheme(const nlohmann::json& plugins);

// A launch's own arguments (program path first) name an opened URL only when
// there is exactly one argument, it is valid UTF-8, parses as an absolute URL
// and its scheme is one of `schemes`.
[[nodiscard]] std::optional<url::Url> recognise_launch_arguments(std::span<const std::string> argv,
                                                                 std::span<const std::string> schemes);

}  // namespace quillon::auth
