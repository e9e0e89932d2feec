// The update flow on the desktop: its dialogs are the shell's native message
// dialogs, its progress window the shell's, its work runs on the task
// runtime.

#include <functional>
#include <memory>
#include <string>

#include "desktop_updates/updates.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/background.hpp"
#include "release_update/leftovers.hpp"
#include "runtime/runtime.hpp"
#include "shell/dialog.hpp"
#include "shell/progress_window.hpp"

namespace quillon::updates {
namespace {

// Set at start-up, before the event loop runs; read on a runtime thread.
RestartHooks restart_hooks;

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

// The single-instance name's bus calls wait for the bus daemon, and taking
// the name back asks again for a few seconds: both run on the blocking pool.
rt::Task<Result<void>> give_up_name() {
  return rt::run_blocking([] {
    if (restart_hooks.give_up_name) restart_hooks.give_up_name();
  });
}
rt::Task<Result<bool>> take_back_name() {
  // Without a name of its own (no session bus) there is nothing to lose.
  return rt::run_blocking([] { return !restart_hooks.take_back_name || restart_hooks.take_back_name(); });
}

class DesktopFlowEdges : public release::RuntimeFlowEdges {
 public:
  DesktopFlowEdges(std::string running_version, shell::App app)
      : RuntimeFlowEdges(std::move(running_version)), app_(std::move(app)) {}

  // The name is given back first: the new process must become the first
  // instance, not hand its launch over to this ending one. If the new
  // process cannot be started, this one takes the name back and goes on,
  // and the failure tells whether the name came back.
  rt::Task<release::RestartResult> relaunch() override {
    (void)co_await give_up_name();
    release::RestartResult started = co_await RuntimeFlowEdges::relaunch();
    if (started) {
      // Ends the way closing the window does, so everything this process
      // leaves behind is cleared on the way out.
      app_.exit(0);
      co_return started;
    }
    const Result<bool> back = co_await take_back_name();
    started.error().instance_name_lost = !back || !*back;
    co_return started;
  }

  rt::Task<bool> ask(const release::FlowDialog& dialog) override {
    return rt::until_called<bool>([message = message_dialog(dialog)](std::function<void(bool)> answer) {
      shell::show_message_dialog(message, std::move(answer));
    });
  }

  void tell(const release::FlowDialog& dialog) override { shell::show_message_dialog(message_dialog(dialog)); }

  std::unique_ptr<release::ProgressWindow> open_progress(const release::ProgressView& first,
                                                         std::function<void()> cancel) override {
    return std::make_unique<DesktopProgress>(shell::ProgressWindow::open(std::string(release::progress_title),
                                                                         std::string(release::cancel_label),
                                                                         progress_state(first), std::move(cancel)));
  }

 private:
  shell::App app_;
};

// The one flow of the process; it holds the process-wide "checking" flag.
// It is made by the first trigger, with the program's one application, and
// never destroyed: its tasks and dialog threads may still call into it
// while the process ends.
release::UpdateFlow& update_flow(const shell::App& app) {
  static auto* flow = new release::UpdateFlow(std::make_shared<DesktopFlowEdges>(std::string(build::version), app),
                                              std::string(build::version));
  return *flow;
}

}  // namespace

void set_restart_hooks(RestartHooks hooks) { restart_hooks = std::move(hooks); }

void trigger(shell::App app, bool interactive) { (void)update_flow(app).trigger(interactive); }

void finish_update_work(std::stop_token interrupted) {
  (void)release::TemporaryPackages::of_process().clear_before_exit(release::installation_exit_wait,
                                                                   std::move(interrupted));
}

void start_background_checks(shell::App app) {
  rt::spawn(release::run_check_schedule([app] { trigger(app, /*interactive=*/false); }));
}

}  // namespace quillon::updates
