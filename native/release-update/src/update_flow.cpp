#include "release_update/update_flow.hpp"

#include <utility>

namespace quillon::release {

UpdateFlow::UpdateFlow(std::shared_ptr<FlowEdges> edges, std::string running_version)
    : edges_(std::move(edges)), running_version_(std::move(running_version)) {}

bool UpdateFlow::trigger(bool interactive) {
  // One atomic step tests and sets, so two requests at the same moment
  // cannot both start a check.
  if (checking_.exchange(true)) return false;
  edges_->check([this, interactive](Result<Decision> outcome) { checked(interactive, std::move(outcome)); });
  return true;
}

void UpdateFlow::checked(bool interactive, Result<Decision> outcome) {
  if (!outcome) {
    if (!interactive) return finish();
    edges_->show({.title = "Could Not Check for Updates",
                  .message = outcome.error() + "\n\nInstalled version: " + running_version_},
                 [this](bool) { finish(); });
    return;
  }
  if (std::holds_alternative<UpToDate>(*outcome)) {
    if (!interactive) return finish();
    edges_->show({.title = "Quillon Updates", .message = "Quillon " + running_version_ + " is up to date."},
                 [this](bool) { finish(); });
    return;
  }
  offer(std::get<AvailableUpdate>(std::move(*outcome)));
}

void UpdateFlow::offer(AvailableUpdate update) {
  FlowDialog dialog{.title = "Quillon Update Available",
                    .message = "Quillon " + update.version + " is available. You have " + running_version_ +
                               ".\n\nWould you like to install the update now?",
                    .confirm_label = "Install Update",
                    .decline_label = "Later"};
  edges_->show(std::move(dialog), [this, update = std::move(update)](bool confirmed) {
    if (!confirmed) return finish();
    edges_->download(update, [this, update](Result<std::filesystem::path> file) { downloaded(update, std::move(file)); });
  });
}

void UpdateFlow::downloaded(AvailableUpdate update, Result<std::filesystem::path> file) {
  if (!file) {
    edges_->show({.title = "Update Download Failed",
                  .message = "Could not download update: " + file.error() +
                             "\n\nPlease check your internet connection and try again."},
                 {});
    // Cleared while the dialog is still open: a new check may start at once.
    return finish();
  }
  edges_->install(*file, update.format, [this, update](Result<void> outcome) { installed(update, std::move(outcome)); });
}

void UpdateFlow::installed(const AvailableUpdate& update, Result<void> outcome) {
  if (!outcome) {
    edges_->show({.title = "Update Installation Failed",
                  .message = "Could not complete update installation: " + outcome.error() +
                             "\n\nYou can continue using the current version."},
                 {});
    return finish();
  }
  edges_->show({.title = "Update Ready",
                .message = "Quillon " + update.version +
                           " was installed successfully.\n\nRestart Quillon now to finish updating?",
                .confirm_label = "Restart Now",
                .decline_label = "Later"},
               [this, version = update.version](bool confirmed) {
                 if (confirmed) return restart(version);
                 finish();
               });
}

void UpdateFlow::restart(const std::string& version) {
  auto restarted = edges_->relaunch();
  // On success this process is ending; the flow stays busy until it has.
  if (restarted) return;
  edges_->show({.title = "Could Not Restart Quillon",
                .message = "Quillon " + version + " was installed successfully, but Quillon could not restart itself: " +
                           restarted.error() + "\n\nClose Quillon and start it again to finish updating."},
               {});
  finish();
}

}  // namespace quillon::release
