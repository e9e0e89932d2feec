#include "release_update/background.hpp"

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

}  // namespace quillon::release
