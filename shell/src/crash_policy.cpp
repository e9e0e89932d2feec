/*
 * Answers a crash by how recently the previous one came.
 */
#include "shell/crash_policy.hpp"

namespace quillon::shell::crashes {

Response CrashHistory::on_crash(std::chrono::steady_clock::time_point now) {
  const bool again_soon = last_ && now - *last_ < repeat_window;
  // Stored for either answer, so every crash restarts the window.
  last_ = now;
  return again_soon ? Response::ask_user : Response::reload;
}

}  // namespace quillon::shell::crashes
