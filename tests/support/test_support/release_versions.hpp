// The version of this build and the release after it, for tests that play the
// running program against a published release. The tests name no version of
// their own, so any x.y.z in project(quillon VERSION …) keeps them meaningful.
#pragma once

#include <string>
#include <string_view>

#include "quillon/build_settings.hpp"

namespace quillon::test {

// The next patch release: "x.y.z" gives "x.y.(z+1)".
inline std::string release_after(std::string_view version) {
  const auto dot = version.rfind('.');
  return std::string(version.substr(0, dot + 1)) +
         std::to_string(std::stoull(std::string(version.substr(dot + 1))) + 1);
}

inline const std::string running_version{build::version};
inline const std::string newer_version = release_after(build::version);

}  // namespace quillon::test
