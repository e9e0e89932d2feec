// What the window does when the web engine's process for its page ends
// unexpectedly: the page comes back by itself once, and a process that ends
// again soon after is not restarted in a loop.
#pragma once

#include <chrono>
#include <optional>

namespace quillon::shell::crashes {

// A page whose process ends again within this time of the last time it
// ended is not reloaded by itself: it would most likely end once more, and
// each reload throws away what the user typed since.
inline constexpr std::chrono::seconds repeat_window{60};

enum class Response {
  // Load the page again at once.
  reload,
  // Say that the page stopped and let the user reload it.
  ask_user,
};

// The crashes of one window's page.
class CrashHistory {
 public:
  // Records a crash at `now` and answers what to do about it.
  [[nodiscard]] Response on_crash(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace quillon::shell::crashes
