// Small notices of the program inside a window, above the page: a line of
// text, a few buttons and a close button. They ask nothing and block
// nothing; the page stays in use beside them. A screen reader reads them
// as the window's info bars.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app_state.hpp"

namespace quillon::shell::detail {

struct NoticeButton {
  std::string label;
  // Runs on the main thread when the button is pressed; the notice closes.
  std::function<void()> pressed;
};

// The most notices a window shows at once; a new one closes the oldest.
inline constexpr unsigned max_notices = 3;

// Shows a notice in the window, below its menu bar. `error` marks a failure.
void show_notice(WindowEntry& entry, const std::string& text, std::vector<NoticeButton> buttons, bool error = false);

}  // namespace quillon::shell::detail
