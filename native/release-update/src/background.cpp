#include "release_update/background.hpp"

#include "release_update/install.hpp"

namespace quillon::release {

// These build the blocking job outside any coroutine body and hand back the
// runtime's task: g++ 12 mishandles lambdas that copy a coroutine's
// parameters (the copies end up freed twice).

rt::Task<Result<Decision>> check(std::string running_version, std::string platform, std::string architecture,
                                 CheckOptions options) {
  return rt::run_blocking([running_version = std::move(running_version), platform = std::move(platform),
                           architecture = std::move(architecture), options = std::move(options)] {
    return check_blocking(running_version, platform, architecture, options);
  });
}

rt::Task<Result<std::filesystem::path>> download_and_verify_artifact(std::string url, std::string sha256,
                                                                     std::string format, DownloadOptions options) {
  return rt::run_blocking(
      [url = std::move(url), sha256 = std::move(sha256), format = std::move(format), options = std::move(options)] {
        return download_and_verify_artifact_blocking(url, sha256, format, options);
      });
}

rt::Task<void> run_check_schedule(std::function<void()> trigger) {
  co_await rt::sleep_for(first_check_delay);
  for (;;) {
    trigger();
    co_await rt::sleep_for(check_interval);
  }
}

rt::Task<Result<Decision>> RuntimeFlowEdges::check() {
  return release::check(running_version_, std::string(linux_platform), std::string(this_architecture));
}

rt::Task<Result<std::filesystem::path>> RuntimeFlowEdges::download(const AvailableUpdate& update,
                                                                   const DownloadOptions& options) {
  return download_and_verify_artifact(update.url, update.sha256, update.format, options);
}

rt::Task<Result<void>> RuntimeFlowEdges::install(const std::filesystem::path& file, const std::string& format) {
  return run_installation(file, format);
}

rt::Task<RestartResult> RuntimeFlowEdges::relaunch() {
  auto started = start_new_instance();
  if (!started) co_return std::unexpected(RestartFailure{.reason = std::move(started).error()});
  co_return RestartResult{};
}

}  // namespace quillon::release
