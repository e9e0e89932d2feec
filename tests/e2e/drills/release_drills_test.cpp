// Fault drills for the update flow: the flow with its real check, download
// and installation jobs against the test world's download
// host and its recording pkexec; only the dialogs are answered by the test.
// Each drill breaks one thing, then checks that nothing is left behind (no
// package file, no running job, the flow idle) and that the next check works.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "release_update/update_flow_internals.hpp"
#include "standards/base64.hpp"
#include "standards/sha256.hpp"
#include "test_support/release_jobs.hpp"
#include "test_support/release_manifest.hpp"
#include "test_support/release_versions.hpp"
#include "test_support/release_world.hpp"
#include "test_support/runtime_stops_at_the_end.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;

using test::newer_version;
using test::running_version;
using namespace std::chrono_literals;
using nlohmann::json;

// The update check's own limit is 15 s; the drills use a shorter one so the
// late answer costs seconds, not a quarter minute. It leaves room for a
// timely answer on a loaded machine and under the sanitizers, where a TLS
// handshake alone can take more than a second.
constexpr auto drill_check_limit = 4000ms;
// How long a drill waits for the flow to end before calling it stuck.
constexpr auto flow_end_limit = 60s;

const std::string package =
    "\x7f"
    "ELF drill package bytes\n";

std::string digest_of(std::string_view bytes) {
  return digest::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The real jobs on the task runtime, with the drill's time limit and
// package tools; dialogs are recorded and answered "yes", except the offer
// to restart, which is declined so the test process lives on. The progress
// window is recorded.
class RealJobs : public testing_world::ReleaseJobs {
 public:
  explicit RealJobs(fs::path bin_dir)
      : ReleaseJobs({.time_limit = drill_check_limit, .bin_dir = std::move(bin_dir), .public_keys = {}}) {}

  rt::Task<bool> ask(const FlowDialog& dialog) override {
    dialogs.push_back(dialog);
    return answered(dialog.title != "Update Ready");
  }
  void tell(const FlowDialog& dialog) override { dialogs.push_back(dialog); }
  std::unique_ptr<ProgressWindow> open_progress(const ProgressView&, std::function<void()>) override {
    return std::make_unique<Window>();
  }

  // Written by the flow's task, read once it has ended.
  std::vector<FlowDialog> dialogs;

 private:
  struct Window : ProgressWindow {
    void show(ProgressView) override {}
    void close() override {}
  };
  static rt::Task<bool> answered(bool confirmed) { co_return confirmed; }
};

class UpdateDrill : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run the drills inside the test world (tests/world/run-world)";
    name_ = testing::UnitTest::GetInstance()->current_test_info()->name();
    tmp_ = testing_world::world_dir() / "drill-tmp" / name_;
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    ::unsetenv("APPIMAGE");
    ::setenv("USER", "technician", 1);
    // A Debian installation: dpkg among the package tools.
    const fs::path bin = testing_world::world_dir() / "drill-bin" / name_;
    fs::create_directories(bin);
    std::ofstream(bin / "dpkg") << "";
    edges_ = std::make_shared<RealJobs>(bin);
    flow_ = std::make_unique<UpdateFlow>(edges_, [this](rt::Task<void> task) { started_.emplace(std::move(task)); });
  }
  void TearDown() override { set_pkexec(json::object()); }

  // Publishes `version` with the drill's package, its answer shaped by `extra`.
  void offer(const std::string& version, json extra = json::object(), json manifest_extra = json::object()) {
    const std::string path = testing_world::release_package_path(version, name_ + ".deb");
    extra["host"] = "downloads.quillon.example";
    extra["path"] = path;
    extra["body_base64"] =
        base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()));
    testing_world::add_route(extra);
    json manifest_route = std::move(manifest_extra);
    manifest_route["host"] = "downloads.quillon.example";
    manifest_route["path"] = "/native/stable/latest/download-manifest.json";
    manifest_route["json"] = testing_world::release_manifest(
        version, testing_world::release_artifact(testing_world::release_package_url(version, name_ + ".deb"),
                                                 digest_of(package)));
    testing_world::add_route(manifest_route);
  }

  static void set_pkexec(const json& behaviour) {
    const fs::path standins = testing_world::world_dir() / "standins";
    fs::create_directories(standins);
    std::ofstream(standins / "pkexec.json.tmp") << behaviour.dump();
    fs::rename(standins / "pkexec.json.tmp", standins / "pkexec.json");
  }

  // Runs one interactive check to its end (every job it waited for has
  // ended with it) and gives the last dialog.
  FlowDialog run_check() {
    const std::size_t before = edges_->dialogs.size();
    EXPECT_TRUE(flow_->trigger(true)) << "a check was still under way";
    if (!started_) return {};
    auto ended = asio::co_spawn(rt::detail::worker_executor(), std::move(*started_), asio::use_future);
    started_.reset();
    EXPECT_EQ(ended.wait_for(flow_end_limit), std::future_status::ready) << "the flow is stuck";
    EXPECT_FALSE(internals::checking(*flow_));
    if (edges_->dialogs.size() <= before) {
      ADD_FAILURE() << "no dialog";
      return {};
    }
    return edges_->dialogs.back();
  }

  std::vector<fs::path> files_left() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(tmp_)) files.push_back(entry.path());
    return files;
  }

  void expect_next_update_installs() {
    set_pkexec(json::object());
    offer(test::release_after(newer_version));
    const FlowDialog last = run_check();
    EXPECT_EQ(last.title, "Update Ready") << last.message;
    EXPECT_TRUE(files_left().empty());
  }

  std::string name_;
  fs::path tmp_;
  std::shared_ptr<RealJobs> edges_;
  std::optional<rt::Task<void>> started_;
  std::unique_ptr<UpdateFlow> flow_;
};

TEST_F(UpdateDrill, a_manifest_that_answers_after_the_time_limit_ends_the_check_and_the_next_check_works) {
  offer(newer_version, json::object(), {{"delay", 10}});
  const FlowDialog late = run_check();
  EXPECT_EQ(late.title, "Could Not Check for Updates");
  EXPECT_EQ(late.message, "Could not check for updates. Check your connection and try again.\n\nInstalled version: " +
                              running_version);
  expect_next_update_installs();
}

TEST_F(UpdateDrill, a_download_cut_off_mid_body_leaves_no_partial_package_and_the_next_download_works) {
  offer(newer_version, {{"close_after", 10}});
  const FlowDialog cut = run_check();
  EXPECT_EQ(cut.title, "Update Download Failed");
  EXPECT_TRUE(cut.message.starts_with("Could not download update: Error during download: ")) << cut.message;
  EXPECT_TRUE(files_left().empty());
  expect_next_update_installs();
}

TEST_F(UpdateDrill, a_dismissed_pkexec_prompt_fails_the_installation_and_deletes_the_package) {
  set_pkexec({{"passthrough", false}, {"exit", 126}});
  offer(newer_version);
  const FlowDialog dismissed = run_check();
  EXPECT_EQ(dismissed.title, "Update Installation Failed");
  EXPECT_EQ(dismissed.message,
            "Could not complete update installation: Linux package installation failed with exit code 126\n\n"
            "You can continue using the current version.");
  EXPECT_TRUE(files_left().empty());
  expect_next_update_installs();
}

TEST_F(UpdateDrill, links_planted_at_package_names_neither_block_the_update_nor_are_followed) {
  // Another user of the shared folder plants links at names a package could
  // take, all pointing at one precious file.
  const fs::path victim = tmp_.parent_path() / (name_ + "-victim");
  std::ofstream(victim) << "precious";
  const auto links = testing_world::plant_links_at_package_names(tmp_, victim, "deb");
  set_pkexec(json::object());
  offer(newer_version);
  const FlowDialog ready = run_check();
  EXPECT_EQ(ready.title, "Update Ready") << ready.message;
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  // Only the planted links are left, as they were: the package was
  // installed and deleted.
  EXPECT_EQ(files_left().size(), links.size());
  for (const auto& link : links) EXPECT_EQ(fs::read_symlink(link), victim) << link;
}

}  // namespace
}  // namespace quillon::release
