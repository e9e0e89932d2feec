// How a page's alert, confirm and prompt dialogs are let through, apart
// from the toolkit: a page that asks again and again is offered a way to
// stop it, and once the user takes it, its later dialogs are answered at
// once until it navigates. The leave-page question is no page dialog here:
// the user's own navigation asks it, and it always shows.
#pragma once

#include <chrono>
#include <optional>

namespace quillon::shell::dialogs {

class DialogFlood {
 public:
  using Clock = std::chrono::steady_clock;

  // Dialogs count as one run while each comes at most this long after the
  // answer to the one before: a page asking in a loop asks again at once,
  // a page that asks once in a while does not.
  static constexpr std::chrono::seconds run_gap{5};
  // The dialog of a run from which the user is offered to stop more.
  static constexpr unsigned offer_from = 3;

  enum class Next {
    ask,                // show it
    ask_offering_stop,  // show it, with a way to stop more from this page
    answer_at_once,     // the user stopped this page's dialogs: show nothing
  };

  // The page asks a dialog at `now`.
  [[nodiscard]] Next asked(Clock::time_point now);
  // The user answered it at `now`, and chose to stop more when `stop_more`.
  void answered(Clock::time_point now, bool stop_more);
  // The window shows a new page: its dialogs are shown again. A run goes on
  // across the navigation, so that a page reloading itself between dialogs
  // is still offered the stop.
  void navigated();

 private:
  unsigned run_ = 0;
  std::optional<Clock::time_point> last_answer_;
  bool stopped_ = false;
};

}  // namespace quillon::shell::dialogs
