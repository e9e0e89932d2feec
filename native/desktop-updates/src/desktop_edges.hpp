// The update flow's edges on the desktop: the shell's message dialogs and
// progress window, the check, download and installation on the task
// runtime, and the restart around the single-instance name.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop_updates/updates.hpp"
#include "release_update/update_flow.hpp"
#include "shell/app.hpp"

namespace quillon::updates {

class DesktopFlowEdges final : public release::FlowEdges {
 public:
  // `running_version` is the build's; `app` is asked to exit once a new
  // process has started.
  DesktopFlowEdges(std::string running_version, RestartHooks hooks, shell::App app);

  const std::string& running_version() const override { return running_version_; }
  rt::Task<bool> ask(const release::FlowDialog& dialog) override;
  void tell(const release::FlowDialog& dialog) override;
  std::unique_ptr<release::ProgressWindow> open_progress(const release::ProgressView& first,
                                                         std::function<void()> cancel) override;
  rt::Task<Result<release::Decision>> check() override;
  rt::Task<Result<std::filesystem::path>> download(const release::AvailableUpdate& update,
                                                   const release::DownloadOptions& options) override;
  rt::Task<Result<void>> install(const std::filesystem::path& file, const std::string& format) override;
  rt::Task<release::RestartResult> relaunch() override;

 private:
  rt::Task<Result<void>> give_up_name();
  rt::Task<Result<bool>> take_back_name();

  std::string running_version_;
  RestartHooks hooks_;
  shell::App app_;
};

}  // namespace quillon::updates
