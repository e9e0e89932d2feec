/*
 * Steps through retry_pauses one entry per call, then keeps returning the last entry.
 */
#include "shell/retry_schedule.hpp"

namespace quillon::shell::unreachable {

std::chrono::seconds RetrySchedule::next_pause() {
  const auto pause = retry_pauses[step_];
  if (step_ + 1 < retry_pauses.size()) ++step_;
  return pause;
}

}  // namespace quillon::shell::unreachable
