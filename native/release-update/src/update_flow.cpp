#include "release_update/update_flow.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stop_token>
#include <utility>

#include "quillon/build_settings.hpp"
#include "release_update/leftovers.hpp"

namespace quillon::release {
namespace {

// Holds the flow's one-at-a-time flag from the accepted trigger until the
// flow ends, however it ends: its last step, or the task destroyed at
// shutdown.
class Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(&flag) {}
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() { end(); }
  // Lets the next check start.
  void end() {
    if (flag_ != nullptr) flag_->store(false, std::memory_order_release);
    flag_ = nullptr;
  }
  // The process is ending for a restart: nothing may start meanwhile.
  void keep() { flag_ = nullptr; }

 private:
  std::atomic<bool>* flag_;
};

// The product's name, as the dialogs and the progress window write it.
std::string product() { return std::string(build::product_name); }

// Megabytes with one decimal, rounded half up, in integer arithmetic: no
// locale can turn the point into a comma, and no byte count overflows.
std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = bytes / 100'000 + (bytes % 100'000 >= 50'000 ? 1 : 0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

FlowDialog check_failed_dialog(const std::string& failure, const std::string& running_version) {
  return {.title = "Could Not Check for Updates", .message = failure + "\n\nInstalled version: " + running_version};
}

FlowDialog up_to_date_dialog(const std::string& running_version) {
  return {.title = product() + " Updates", .message = product() + " " + running_version + " is up to date."};
}

FlowDialog offer_dialog(const AvailableUpdate& update, const std::string& running_version) {
  return {.title = product() + " Update Available",
          .message = product() + " " + update.version + " is available. You have " + running_version +
                     ".\n\nWould you like to install the update now?",
          .confirm_label = "Install Update",
          .decline_label = "Later"};
}

FlowDialog ready_dialog(const std::string& version) {
  return {.title = "Update Ready",
          .message = product() + " " + version + " was installed successfully.\n\nRestart " + product() +
                     " now to finish updating?",
          .confirm_label = "Restart Now",
          .decline_label = "Later"};
}

FlowDialog restart_failed_dialog(const std::string& version, const RestartFailure& failure) {
  std::string message = product() + " " + version + " was installed successfully, but " + product() +
                        " could not restart itself: " + failure.reason;
  message += "\n\n";
  if (failure.instance_name_lost) {
    message += "This window can no longer receive sign-ins from the browser, and starting " + product() +
               " again would open a second copy. ";
  }
  message += "Close " + product() + " and start it again to finish updating.";
  return {.title = "Could Not Restart " + product(), .message = std::move(message)};
}

std::string downloading_heading(const std::string& version) {
  return "Downloading " + product() + " " + version + "\u2026";
}

ProgressView installing_view(const std::string& version) {
  return {.heading = "Installing " + product() + " " + version + "\u2026",
          .amount = "",
          .fraction = {},
          .cancellable = false};
}

// The download's options: its progress goes to the window, and the window's
// Cancel stops it. Built outside the coroutine: g++ 12 mishandles lambdas
// made in a coroutine body that copy its locals.
DownloadOptions watched_by(ProgressWindow& window, const std::string& version, std::stop_token stop) {
  return {.on_progress = [&window, version](
                             const DownloadProgress& progress) { window.show(downloading_view(version, progress)); },
          .stop = std::move(stop)};
}

std::function<void()> requests_stop_of(std::stop_source source) {
  return [source]() mutable { source.request_stop(); };
}

// Calls trigger after first_check_delay, then again check_interval after
// each call has returned, for ever.
rt::Task<void> run_check_schedule(std::function<void()> trigger) {
  co_await rt::sleep_for(first_check_delay);
  for (;;) {
    trigger();
    co_await rt::sleep_for(check_interval);
  }
}

}  // namespace

struct UpdateFlow::State {
  std::shared_ptr<FlowEdges> edges;
  Starter start;
  std::atomic<bool> checking{false};
};

bool UpdateFlow::begin(const std::shared_ptr<State>& state, bool interactive) {
  // One atomic step tests and sets, so two requests at the same moment
  // cannot both start a check.
  if (state->checking.exchange(true)) return false;
  state->start(run(state, interactive));
  return true;
}

// Every value that goes into a co_await expression is named first: g++ 12
// can destroy a temporary of a co_await expression twice.
rt::Task<void> UpdateFlow::run(std::shared_ptr<State> state, bool interactive) {
  Busy busy(state->checking);
  FlowEdges& edges = *state->edges;
  const std::string running_version = edges.running_version();

  // The check. An automatic one stays silent unless it finds a release.
  const Result<Decision> decision = co_await edges.check();
  if (!decision) {
    if (!interactive) co_return;
    const FlowDialog failed = check_failed_dialog(decision.error(), running_version);
    (void)co_await edges.ask(failed);
    co_return;
  }
  if (std::holds_alternative<UpToDate>(*decision)) {
    if (!interactive) co_return;
    const FlowDialog up_to_date = up_to_date_dialog(running_version);
    (void)co_await edges.ask(up_to_date);
    co_return;
  }
  const AvailableUpdate& update = std::get<AvailableUpdate>(*decision);
  const FlowDialog offer = offer_dialog(update, running_version);
  if (!co_await edges.ask(offer)) co_return;

  // The download, in a window that shows its progress; its Cancel (or
  // closing it) stops the transfer at once.
  std::stop_source cancel;
  // Until the server answers, nothing is known about the amount.
  const ProgressView starting{.heading = downloading_heading(update.version), .amount = "", .fraction = {}};
  std::unique_ptr<ProgressWindow> window = edges.open_progress(starting, requests_stop_of(cancel));
  const DownloadOptions watched = watched_by(*window, update.version, cancel.get_token());
  const Result<std::filesystem::path> file = co_await edges.download(update, watched);
  if (cancel.stop_requested()) {
    // A package that arrived whole just as the user cancelled goes too.
    if (file) TemporaryPackages::of_process().remove(*file);
    // Idle before the window goes: once it has gone, a new check starts.
    busy.end();
    window->close();
    co_return;
  }
  if (!file) {
    // The window goes before the dialog comes (both are queued in order).
    window->close();
    edges.tell({.title = "Update Download Failed",
                .message = "Could not download update: " + file.error() +
                           "\n\nPlease check your internet connection and try again."});
    // Ending clears the flag while the dialog is still open: a new check may
    // start at once.
    co_return;
  }

  // The installation is never interrupted: the window cannot cancel it.
  window->show(installing_view(update.version));
  const Result<void> installed = co_await edges.install(*file, update.format);
  window->close();
  if (!installed) {
    edges.tell({.title = "Update Installation Failed",
                .message = "Could not complete update installation: " + installed.error() +
                           "\n\nYou can continue using the current version."});
    co_return;
  }

  const FlowDialog ready = ready_dialog(update.version);
  if (!co_await edges.ask(ready)) co_return;
  const RestartResult restarted = co_await edges.relaunch();
  if (restarted) {
    // This process is ending; the flow stays busy until it has.
    busy.keep();
    co_return;
  }
  edges.tell(restart_failed_dialog(update.version, restarted.error()));
}

std::string progress_title() { return product() + " Update"; }

std::string download_amount_text(const DownloadProgress& progress) {
  if (!progress.total) return megabytes(progress.received) + " MB";
  return megabytes(progress.received) + " of " + megabytes(*progress.total) + " MB";
}

ProgressView downloading_view(const std::string& version, const DownloadProgress& progress) {
  std::optional<double> fraction;
  if (progress.total) {
    fraction = *progress.total == 0
                   ? 1.0
                   : std::min(1.0, static_cast<double>(progress.received) / static_cast<double>(*progress.total));
  }
  return {.heading = downloading_heading(version),
          .amount = download_amount_text(progress),
          .fraction = fraction,
          .cancellable = true};
}

UpdateFlow::UpdateFlow(std::shared_ptr<FlowEdges> edges, Starter start) : state_(std::make_shared<State>()) {
  state_->edges = std::move(edges);
  state_->start = std::move(start);
}

UpdateFlow::~UpdateFlow() = default;

bool UpdateFlow::trigger(bool interactive) { return begin(state_, interactive); }

bool internals::checking(const UpdateFlow& flow) { return flow.state_->checking.load(); }

void UpdateFlow::start_schedule() {
  // The schedule holds the flow's state weakly: once the flow is gone, its
  // ticks start nothing.
  state_->start(run_check_schedule([weak = std::weak_ptr<State>(state_)] {
    if (const auto state = weak.lock()) (void)begin(state, /*interactive=*/false);
  }));
}

}  // namespace quillon::release
