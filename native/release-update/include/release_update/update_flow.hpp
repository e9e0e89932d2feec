// The update flow: one check at a time, the dialogs that report and offer,
// then download, installation and the offer to restart. The flow is a state
// machine over three edges that the program supplies (dialogs, background
// work, the relaunch), so it runs the same with the real desktop and with a
// scripted stand-in.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "release_update/evaluate.hpp"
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

class FlowEdges {
 public:
  virtual ~FlowEdges() = default;
  // Shows an information dialog without waiting for it; `closed` runs once
  // it is answered, true only when the confirming button was chosen.
  virtual void show(FlowDialog dialog, std::function<void(bool confirmed)> closed) = 0;
  // Start background work and call `done` with its outcome when it ends.
  virtual void check(std::function<void(Result<Decision>)> done) = 0;
  virtual void download(const AvailableUpdate& update, std::function<void(Result<std::filesystem::path>)> done) = 0;
  // Installs the file, then deletes it whatever the outcome.
  virtual void install(const std::filesystem::path& file, const std::string& format,
                       std::function<void(Result<void>)> done) = 0;
  // Starts the program anew and then ends this process. When the new
  // process cannot be started, this one goes on (holding its single-instance
  // name) and the failure says why.
  virtual Result<void> relaunch() = 0;
};

class UpdateFlow {
 public:
  UpdateFlow(std::shared_ptr<FlowEdges> edges, std::string running_version);

  // Starts a check unless one is under way (then the request is dropped
  // without notice) and tells which it was. `interactive` checks report
  // every outcome; the others stay silent unless a newer release exists.
  bool trigger(bool interactive);

  // True from an accepted trigger until the flow has ended.
  [[nodiscard]] bool checking() const { return checking_.load(); }

 private:
  void checked(bool interactive, Result<Decision> outcome);
  void offer(AvailableUpdate update);
  void downloaded(AvailableUpdate update, Result<std::filesystem::path> file);
  void installed(const AvailableUpdate& update, Result<void> outcome);
  void restart(const std::string& version);
  void finish() { checking_.store(false, std::memory_order_release); }

  std::shared_ptr<FlowEdges> edges_;
  std::string running_version_;
  std::atomic<bool> checking_{false};
};

}  // namespace quillon::release
