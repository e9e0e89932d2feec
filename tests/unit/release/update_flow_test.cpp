#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "release_update/update_flow.hpp"
#include "test_support/release_versions.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using test::newer_version;
using test::running_version;

// Edges that record what the flow asks for and let the test answer later,
// in any order it likes.
struct ScriptedEdges : FlowEdges {
  struct Shown {
    FlowDialog dialog;
    std::function<void(bool)> closed;
  };
  std::vector<Shown> shown;
  std::vector<std::function<void(Result<Decision>)>> checks;
  std::vector<std::pair<AvailableUpdate, std::function<void(Result<fs::path>)>>> downloads;
  struct Install {
    fs::path file;
    std::string format;
    std::function<void(Result<void>)> done;
  };
  std::vector<Install> installs;
  int relaunches = 0;
  Result<void> relaunch_outcome;  // what the next relaunch answers

  void show(FlowDialog dialog, std::function<void(bool)> closed) override {
    shown.push_back({std::move(dialog), std::move(closed)});
  }
  void check(std::function<void(Result<Decision>)> done) override { checks.push_back(std::move(done)); }
  void download(const AvailableUpdate& update, std::function<void(Result<fs::path>)> done) override {
    downloads.emplace_back(update, std::move(done));
  }
  void install(const fs::path& file, const std::string& format, std::function<void(Result<void>)> done) override {
    installs.push_back({file, format, std::move(done)});
  }
  Result<void> relaunch() override {
    ++relaunches;
    return relaunch_outcome;
  }

  // Answers the newest dialog as a user would.
  void answer(bool confirmed) {
    auto closed = shown.back().closed;
    if (closed) closed(confirmed);
  }
};

const AvailableUpdate update{newer_version,
                             "https://downloads.quillon.example/native/stable/releases/" + newer_version + "/linux/q.deb",
                             std::string(64, 'a'), "deb"};

const FlowDialog offer_dialog{"Quillon Update Available",
                              "Quillon " + newer_version + " is available. You have " + running_version +
                                  ".\n\nWould you like to install the update now?",
                              "Install Update", "Later"};

class Flow : public testing::Test {
 protected:
  std::shared_ptr<ScriptedEdges> edges = std::make_shared<ScriptedEdges>();
  UpdateFlow flow{edges, running_version};

  // Runs a check to the offer and confirms it.
  void reach_download() {
    ASSERT_TRUE(flow.trigger(false));
    edges->checks.back()(Decision{update});
    ASSERT_EQ(edges->shown.back().dialog, offer_dialog);
    edges->answer(true);
    ASSERT_EQ(edges->downloads.size(), 1u);
  }
};

// How a finished check is reported, by mode and outcome.
struct Row {
  const char* name;
  bool interactive;
  Result<Decision> outcome;
  std::optional<FlowDialog> dialog;  // nothing: silent
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CheckOutcome : public testing::TestWithParam<Row> {};

TEST_P(CheckOutcome, shows_its_dialog_and_clears_checking_when_the_table_says) {
  auto edges = std::make_shared<ScriptedEdges>();
  UpdateFlow flow(edges, running_version);
  ASSERT_TRUE(flow.trigger(GetParam().interactive));
  ASSERT_EQ(edges->checks.size(), 1u);
  EXPECT_TRUE(flow.checking());
  edges->checks[0](GetParam().outcome);
  if (!GetParam().dialog) {
    EXPECT_TRUE(edges->shown.empty());
    EXPECT_FALSE(flow.checking());  // cleared at once, nothing shown
    return;
  }
  ASSERT_EQ(edges->shown.size(), 1u);
  EXPECT_EQ(edges->shown[0].dialog, *GetParam().dialog);
  EXPECT_TRUE(flow.checking());  // held while the dialog is open
  EXPECT_FALSE(flow.trigger(true));
  edges->answer(false);  // closed, or "Later"
  EXPECT_FALSE(flow.checking());
  EXPECT_TRUE(edges->downloads.empty());
  EXPECT_EQ(edges->checks.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckOutcome,
    testing::Values(
        Row{"user_started_up_to_date", true, Decision{UpToDate{}},
            FlowDialog{"Quillon Updates", "Quillon " + running_version + " is up to date.", "", ""}},
        Row{"automatic_up_to_date", false, Decision{UpToDate{}}, std::nullopt},
        Row{"user_started_failure", true, fail("The update service is unavailable. Try again later."),
            FlowDialog{"Could Not Check for Updates",
                       "The update service is unavailable. Try again later.\n\nInstalled version: " + running_version, "",
                       ""}},
        Row{"automatic_failure", false, fail("Could not check for updates. Check your connection and try again."),
            std::nullopt},
        Row{"user_started_offer_declined", true, Decision{update}, offer_dialog},
        Row{"automatic_offer_declined", false, Decision{update}, offer_dialog}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Flow, brings_the_same_offer_back_at_the_next_check_after_later) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(flow.trigger(round == 0));
    edges->checks.back()(Decision{update});
    EXPECT_EQ(edges->shown.back().dialog, offer_dialog);
    edges->answer(false);
    EXPECT_FALSE(flow.checking());
  }
  EXPECT_EQ(edges->shown.size(), 2u);
}

TEST_F(Flow, drops_every_request_while_a_flow_runs) {
  ASSERT_TRUE(flow.trigger(false));
  EXPECT_FALSE(flow.trigger(true));  // checking
  edges->checks.back()(Decision{update});
  EXPECT_FALSE(flow.trigger(true));  // the offer is open
  edges->answer(true);
  EXPECT_FALSE(flow.trigger(false));  // downloading
  edges->downloads.back().second(fs::path("/tmp/quillon-update-1.deb"));
  EXPECT_FALSE(flow.trigger(true));  // installing
  edges->installs.back().done({});
  EXPECT_FALSE(flow.trigger(true));  // "Update Ready" is open
  EXPECT_EQ(edges->checks.size(), 1u);
  EXPECT_EQ(edges->shown.size(), 2u);
}

TEST_F(Flow, downloads_installs_and_offers_a_restart_that_relaunches) {
  reach_download();
  EXPECT_EQ(edges->downloads[0].first, update);
  EXPECT_TRUE(flow.checking());
  edges->downloads[0].second(fs::path("/tmp/quillon-update-7.deb"));
  ASSERT_EQ(edges->installs.size(), 1u);
  EXPECT_EQ(edges->installs[0].file, "/tmp/quillon-update-7.deb");
  EXPECT_EQ(edges->installs[0].format, "deb");
  EXPECT_TRUE(flow.checking());
  edges->installs[0].done({});
  EXPECT_EQ(edges->shown.back().dialog,
            (FlowDialog{"Update Ready",
                        "Quillon " + newer_version + " was installed successfully.\n\nRestart Quillon now to finish updating?",
                        "Restart Now", "Later"}));
  EXPECT_TRUE(flow.checking());
  edges->answer(true);
  EXPECT_EQ(edges->relaunches, 1);
  EXPECT_TRUE(flow.checking());  // the process ends; nothing else may start
}

TEST_F(Flow, clears_checking_when_the_restart_is_put_off) {
  reach_download();
  edges->downloads[0].second(fs::path("/tmp/f.deb"));
  edges->installs[0].done({});
  edges->answer(false);
  EXPECT_EQ(edges->relaunches, 0);
  EXPECT_FALSE(flow.checking());
  EXPECT_TRUE(flow.trigger(false));  // and a later check starts afresh
}

TEST_F(Flow, stays_and_says_why_when_the_new_process_cannot_be_started) {
  reach_download();
  edges->downloads[0].second(fs::path("/tmp/f.deb"));
  edges->installs[0].done({});
  edges->relaunch_outcome = fail("/opt/Quillon.AppImage: Exec format error");
  edges->answer(true);
  EXPECT_EQ(edges->relaunches, 1);
  EXPECT_EQ(edges->shown.back().dialog,
            (FlowDialog{"Could Not Restart Quillon",
                        "Quillon " + newer_version + " was installed successfully, but Quillon could not restart itself: "
                        "/opt/Quillon.AppImage: Exec format error\n\n"
                        "Close Quillon and start it again to finish updating.",
                        "", ""}));
  EXPECT_FALSE(flow.checking());  // idle while the dialog is still open
  EXPECT_TRUE(flow.trigger(true));
}

TEST_F(Flow, reports_a_failed_download_and_is_idle_while_its_dialog_is_still_open) {
  reach_download();
  edges->downloads[0].second(fail("Integrity error: checksum mismatch (expected A, got b)"));
  EXPECT_EQ(edges->shown.back().dialog,
            (FlowDialog{"Update Download Failed",
                        "Could not download update: Integrity error: checksum mismatch (expected A, got b)\n\n"
                        "Please check your internet connection and try again.",
                        "", ""}));
  EXPECT_TRUE(edges->installs.empty());
  EXPECT_FALSE(flow.checking());
  EXPECT_TRUE(flow.trigger(true));  // a new check starts while the dialog is open
  EXPECT_EQ(edges->checks.size(), 2u);
}

TEST_F(Flow, reports_a_failed_installation_and_is_idle_while_its_dialog_is_still_open) {
  reach_download();
  edges->downloads[0].second(fs::path("/tmp/f.deb"));
  edges->installs[0].done(fail("Linux package installation failed with exit code 126"));
  EXPECT_EQ(edges->shown.back().dialog,
            (FlowDialog{"Update Installation Failed",
                        "Could not complete update installation: Linux package installation failed with exit code 126"
                        "\n\nYou can continue using the current version.",
                        "", ""}));
  EXPECT_FALSE(flow.checking());
  EXPECT_EQ(edges->relaunches, 0);
}

TEST(FlowRace, lets_exactly_one_of_many_simultaneous_requests_start_a_check) {
  auto edges = std::make_shared<ScriptedEdges>();
  UpdateFlow flow(edges, running_version);
  // The scripted edges are not thread-safe; only the winner touches them.
  constexpr int threads = 8;
  std::atomic<int> accepted{0};
  std::barrier start(threads);
  std::vector<std::jthread> callers;
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      if (flow.trigger(false)) accepted.fetch_add(1);
    });
  }
  callers.clear();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(edges->checks.size(), 1u);
}

}  // namespace
}  // namespace quillon::release
