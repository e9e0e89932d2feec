/*
 * Decides whether a dialog is shown, shown with an offer to stop more, or answered at once, by
 * counting dialogs that closely follow the last answer.
 */
#include "shell/dialog_flood.hpp"

namespace quillon::shell::dialogs {

DialogFlood::Next DialogFlood::asked(Clock::time_point now) {
  if (stopped_) return Next::answer_at_once;
  const bool follows_on = last_answer_ && now - *last_answer_ <= run_gap;
  run_ = follows_on ? run_ + 1 : 1;
  return run_ >= offer_from ? Next::ask_offering_stop : Next::ask;
}

void DialogFlood::answered(Clock::time_point now, bool stop_more) {
  last_answer_ = now;
  if (stop_more) stopped_ = true;
}

// The run's count and last answer stay, so navigating does not restart the count.
void DialogFlood::navigated() { stopped_ = false; }

}  // namespace quillon::shell::dialogs
