// The update flow: one check at a time, the dialogs that report and offer,
// then the download with a window that shows its progress and can cancel
// it, the installation and the offer to restart. The flow is one task that
// reads from the check to the restart; what it shows and what it waits for
// goes through edges that the program supplies (dialogs, the progress
// window, background work, the relaunch), so it runs the same with the real
// desktop and with a scripted stand-in.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "release_update/download.hpp"
#include "release_update/evaluate.hpp"
#include "runtime/runtime.hpp"
#include "standards/result.hpp"

namespace quillon::release {

struct FlowDialog {
  std::string title;
  std::string message;
  // The confirming and the declining button; both empty: the platform's
  // single OK button.
  std::string confirm_label;
  std::string decline_label;
  friend bool operator==(const FlowDialog&, const FlowDialog&) = default;
};

// What the progress window shows at one moment.
struct ProgressView {
  std::string heading;
  // The amount line, "12.3 of 45.0 MB"; empty while installing.
  std::string amount;
  // How much is done, 0 to 1; nothing: the bar pulses.
  std::optional<double> fraction;
  bool cancellable = true;
  friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

// The window that follows the download and the installation. Its calls may
// come from any thread.
class ProgressWindow {
 public:
  // Destroying the handle closes the window.
  virtual ~ProgressWindow() = default;
  virtual void show(ProgressView view) = 0;
  virtual void close() = 0;
};

// The first automatic check comes shortly after start, once the window is
// up; later ones every six hours.
inline constexpr std::chrono::seconds first_check_delay{3};
inline constexpr std::chrono::seconds check_interval{21600};

// The title of the progress window ("Quillon Update", after the product's
// name) and its one button.
[[nodiscard]] std::string progress_title();
inline constexpr std::string_view cancel_label = "Cancel";

// Why a restart after the update did not happen.
struct RestartFailure {
  // Why the new process could not be started.
  std::string reason;
  // This process gave its single-instance name up for the new one and could
  // not take it back: a later launch, or a sign-in's return from the
  // browser, now starts a second instance instead of coming here.
  bool instance_name_lost = false;
  friend bool operator==(const RestartFailure&, const RestartFailure&) = default;
};
using RestartResult = std::expected<void, RestartFailure>;

// What the flow shows takes effect in the order the flow asks for it: a
// progress window it closes is gone before the dialog it shows next.
class FlowEdges {
 public:
  virtual ~FlowEdges() = default;
  // The version of the running program: what the check compares against
  // and the dialogs name.
  [[nodiscard]] virtual const std::string& running_version() const = 0;
  // Shows an information dialog and waits for its answer: true only when the
  // confirming button was chosen.
  [[nodiscard]] virtual rt::Task<bool> ask(const FlowDialog& dialog) = 0;
  // Shows an information dialog without waiting for it.
  virtual void tell(const FlowDialog& dialog) = 0;
  // Opens the progress window (progress_title, one cancel_label button).
  // `cancel` runs once when the user cancels: the button, or closing the
  // window, while the view is cancellable.
  [[nodiscard]] virtual std::unique_ptr<ProgressWindow> open_progress(const ProgressView& first,
                                                                      std::function<void()> cancel) = 0;
  [[nodiscard]] virtual rt::Task<Result<Decision>> check() = 0;
  [[nodiscard]] virtual rt::Task<Result<std::filesystem::path>> download(const AvailableUpdate& update,
                                                                         const DownloadOptions& options) = 0;
  // Installs the file, then deletes it whatever the outcome.
  [[nodiscard]] virtual rt::Task<Result<void>> install(const std::filesystem::path& file,
                                                       const std::string& format) = 0;
  // Starts the program anew and then ends this process. When the new
  // process cannot be started, this one goes on, takes its single-instance
  // name back if it can, and the failure says why and whether it could.
  [[nodiscard]] virtual rt::Task<RestartResult> relaunch() = 0;
};

// The amount line of a download in megabytes (10^6 bytes, as the desktop's
// file manager counts them) with one decimal: "12.3 of 45.0 MB", or
// "12.3 MB" when the server announced no length.
[[nodiscard]] std::string download_amount_text(const DownloadProgress& progress);

// The progress window while the download runs: the bar follows the amount,
// or pulses when the server announced no length.
[[nodiscard]] ProgressView downloading_view(const std::string& version, const DownloadProgress& progress);

class UpdateFlow;
namespace internals {
[[nodiscard]] bool checking(const UpdateFlow& flow);
}

// The program's one update flow. Its owner may destroy it at any time: a
// check under way holds what it uses (the edges and the one-at-a-time flag)
// until it ends, and the schedule of automatic checks starts nothing once
// the flow is gone.
class UpdateFlow {
 public:
  // Runs a started flow, or the schedule, as a detached task; the program's
  // is rt::spawn.
  using Starter = std::function<void(rt::Task<void>)>;

  explicit UpdateFlow(std::shared_ptr<FlowEdges> edges, Starter start = rt::spawn);
  UpdateFlow(const UpdateFlow&) = delete;
  UpdateFlow& operator=(const UpdateFlow&) = delete;
  ~UpdateFlow();

  // Starts a check unless one is under way (then the request is dropped
  // without notice) and tells which it was. `interactive` checks report
  // every outcome; the others stay silent unless a newer release exists.
  bool trigger(bool interactive);

  // Starts the automatic checks: the first after first_check_delay, then
  // one every check_interval, each a trigger(false), for as long as this
  // flow exists.
  void start_schedule();

 private:
  // Only the tests ask whether a check is under way (update_flow_internals.hpp).
  friend bool internals::checking(const UpdateFlow& flow);

  // The edges, the flag and the starter, held by every task of the flow.
  struct State;
  static bool begin(const std::shared_ptr<State>& state, bool interactive);
  static rt::Task<void> run(std::shared_ptr<State> state, bool interactive);

  std::shared_ptr<State> state_;
};

}  // namespace quillon::release
