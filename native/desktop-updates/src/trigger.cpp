// The update flow on the desktop: its dialogs are the shell's native message
// dialogs, its work runs on the task runtime.

#include <memory>
#include <string>

#include "desktop_updates/updates.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/background.hpp"
#include "runtime/runtime.hpp"
#include "shell/dialog.hpp"

namespace quillon::updates {
namespace {

class DesktopFlowEdges : public release::RuntimeFlowEdges {
 public:
  using RuntimeFlowEdges::RuntimeFlowEdges;

  void show(release::FlowDialog dialog, std::function<void(bool)> closed) override {
    shell::MessageDialog message{.title = std::move(dialog.title), .message = std::move(dialog.message)};
    if (!dialog.confirm_label.empty()) {
      message.ok_label = std::move(dialog.confirm_label);
      message.cancel_label = std::move(dialog.decline_label);
    }
    shell::show_message_dialog(std::move(message), std::move(closed));
  }
};

// The one flow of the process; it holds the process-wide "checking" flag.
// It is never destroyed: its tasks and dialog threads may still call into it
// while the process ends.
release::UpdateFlow& update_flow() {
  static auto* flow = new release::UpdateFlow(
      std::make_shared<DesktopFlowEdges>(std::string(build::version)), std::string(build::version));
  return *flow;
}

}  // namespace

void trigger(shell::App, bool interactive) { (void)update_flow().trigger(interactive); }

void start_background_checks(shell::App app) {
  rt::spawn(release::run_check_schedule([app] { trigger(app, /*interactive=*/false); }));
}

}  // namespace quillon::updates
