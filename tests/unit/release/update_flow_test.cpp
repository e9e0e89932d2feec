/*
 * Drives the update flow from trigger to restart without network, package manager or window, and
 * checks the texts that report a download's progress. The flow reaches the outside through a set
 * of edges; here they store each request with its callback, so a test picks the moment and the
 * result of every check, download, installation and dialog. A test calls trigger(), then answers
 * the newest pending request through the fixture's helpers, which also run the event loop until
 * the flow waits again. Besides the recorded dialogs, views and requests, the tests watch the
 * flow's busy flag, because it decides whether another trigger is accepted.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <unistd.h>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "release_update/update_flow.hpp"
#include "release_update/update_flow_internals.hpp"
#include "test_support/release_versions.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using test::newer_version;
using test::running_version;

// Edges that record what the flow asks for and let the test answer later,
// in any order it likes. The flow runs on the test's own event loop, on the
// test's thread, so each answer is followed by settle().
struct ScriptedEdges : FlowEdges {
  // ask() fills answer and tell() leaves it empty, so a test can tell a dialog the flow waits for
  // from one it has merely put up.
  struct Shown {
    FlowDialog dialog;
    std::function<void(bool)> answer;  // empty: shown without waiting
  };
  // Entries stay after they are answered, and drop_pending() empties their answers without
  // removing them. Sizes therefore count the dialogs shown since the test began.
  std::vector<Shown> shown;
  // What the user sees, in order: "dialog <title>", "window <heading>",
  // "window closed".
  std::vector<std::string> seen;
  // An answered check is not removed, so the size counts checks started since the last
  // drop_pending(). A refused trigger must leave it unchanged.
  std::vector<std::function<void(Result<Decision>)>> checks;
  struct Download {
    AvailableUpdate update;
    DownloadOptions options;
    std::function<void(Result<fs::path>)> done;
  };
  // Like checks, this keeps finished entries. reach_download() expects exactly one entry, so a
  // test that calls it twice has to clear the list in between.
  std::vector<Download> downloads;
  struct Install {
    fs::path file;
    std::string format;
    std::function<void(Result<void>)> done;
  };
  std::vector<Install> installs;
  // The progress window: what it showed, and how to cancel through it.
  std::vector<ProgressView> views;
  // Holds the callback of the latest window; opening another window replaces it. It is empty until
  // a window has been opened.
  std::function<void()> cancel;
  int relaunches = 0;
  RestartResult relaunch_outcome;  // what the next relaunch answers
  // Whether the flow still held its flag when it closed the window.
  std::function<bool()> flow_busy;
  // One entry for each close, taken inside close() itself. Reading the flag after settle() could
  // not show whether it was cleared before or after the window went.
  std::vector<bool> busy_at_close;

  // The flow owns this object through a unique_ptr, while everything it records goes into the
  // edges, so a test can still read the record once the window is destroyed. The edges must
  // outlive it.
  struct Window : ProgressWindow {
    explicit Window(ScriptedEdges& edges) : edges(edges) {}
    void show(ProgressView view) override {
      // The heading has to be read before the next line moves the view away.
      edges.seen.push_back("window " + view.heading);
      edges.views.push_back(std::move(view));
    }
    void close() override {
      edges.seen.push_back("window closed");
      // The race test sets no flow_busy, and calling an empty std::function would throw.
      if (edges.flow_busy) edges.busy_at_close.push_back(edges.flow_busy());
    }
    ScriptedEdges& edges;
  };

  // The qualification is needed: inside this class the plain name finds this member function, not
  // the imported constant.
  const std::string& running_version() const override { return test::running_version; }
  // The task is suspended until the stored function is called. The lambda keeps its own copy of
  // the dialog because it can run after ask() has returned, when the caller's object may be gone.
  rt::Task<bool> ask(const FlowDialog& dialog) override {
    return rt::until_called<bool>([this, dialog](std::function<void(bool)> answer) {
      seen.push_back("dialog " + dialog.title);
      shown.push_back({dialog, std::move(answer)});
    });
  }
  void tell(const FlowDialog& dialog) override {
    seen.push_back("dialog " + dialog.title);
    shown.push_back({dialog, {}});
  }
  // The opening view is recorded just as show() records later ones, so views[0] is what the window
  // opened with and the first progress report is views[1].
  std::unique_ptr<ProgressWindow> open_progress(const ProgressView& first, std::function<void()> cancel_it) override {
    seen.push_back("window " + first.heading);
    views.push_back(first);
    cancel = std::move(cancel_it);
    return std::make_unique<Window>(*this);
  }
  rt::Task<Result<Decision>> check() override {
    return rt::until_called<Result<Decision>>([this](auto done) { checks.push_back(std::move(done)); });
  }
  // The copied options carry the progress callback and the stop token, which lets a test report
  // progress and observe a cancellation while the download is pending.
  rt::Task<Result<fs::path>> download(const AvailableUpdate& update, const DownloadOptions& options) override {
    return rt::until_called<Result<fs::path>>([this, update, options](auto done) {
      downloads.push_back({update, options, std::move(done)});
    });
  }
  rt::Task<Result<void>> install(const fs::path& file, const std::string& format) override {
    return rt::until_called<Result<void>>([this, file, format](auto done) {
      installs.push_back({file, format, std::move(done)});
    });
  }
  // Unlike the other awaited edges this one answers at once, so relaunch_outcome must be set
  // before the dialog that leads here is confirmed.
  rt::Task<RestartResult> relaunch() override {
    ++relaunches;
    co_return relaunch_outcome;
  }

  // Drops every pending answer: the flows waiting for one are destroyed.
  void drop_pending() {
    // Only the functions are released. Letting go of the last copy of a waiting task's function
    // destroys that task rather than resuming it.
    for (auto& s : shown) s.answer = {};
    checks.clear();
    downloads.clear();
    installs.clear();
    cancel = {};
  }
};

// The one offer used throughout. Its format, "deb", must arrive unchanged at install() together
// with the downloaded file.
const AvailableUpdate update{
    newer_version, "https://downloads.quillon.example/native/stable/releases/" + newer_version + "/linux/q.deb",
    std::string(64, 'a'), "deb"};

const FlowDialog offer_dialog{"Quillon Update Available",
                              "Quillon " + newer_version + " is available. You have " + running_version +
                                  ".\n\nWould you like to install the update now?",
                              "Install Update", "Later"};

const std::string downloading_heading = "Downloading Quillon " + newer_version + "\u2026";
const std::string installing_heading = "Installing Quillon " + newer_version + "\u2026";
// What the window opens with, before any report: no amount and no fraction, so the bar pulses
// instead of standing at zero.
const ProgressView connecting{downloading_heading, "", std::nullopt, true};
const ProgressView installing{installing_heading, "", std::nullopt, false};

// Supplies the loop, the edges and one flow to each test. The helpers act on the newest entry of
// their list, so each needs a matching request to be pending. Their ASSERT macros leave only the
// helper on failure; the calling test goes on.
class Flow : public testing::Test {
 protected:
  void SetUp() override {
    edges->flow_busy = [this] { return internals::checking(flow); };
  }
  void TearDown() override {
    // Flows still waiting end here, while the flow object lives.
    edges->drop_pending();
    // Runs what the dropped answers have queued on the loop now, before the fixture's members are
    // destroyed.
    settle();
  }

  // Runs the flow until it waits on an edge again.
  void settle() {
    // poll() leaves the context stopped once it runs out of work, and a stopped context runs
    // nothing. Without the restart a later settle() could return without having resumed the flow.
    io.restart();
    io.poll();
  }
  // For a dialog with two buttons, true is the first button, such as "Install Update", and false
  // is "Later" or closing it. A dialog without buttons is answered with false.
  void answer(bool confirmed) {
    ASSERT_TRUE(edges->shown.back().answer) << "the newest dialog asks nothing";
    edges->shown.back().answer(confirmed);
    settle();
  }
  void checked(Result<Decision> outcome) {
    edges->checks.back()(std::move(outcome));
    settle();
  }
  void downloaded(Result<fs::path> file) {
    edges->downloads.back().done(std::move(file));
    settle();
  }
  void installed(Result<void> outcome) {
    edges->installs.back().done(std::move(outcome));
    settle();
  }
  // The result is taken before the loop runs, so it tells whether this request was accepted. After
  // settle() an accepted flow has reached check(), and checked() may be called.
  bool trigger(bool interactive) {
    const bool accepted = flow.trigger(interactive);
    settle();
    return accepted;
  }
  // Runs a check to the offer and confirms it.
  void reach_download() {
    // An automatic check is enough here, because an offer is shown in both modes.
    ASSERT_TRUE(trigger(false));
    checked(Decision{update});
    ASSERT_EQ(edges->shown.back().dialog, offer_dialog);
    answer(true);
    ASSERT_EQ(edges->downloads.size(), 1u);
  }

  // The order of these members matters: flow is built from edges and a starter that uses io, and
  // destruction runs in reverse, so the flow goes first and the loop last.
  asio::io_context io;
  std::shared_ptr<ScriptedEdges> edges = std::make_shared<ScriptedEdges>();
  // An exception that escapes a flow is thrown again out of io.poll(), so it surfaces in the test
  // that called settle() instead of being lost. The null check is required, since rethrowing a
  // null exception_ptr is undefined.
  UpdateFlow::Starter on_the_test_loop() {
    return [this](rt::Task<void> task) {
      asio::co_spawn(io, std::move(task), [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
    };
  }
  UpdateFlow flow{edges, on_the_test_loop()};
};

// How a finished check is reported, by mode and outcome.
struct Row {
  // Becomes part of the generated test's name, so it must be unique within the table and use only
  // letters, digits and underscores.
  const char* name;
  bool interactive;
  Result<Decision> outcome;
  std::optional<FlowDialog> dialog;  // nothing: silent
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CheckOutcome : public Flow, public testing::WithParamInterface<Row> {};

// Follows one check to its end. A silent outcome must free the flow immediately; one with a dialog
// must keep it busy until that dialog is answered, and declining must lead to neither a download
// nor a window.
TEST_P(CheckOutcome, shows_its_dialog_and_clears_checking_when_the_table_says) {
  ASSERT_TRUE(trigger(GetParam().interactive));
  ASSERT_EQ(edges->checks.size(), 1u);
  EXPECT_TRUE(internals::checking(flow));
  checked(GetParam().outcome);
  if (!GetParam().dialog) {
    EXPECT_TRUE(edges->shown.empty());
    EXPECT_FALSE(internals::checking(flow));  // cleared at once, nothing shown
    return;
  }
  ASSERT_EQ(edges->shown.size(), 1u);
  EXPECT_EQ(edges->shown[0].dialog, *GetParam().dialog);
  EXPECT_TRUE(internals::checking(flow));  // held while the dialog is open
  EXPECT_FALSE(trigger(true));
  // This also works for the dialogs without buttons: in this table they come through ask(), so the
  // flow waits for them to be closed.
  answer(false);  // closed, or "Later"
  EXPECT_FALSE(internals::checking(flow));
  EXPECT_TRUE(edges->downloads.empty());
  EXPECT_TRUE(edges->views.empty());
  // Still one: the trigger refused above was dropped, not queued for later.
  EXPECT_EQ(edges->checks.size(), 1u);
}

// Each outcome appears once started by the user and once automatic. The mode decides only whether
// "up to date" and a failure are shown; an offer looks the same in both.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckOutcome,
    testing::Values(Row{"user_started_up_to_date", true, Decision{UpToDate{}},
                        FlowDialog{"Quillon Updates", "Quillon " + running_version + " is up to date.", "", ""}},
                    Row{"automatic_up_to_date", false, Decision{UpToDate{}}, std::nullopt},
                    Row{"user_started_failure", true, fail("The update service is unavailable. Try again later."),
                        FlowDialog{"Could Not Check for Updates",
                                   "The update service is unavailable. Try again later.\n\nInstalled version: " +
                                       running_version,
                                   "", ""}},
                    Row{"automatic_failure", false,
                        fail("Could not check for updates. Check your connection and try again."), std::nullopt},
                    Row{"user_started_offer_declined", true, Decision{update}, offer_dialog},
                    Row{"automatic_offer_declined", false, Decision{update}, offer_dialog}),
    [](const auto& info) { return std::string(info.param.name); });

// The first round is started by the user and the second is automatic, so a declined version is not
// held back even from a check nobody asked for.
TEST_F(Flow, brings_the_same_offer_back_at_the_next_check_after_later) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(trigger(round == 0));
    checked(Decision{update});
    EXPECT_EQ(edges->shown.back().dialog, offer_dialog);
    answer(false);
    EXPECT_FALSE(internals::checking(flow));
  }
  EXPECT_EQ(edges->shown.size(), 2u);
}

// Tries a request at each point where the flow waits: check, offer, download, installation and
// restart question. The counts at the end show that none of the five left a trace: one check, and
// two dialogs, the offer and "Update Ready".
TEST_F(Flow, drops_every_request_while_a_flow_runs) {
  ASSERT_TRUE(trigger(false));
  EXPECT_FALSE(trigger(true));  // checking
  checked(Decision{update});
  EXPECT_FALSE(trigger(true));  // the offer is open
  answer(true);
  EXPECT_FALSE(trigger(false));  // downloading
  downloaded(fs::path("/tmp/quillon-update-1.deb"));
  EXPECT_FALSE(trigger(true));  // installing
  installed({});
  EXPECT_FALSE(trigger(true));  // "Update Ready" is open
  EXPECT_EQ(edges->checks.size(), 1u);
  EXPECT_EQ(edges->shown.size(), 2u);
}

// The whole successful path in one test, including the order in which the window and the dialogs
// appear.
TEST_F(Flow, downloads_in_a_progress_window_installs_and_offers_a_restart_that_relaunches) {
  reach_download();
  EXPECT_EQ(edges->downloads[0].update, update);
  ASSERT_EQ(edges->views.size(), 1u);
  EXPECT_EQ(edges->views[0], connecting);

  // The download's reports reach the window as they come.
  const auto& report = edges->downloads[0].options.on_progress;
  // The reference above points into the downloads vector, so it holds only while no further
  // download is recorded.
  ASSERT_TRUE(report);
  report({.received = 0, .total = 45'000'000});
  report({.received = 12'345'678, .total = 45'000'000});
  // The opening view plus two reports. The loop is not run in between, so a report must reach the
  // window within the call itself.
  ASSERT_EQ(edges->views.size(), 3u);
  EXPECT_EQ(edges->views[1], (ProgressView{downloading_heading, "0.0 of 45.0 MB", 0.0, true}));
  EXPECT_EQ(edges->views[2].amount, "12.3 of 45.0 MB");
  // 12,345,678 of 45,000,000 is about 0.274. The fraction comes from the exact byte counts, not
  // from the rounded 12.3 in the text.
  EXPECT_DOUBLE_EQ(*edges->views[2].fraction, 12'345'678.0 / 45'000'000.0);
  EXPECT_TRUE(internals::checking(flow));

  downloaded(fs::path("/tmp/quillon-update-7.deb"));
  ASSERT_EQ(edges->installs.size(), 1u);
  EXPECT_EQ(edges->installs[0].file, "/tmp/quillon-update-7.deb");
  EXPECT_EQ(edges->installs[0].format, "deb");
  EXPECT_EQ(edges->views.back(), installing);
  EXPECT_TRUE(internals::checking(flow));

  installed({});
  EXPECT_EQ(edges->shown.back().dialog,
            (FlowDialog{
                "Update Ready",
                "Quillon " + newer_version + " was installed successfully.\n\nRestart Quillon now to finish updating?",
                "Restart Now", "Later"}));
  // The window went before the dialog came.
  EXPECT_EQ(edges->seen,
            (std::vector<std::string>{"dialog Quillon Update Available", "window " + downloading_heading,
                                      "window " + downloading_heading, "window " + downloading_heading,
                                      "window " + installing_heading, "window closed", "dialog Update Ready"}));
  EXPECT_TRUE(internals::checking(flow));
  // relaunch_outcome was left at its default, which holds no failure, so the flow takes the
  // restart as under way.
  answer(true);
  EXPECT_EQ(edges->relaunches, 1);
  EXPECT_TRUE(internals::checking(flow));  // the process ends; nothing else may start
}

TEST_F(Flow, a_cancelled_download_stops_its_transfer_shows_nothing_and_lets_the_next_check_start) {
  reach_download();
  // A copy of the token still shares the stop state with the flow, so it sees the request made
  // through cancel().
  const std::stop_token transfer = edges->downloads[0].options.stop;
  EXPECT_FALSE(transfer.stop_requested());
  ASSERT_TRUE(edges->cancel);
  edges->cancel();  // the window's Cancel, or closing it
  EXPECT_TRUE(transfer.stop_requested());
  EXPECT_TRUE(internals::checking(flow));  // until the transfer has stopped
  // Plays the transfer's part: once asked to stop, it ends with the cancellation text. That text
  // must not be reported as a failed download.
  downloaded(fail(std::string(cancelled_download_message)));
  EXPECT_FALSE(internals::checking(flow));
  EXPECT_EQ(edges->shown.size(), 1u);  // the offer only
  EXPECT_TRUE(edges->installs.empty());
  EXPECT_EQ(edges->seen.back(), "window closed");
  // The flow was idle before its window went, so a check asked for once the
  // window has gone is never dropped.
  EXPECT_EQ(edges->busy_at_close, std::vector<bool>{false});
  EXPECT_TRUE(trigger(true));
  checked(Decision{update});
  EXPECT_EQ(edges->shown.back().dialog, offer_dialog);
}

// Covers the race in which the stop request comes too late for the transfer. The download then
// succeeds, yet the cancellation wins. A real file is used because its deletion is what the test
// observes.
TEST_F(Flow, a_package_that_arrives_whole_as_the_user_cancels_is_deleted_and_not_installed) {
  reach_download();
  // The process id keeps test processes running at the same time from sharing one file.
  const fs::path file = fs::temp_directory_path() / ("quillon-flow-test-" + std::to_string(::getpid()) + ".deb");
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the flow hears of it.
  std::ofstream(file) << "package";
  edges->cancel();
  downloaded(file);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(edges->installs.empty());
  EXPECT_EQ(edges->shown.size(), 1u);
  EXPECT_FALSE(internals::checking(flow));
}

TEST_F(Flow, clears_checking_when_the_restart_is_put_off) {
  reach_download();
  downloaded(fs::path("/tmp/f.deb"));
  installed({});
  answer(false);
  EXPECT_EQ(edges->relaunches, 0);
  EXPECT_FALSE(internals::checking(flow));
  EXPECT_TRUE(trigger(false));  // and a later check starts afresh
}

// Runs the whole path twice on the same flow, so the second round also shows that a failed restart
// leaves the flow able to check, download and install again.
TEST_F(Flow, stays_and_says_why_when_the_new_process_cannot_be_started) {
  const std::string failed = "Quillon " + newer_version +
                             " was installed successfully, but Quillon could not restart itself: "
                             "/opt/Quillon.AppImage: Exec format error\n\n";
  const std::string close_and_start = "Close Quillon and start it again to finish updating.";
  // Whether this process got its single-instance name back, and the text.
  for (const auto& [name_lost, message] : {
           std::pair{false, failed + close_and_start},
           std::pair{true, failed +
                               "This window can no longer receive sign-ins from the browser, and starting Quillon "
                               "again would open a second copy. " +
                               close_and_start},
       }) {
    SCOPED_TRACE(name_lost ? "name lost" : "name kept");
    // The count carries over from the first round, so each round compares with its own starting
    // value.
    const int before = edges->relaunches;
    edges->downloads.clear();  // the earlier flow's, long ended
    reach_download();
    downloaded(fs::path("/tmp/f.deb"));
    installed({});
    // Must come before the confirmation below, because relaunch() reads it as soon as the flow
    // gets there.
    edges->relaunch_outcome = std::unexpected(
        RestartFailure{.reason = "/opt/Quillon.AppImage: Exec format error", .instance_name_lost = name_lost});
    answer(true);
    EXPECT_EQ(edges->relaunches, before + 1);
    EXPECT_EQ(edges->shown.back().dialog, (FlowDialog{"Could Not Restart Quillon", message, "", ""}));
    EXPECT_FALSE(internals::checking(flow));  // idle while the dialog is still open
  }
  EXPECT_TRUE(trigger(true));
}

// A failed download or installation: the window goes, then the dialog
// comes, and the flow is idle while the dialog is still open.
struct FailureRow {
  const char* name;
  // Chooses the failing step: true lets the download succeed and fails the installation, false
  // fails the download itself.
  bool in_installation;
  std::string failure;
  FlowDialog dialog;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class Failure : public Flow, public testing::WithParamInterface<FailureRow> {};

// Both steps must end alike: window closed, a dialog that waits for nothing, no relaunch, and a
// flow that accepts the next request.
TEST_P(Failure, closes_the_window_reports_the_failure_and_is_idle_while_its_dialog_is_open) {
  reach_download();
  if (GetParam().in_installation) {
    downloaded(fs::path("/tmp/f.deb"));
    installed(fail(GetParam().failure));
  } else {
    downloaded(fail(GetParam().failure));
    EXPECT_TRUE(edges->installs.empty());
  }
  EXPECT_EQ(edges->shown.back().dialog, GetParam().dialog);
  EXPECT_FALSE(edges->shown.back().answer);
  // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
  // around.
  ASSERT_GE(edges->seen.size(), 2u);
  EXPECT_EQ(edges->seen[edges->seen.size() - 2], "window closed");
  EXPECT_FALSE(internals::checking(flow));
  EXPECT_EQ(edges->relaunches, 0);
  EXPECT_TRUE(trigger(true));  // a new check starts while the dialog is open
  // The first check belongs to reach_download(), the second to the trigger just above.
  EXPECT_EQ(edges->checks.size(), 2u);
}

// The failure text must appear word for word inside the dialog's sentence, between the lead-in and
// the advice.
INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    testing::Values(
        FailureRow{"download", false, "Integrity error: checksum mismatch (expected A, got b)",
                   FlowDialog{"Update Download Failed",
                              "Could not download update: Integrity error: checksum mismatch (expected A, got b)\n\n"
                              "Please check your internet connection and try again.",
                              "", ""}},
        FailureRow{"installation", true, "Linux package installation failed with exit code 126",
                   FlowDialog{"Update Installation Failed",
                              "Could not complete update installation: Linux package installation failed with exit "
                              "code 126\n\nYou can continue using the current version.",
                              "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// No answer ever arrives here, so the flag has to be cleared by the destruction of the waiting
// task, not by a step the flow would take after resuming.
TEST_F(Flow, is_idle_again_when_a_waiting_flow_is_destroyed) {
  reach_download();
  EXPECT_TRUE(internals::checking(flow));
  edges->drop_pending();  // as a shutdown destroys the tasks that wait
  settle();
  EXPECT_FALSE(internals::checking(flow));
}

// Uses a flow of its own beside the fixture's, which stays idle. Both share the edges and the
// loop, so the helpers work for this one too.
TEST_F(Flow, goes_on_to_its_end_when_its_owner_is_gone_meanwhile) {
  // The program's flow goes with the application's assembly, while a check
  // may still be waiting for an answer.
  auto owned = std::make_unique<UpdateFlow>(edges, on_the_test_loop());
  ASSERT_TRUE(owned->trigger(false));
  settle();
  checked(Decision{update});
  ASSERT_EQ(edges->shown.back().dialog, offer_dialog);
  // From here on the running task can rely only on what it holds itself. It still has to start the
  // download, close its window and report the failure.
  owned.reset();
  answer(true);
  ASSERT_EQ(edges->downloads.size(), 1u);
  downloaded(fail("Download request failed: Couldn't connect to server"));
  EXPECT_EQ(edges->shown.back().dialog.title, "Update Download Failed");
  EXPECT_EQ(edges->seen.back(), "dialog Update Download Failed");
}

// The flag must be tested and set in one step. If two callers could both find it clear, both
// counters could exceed one.
TEST(FlowRace, lets_exactly_one_of_many_simultaneous_requests_start_a_check) {
  asio::io_context io;
  auto edges = std::make_shared<ScriptedEdges>();
  std::atomic<int> started{0};
  {
    // Declared in an inner scope so that the flow is destroyed before the edges and the loop it
    // uses.
    UpdateFlow flow(edges, [&](rt::Task<void> task) {
      // Runs on whichever thread wins. Nobody is running the loop yet, so co_spawn only queues the
      // task; its body starts in io.poll() on the test's thread, and the edges' unlocked vectors
      // are not touched by the callers.
      started.fetch_add(1);
      asio::co_spawn(io, std::move(task), asio::detached);
    });
    constexpr int threads = 8;
    std::atomic<int> accepted{0};
    // Holds the callers until all eight have arrived, so that their trigger() calls overlap as
    // much as possible.
    std::barrier start(threads);
    std::vector<std::jthread> callers;
    for (int i = 0; i < threads; ++i) {
      callers.emplace_back([&] {
        start.arrive_and_wait();
        if (flow.trigger(false)) accepted.fetch_add(1);
      });
    }
    // Destroying a jthread joins it, so both counters are final below and no caller still uses the
    // flow.
    callers.clear();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(started.load(), 1);
    io.poll();
    EXPECT_EQ(edges->checks.size(), 1u);
    // Ends the one waiting flow while the flow object still exists, as TearDown() does for the
    // fixture.
    edges->drop_pending();
    io.restart();
    io.poll();
  }
}

// The amount line: megabytes of 10^6 bytes, one decimal, rounded half up.
struct AmountRow {
  std::uint64_t received;
  std::optional<std::uint64_t> total;
  const char* text;
};

// The halves matter most: 49,999 bytes give 0.0 and 50,000 give 0.1. 7,250,000 is exactly 7.25,
// which must read 7.3, where rounding half to even would give 7.2. The largest 64-bit count is
// included because adding 50,000 to it before dividing would wrap around. 999,999 checks that
// rounding carries into the whole number.
TEST(DownloadAmount, reads_in_megabytes_with_one_decimal) {
  const AmountRow rows[] = {
      {0, 45'000'000, "0.0 of 45.0 MB"},
      {49'999, 45'000'000, "0.0 of 45.0 MB"},
      {50'000, 45'000'000, "0.1 of 45.0 MB"},
      {12'345'678, 45'000'000, "12.3 of 45.0 MB"},
      {12'350'000, 12'350'000, "12.4 of 12.4 MB"},
      {999'999, 1'000'000, "1.0 of 1.0 MB"},
      {1'048'576, 4'194'304, "1.0 of 4.2 MB"},  // binary sizes still count in 10^6
      {0, 0, "0.0 of 0.0 MB"},
      {2'000'000'000'000, 2'500'000'000'000, "2000000.0 of 2500000.0 MB"},
      {std::numeric_limits<std::uint64_t>::max(), std::nullopt, "18446744073709.6 MB"},
      {0, std::nullopt, "0.0 MB"},
      {7'250'000, std::nullopt, "7.3 MB"},
  };
  for (const AmountRow& row : rows) {
    EXPECT_EQ(download_amount_text({.received = row.received, .total = row.total}), row.text)
        << row.received << " of " << (row.total ? std::to_string(*row.total) : "unknown");
  }
}

// With a known length the fraction is received over total, so 3,000,000 of 12,000,000 gives 0.25.
TEST(DownloadView, follows_the_amount_or_pulses_without_a_length) {
  const std::string version = "2.0.0";
  EXPECT_EQ(downloading_view(version, {.received = 3'000'000, .total = 12'000'000}),
            (ProgressView{"Downloading Quillon 2.0.0\u2026", "3.0 of 12.0 MB", 0.25, true}));
  // No length: no fraction, so the bar pulses, and the amount stands alone.
  EXPECT_EQ(downloading_view(version, {.received = 3'000'000, .total = std::nullopt}),
            (ProgressView{"Downloading Quillon 2.0.0\u2026", "3.0 MB", std::nullopt, true}));
  // An empty body is whole at once; more than announced never overfills.
  EXPECT_EQ(downloading_view(version, {.received = 0, .total = 0}).fraction, 1.0);
  // 13 of 12 million would be about 1.083, so the result has to be capped at 1.0.
  EXPECT_EQ(downloading_view(version, {.received = 13'000'000, .total = 12'000'000}).fraction, 1.0);
}

}  // namespace
}  // namespace quillon::release
