// The update flow's edges with its real work, for the tests that run the
// flow in the test world: the check, the download and the installation on
// the task runtime, for this build's version and platform. What the user
// would see and answer is the test's to supply.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "release_update/background.hpp"
#include "release_update/install.hpp"
#include "release_update/update_flow.hpp"
#include "test_support/release_versions.hpp"

namespace quillon::testing_world {

class ReleaseJobs : public release::FlowEdges {
 public:
  explicit ReleaseJobs(release::CheckOptions options = {}) : options_(std::move(options)) {}

  const std::string& running_version() const override { return test::running_version; }
  rt::Task<Result<release::Decision>> check() override {
    return release::check(test::running_version, std::string(release::linux_platform),
                          std::string(release::this_architecture), options_);
  }
  rt::Task<Result<std::filesystem::path>> download(const release::AvailableUpdate& update,
                                                   const release::DownloadOptions& options) override {
    return release::download_and_verify_artifact(update.url, update.sha256, update.format, options);
  }
  rt::Task<Result<void>> install(const std::filesystem::path& file, const std::string& format) override {
    return release::run_installation(file, format);
  }
  // A test never confirms a restart: the new process would be the test's.
  rt::Task<release::RestartResult> relaunch() override {
    ADD_FAILURE() << "a test confirmed a restart";
    co_return std::unexpected(release::RestartFailure{.reason = "not in a test"});
  }

 private:
  release::CheckOptions options_;
};

}  // namespace quillon::testing_world
