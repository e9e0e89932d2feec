#include "desktop_edges.hpp"

#include "release_update/background.hpp"
#include "release_update/install.hpp"
#include "runtime/runtime.hpp"
#include "shell/dialog.hpp"
#include "shell/progress_window.hpp"

namespace quillon::updates {
namespace {

shell::MessageDialog message_dialog(const release::FlowDialog& dialog) {
  shell::MessageDialog message{.title = dialog.title, .message = dialog.message};
  if (!dialog.confirm_label.empty()) {
    message.ok_label = dialog.confirm_label;
    message.cancel_label = dialog.decline_label;
  }
  return message;
}

shell::ProgressState progress_state(release::ProgressView view) {
  return {.heading = std::move(view.heading),
          .detail = std::move(view.amount),
          .fraction = view.fraction,
          .cancellable = view.cancellable};
}

class DesktopProgress : public release::ProgressWindow {
 public:
  explicit DesktopProgress(shell::ProgressWindow window) : window_(std::move(window)) {}
  void show(release::ProgressView view) override { window_.show(progress_state(std::move(view))); }
  void close() override { window_.close(); }

 private:
  shell::ProgressWindow window_;
};

}  // namespace

DesktopFlowEdges::DesktopFlowEdges(std::string running_version, RestartHooks hooks, shell::App app)
    : running_version_(std::move(running_version)), hooks_(std::move(hooks)), app_(std::move(app)) {}

rt::Task<bool> DesktopFlowEdges::ask(const release::FlowDialog& dialog) {
  return rt::until_called<bool>([message = message_dialog(dialog)](std::function<void(bool)> answer) {
    shell::show_message_dialog(message, std::move(answer));
  });
}

void DesktopFlowEdges::tell(const release::FlowDialog& dialog) { shell::show_message_dialog(message_dialog(dialog)); }

std::unique_ptr<release::ProgressWindow> DesktopFlowEdges::open_progress(const release::ProgressView& first,
                                                                         std::function<void()> cancel) {
  return std::make_unique<DesktopProgress>(shell::ProgressWindow::open(
      release::progress_title(), std::string(release::cancel_label), progress_state(first), std::move(cancel)));
}

// The work itself, for this build's platform: the transfers on the blocking
// pool, the installation awaiting the package tool.
rt::Task<Result<release::Decision>> DesktopFlowEdges::check() {
  return release::check(running_version_, std::string(release::linux_platform),
                        std::string(release::this_architecture));
}

rt::Task<Result<std::filesystem::path>> DesktopFlowEdges::download(const release::AvailableUpdate& update,
                                                                   const release::DownloadOptions& options) {
  return release::download_and_verify_artifact(update.url, update.sha256, update.format, options);
}

rt::Task<Result<void>> DesktopFlowEdges::install(const std::filesystem::path& file, const std::string& format) {
  return release::run_installation(file, format);
}

// The single-instance name's bus calls wait for the bus daemon, and taking
// the name back asks again for a few seconds: both run on the blocking pool.
// The edges outlive these jobs: the flow's task holds them until it ends.
rt::Task<Result<void>> DesktopFlowEdges::give_up_name() {
  return rt::run_blocking([this] {
    if (hooks_.give_up_name) hooks_.give_up_name();
  });
}

rt::Task<Result<bool>> DesktopFlowEdges::take_back_name() {
  // Without a name of its own (no session bus) there is nothing to lose.
  return rt::run_blocking([this] { return !hooks_.take_back_name || hooks_.take_back_name(); });
}

// The name is given back first: the new process must become the first
// instance, not hand its launch over to this ending one. If the new process
// cannot be started, this one takes the name back and goes on, and the
// failure tells whether the name came back.
rt::Task<release::RestartResult> DesktopFlowEdges::relaunch() {
  // The hook reports nothing and the job cannot fail but by an exception,
  // whose text standard error already shows; the new start goes ahead
  // either way, and the name is asked for again if it fails.
  (void)co_await give_up_name();
  Result<void> started = release::start_new_instance();
  if (started) {
    // Ends the way closing the window does, so everything this process
    // leaves behind is cleared on the way out.
    app_.exit(0);
    co_return release::RestartResult{};
  }
  const Result<bool> back = co_await take_back_name();
  co_return std::unexpected(
      release::RestartFailure{.reason = std::move(started).error(), .instance_name_lost = !back || !*back});
}

}  // namespace quillon::updates
