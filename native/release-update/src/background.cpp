#include "release_update/background.hpp"

#include "release_update/install.hpp"

namespace quillon::release {

rt::Task<Result<Decision>> check(std::string running_version, std::string platform, std::string architecture,
                                 CheckOptions options) {
  co_return co_await rt::run_blocking([=] { return check_blocking(running_version, platform, architecture, options); });
}

rt::Task<Result<std::filesystem::path>> download_and_verify_artifact(std::string url, std::string sha256,
                                                                     std::string format,
                                                                     std::chrono::milliseconds time_limit) {
  co_return co_await rt::run_blocking(
      [=] { return download_and_verify_artifact_blocking(url, sha256, format, time_limit); });
}

rt::Task<void> run_check_schedule(std::function<void()> trigger) {
  co_await rt::sleep_for(first_check_delay);
  for (;;) {
    trigger();
    co_await rt::sleep_for(check_interval);
  }
}

void RuntimeFlowEdges::check(std::function<void(Result<Decision>)> done) {
  rt::spawn([](std::string version, std::function<void(Result<Decision>)> done) -> rt::Task<void> {
    done(co_await release::check(version, std::string(linux_platform), std::string(this_architecture)));
  }(running_version_, std::move(done)));
}

void RuntimeFlowEdges::download(const AvailableUpdate& update,
                                std::function<void(Result<std::filesystem::path>)> done) {
  rt::spawn([](AvailableUpdate update, std::function<void(Result<std::filesystem::path>)> done) -> rt::Task<void> {
    done(co_await download_and_verify_artifact(update.url, update.sha256, update.format));
  }(update, std::move(done)));
}

void RuntimeFlowEdges::install(const std::filesystem::path& file, const std::string& format,
                               std::function<void(Result<void>)> done) {
  rt::spawn([](std::filesystem::path file, std::string format, std::function<void(Result<void>)> done) -> rt::Task<void> {
    // An abnormal end of the job arrives as a failure value from the runtime.
    done(co_await rt::run_blocking([&] { return run_installation_job(file, format); }));
  }(file, format, std::move(done)));
}

void RuntimeFlowEdges::relaunch() { relaunch_app(); }

}  // namespace quillon::release
