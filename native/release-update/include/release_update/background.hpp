// The update check and the download as tasks of the runtime: the network
// transfers run on its blocking pool, so no worker and never the main
// thread waits for them. The installation is a task of its own
// (install.hpp), which awaits the package tool.
#pragma once

#include <filesystem>
#include <string>

#include "release_update/check.hpp"
#include "release_update/download.hpp"
#include "runtime/runtime.hpp"

namespace quillon::release {

[[nodiscard]] rt::Task<Result<Decision>> check(std::string running_version, std::string platform,
                                               std::string architecture, CheckOptions options = {});

[[nodiscard]] rt::Task<Result<std::filesystem::path>> download_and_verify_artifact(std::string url, std::string sha256,
                                                                                   std::string format,
                                                                                   DownloadOptions options = {});

}  // namespace quillon::release
