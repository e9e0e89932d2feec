// The lifetime of the program's update flow: made when the window is set
// up, ended with the application's assembly, its leftovers cleared on the
// way out.
#include <string>

#include "desktop_edges.hpp"
#include "desktop_updates/updates.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/leftovers.hpp"
#include "release_update/update_flow.hpp"

namespace quillon::updates {

Updates::Updates(RestartHooks hooks) : hooks_(std::move(hooks)) {}

// A check still under way holds what it uses until it ends; the schedule
// starts nothing more.
Updates::~Updates() = default;

void Updates::start(shell::App app) {
  if (flow_) return;
  flow_ = std::make_unique<release::UpdateFlow>(
      std::make_shared<DesktopFlowEdges>(std::string(build::version), hooks_, std::move(app)));
  flow_->start_schedule();
}

void Updates::trigger(bool interactive) {
  if (flow_) (void)flow_->trigger(interactive);
}

void Updates::finish(std::stop_token interrupted) {
  (void)release::TemporaryPackages::of_process().clear_before_exit(release::installation_exit_wait,
                                                                   std::move(interrupted));
}

}  // namespace quillon::updates
