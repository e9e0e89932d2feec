// The update work on the task runtime, end to end against the world's
// download host and its recording pkexec and dpkg; dialogs are answered by a
// scripted presenter instead of a person.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "release_update/background.hpp"
#include "release_update/update_flow_internals.hpp"
#include "runtime/runtime_internals.hpp"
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

using nlohmann::json;
using test::newer_version;
using test::running_version;

constexpr std::string_view package = "a Debian package, as far as this test is concerned";
const std::string package_path =
    testing_world::release_package_path(newer_version, "quillon_" + newer_version + "_amd64.deb");

std::string digest_of(std::string_view bytes) {
  return digest::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void offer_release(const std::string& published_digest) {
  testing_world::add_route(
      {{"host", "downloads.quillon.example"},
       {"path", "/native/stable/latest/download-manifest.json"},
       {"json", testing_world::release_manifest(
                    newer_version, testing_world::release_artifact("https://downloads.quillon.example" + package_path,
                                                                   published_digest))}});
  testing_world::add_route(
      {{"host", "downloads.quillon.example"},
       {"path", package_path},
       {"body_base64",
        base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()))}});
}

std::string upper_case_digest() {
  std::string text = digest_of(package);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<json> standin_calls(const std::string& tool) {
  std::vector<json> calls;
  std::ifstream log(testing_world::world_dir() / "standins.jsonl");
  for (std::string line; std::getline(log, line);) {
    auto entry = json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("tool", "") == tool) calls.push_back(std::move(entry));
  }
  return calls;
}

// Dialogs answered by script: the offer is accepted, everything else is
// closed without confirming. What the flow shows is recorded; the test
// inspects it once the flow has ended.
class ScriptedPresenter : public testing_world::ReleaseJobs {
 public:
  rt::Task<bool> ask(const FlowDialog& dialog) override {
    shown.push_back(dialog);
    return answered(dialog.title == "Quillon Update Available");
  }
  void tell(const FlowDialog& dialog) override { shown.push_back(dialog); }
  std::unique_ptr<ProgressWindow> open_progress(const ProgressView& first, std::function<void()>) override {
    std::lock_guard lock(views_mutex);
    views.push_back(first);
    return std::make_unique<Window>(*this);
  }
  // The newest dialog with this title.
  [[nodiscard]] std::optional<FlowDialog> dialog(const std::string& title) const {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (it->title == title) return *it;
    return std::nullopt;
  }

  // Touched by the flow's task only, one step after another; read once the
  // flow has ended.
  std::vector<FlowDialog> shown;
  std::vector<ProgressView> views;  // the download's reports come from the pool: guarded
  std::mutex views_mutex;

 private:
  struct Window : ProgressWindow {
    explicit Window(ScriptedPresenter& owner) : owner(owner) {}
    void show(ProgressView view) override {
      std::lock_guard lock(owner.views_mutex);
      owner.views.push_back(std::move(view));
    }
    void close() override {}
    ScriptedPresenter& owner;
  };
  static rt::Task<bool> answered(bool confirmed) { co_return confirmed; }
};

// Runs one flow to its end on the runtime: the flow's task is taken from
// the flow and awaited here.
void run_to_end(UpdateFlow& flow, bool interactive, std::optional<rt::Task<void>>& started) {
  ASSERT_TRUE(flow.trigger(interactive));
  ASSERT_TRUE(started);
  rt::block_on(std::move(*started));
  started.reset();
}

class Background : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
    ::unsetenv("APPIMAGE");
    tmp_ = testing_world::world_dir() / "release-background" /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  fs::path tmp_;
};

TEST_F(Background, checks_and_downloads_as_runtime_tasks) {
  offer_release(digest_of(package));
  CheckOptions options;
  options.bin_dir = tmp_;  // no package tools: the primary artifact as published
  const auto decision = rt::block_on(check(running_version, "linux", "x86_64", options));
  ASSERT_TRUE(decision) << decision.error();
  ASSERT_TRUE(std::holds_alternative<AvailableUpdate>(*decision));
  const AvailableUpdate update = std::get<AvailableUpdate>(*decision);
  const auto file = rt::block_on(download_and_verify_artifact(update.url, update.sha256, update.format));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(fs::file_size(*file), package.size());
  fs::remove(*file);
}

TEST_F(Background, installs_an_accepted_update_through_pkexec_and_dpkg_and_offers_a_restart) {
  offer_release(upper_case_digest());
  const auto before = standin_calls("pkexec").size();
  auto edges = std::make_shared<ScriptedPresenter>();
  std::optional<rt::Task<void>> started;
  UpdateFlow flow(edges, [&](rt::Task<void> task) { started.emplace(std::move(task)); });
  run_to_end(flow, false, started);
  const auto ready = edges->dialog("Update Ready");
  ASSERT_TRUE(ready) << "no \"Update Ready\" dialog";
  EXPECT_EQ(ready->message,
            "Quillon " + newer_version + " was installed successfully.\n\nRestart Quillon now to finish updating?");
  EXPECT_FALSE(internals::checking(flow));  // "Later"
  // The window followed the download to the whole package, then the
  // installation.
  ASSERT_GE(edges->views.size(), 3u);
  const std::string whole = download_amount_text({.received = package.size(), .total = package.size()});
  EXPECT_EQ(edges->views[edges->views.size() - 2].amount, whole);
  EXPECT_EQ(edges->views.back().heading, "Installing Quillon " + newer_version + "\u2026");

  const auto calls = standin_calls("pkexec");
  ASSERT_EQ(calls.size(), before + 1);
  const json& call = calls.back();
  ASSERT_EQ(call["argv"].size(), 3u);
  EXPECT_EQ(call["argv"][0], "dpkg");
  EXPECT_EQ(call["argv"][1], "-i");
  const std::string file = call["argv"][2];
  EXPECT_EQ(fs::path(file).parent_path(), tmp_);
  // The package tool saw the verified bytes; the file is gone afterwards.
  ASSERT_EQ(call["files"].size(), 1u);
  EXPECT_EQ(call["files"][0]["sha256"], digest_of(package));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Background, reports_a_digest_mismatch_and_installs_nothing) {
  offer_release(std::string(64, 'f'));
  const auto before = standin_calls("pkexec").size();
  auto edges = std::make_shared<ScriptedPresenter>();
  std::optional<rt::Task<void>> started;
  UpdateFlow flow(edges, [&](rt::Task<void> task) { started.emplace(std::move(task)); });
  run_to_end(flow, true, started);
  const auto failed = edges->dialog("Update Download Failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Could not download update: Integrity error: checksum mismatch (expected " +
                                 std::string(64, 'f') + ", got " + digest_of(package) +
                                 ")\n\nPlease check your internet connection and try again.");
  EXPECT_FALSE(internals::checking(flow));
  EXPECT_EQ(standin_calls("pkexec").size(), before);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

}  // namespace
}  // namespace quillon::release
