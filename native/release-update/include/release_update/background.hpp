// The update work as tasks of the runtime: the network transfers run on its
// blocking pool, and the installation awaits the package tool, so no worker
// and never the main thread waits for them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "release_update/check.hpp"
#include "release_update/download.hpp"
#include "release_update/update_flow.hpp"
#include "runtime/runtime.hpp"

namespace quillon::release {

// The first automatic check comes shortly after start, once the window is
// up; later ones every six hours.
inline constexpr std::chrono::seconds first_check_delay{3};
inline constexpr std::chrono::seconds check_interval{21600};

[[nodiscard]] rt::Task<Result<Decision>> check(std::string running_version, std::string platform,
                                               std::string architecture, CheckOptions options = {});

[[nodiscard]] rt::Task<Result<std::filesystem::path>> download_and_verify_artifact(std::string url, std::string sha256,
                                                                                   std::string format,
                                                                                   DownloadOptions options = {});

// Calls trigger after first_check_delay, then again check_interval after
// each call has returned, for ever.
[[nodiscard]] rt::Task<void> run_check_schedule(std::function<void()> trigger);

// The flow's background work on the runtime, for this build's platform
// ("linux", "x86_64"); dialogs and the progress window are left to the
// program.
class RuntimeFlowEdges : public FlowEdges {
 public:
  explicit RuntimeFlowEdges(std::string running_version) : running_version_(std::move(running_version)) {}
  rt::Task<Result<Decision>> check() override;
  rt::Task<Result<std::filesystem::path>> download(const AvailableUpdate& update,
                                                   const DownloadOptions& options) override;
  rt::Task<Result<void>> install(const std::filesystem::path& file, const std::string& format) override;
  rt::Task<RestartResult> relaunch() override;

 private:
  std::string running_version_;
};

}  // namespace quillon::release
