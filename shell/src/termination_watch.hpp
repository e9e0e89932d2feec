// The termination requests (SIGTERM, SIGINT, SIGHUP) that come while the
// program finishes its work after the event loop has ended: a thread of its
// own serves them, since the main thread then runs no loop.
#pragma once

#include <functional>
#include <memory>

namespace quillon::shell::detail {

class TerminationWatch {
 public:
  // Handles the three signals from now on: each one runs `on_request` on
  // the watch's thread. Made while the event loop's own handlers are still
  // in place, it leaves no moment in which a request would end the process
  // at once.
  explicit TerminationWatch(std::function<void()> on_request);
  // Stops the thread; the signals keep the handlers that remain.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillon::shell::detail
