// The shell's own rules for navigations, apart from the web engine: which
// targets no page may reach, and which user actions ask for a new window.
// The window runs them around the window's navigation hook.
#pragma once

#include <string_view>
#include <utility>

namespace quillon::shell::navigation {

// One navigation as the engine describes it.
struct Action {
  // A request for a new window: a link with a target such as "_blank", or
  // window.open.
  bool new_window = false;
  // The user's own input started it (a click or a key), not a script alone.
  bool user_gesture = false;
  // The activation of a link (a click or Enter), as opposed to a form
  // submission, a reload or a script's navigation.
  bool link_clicked = false;
  bool form_submission = false;
  unsigned mouse_button = 0;  // 0 none, 1 primary, 2 middle, 3 secondary
  bool ctrl = false;
  bool shift = false;
  // Alt or Meta held: desktops give such clicks meanings of their own
  // (saving the link, for one), so they never open a window elsewhere.
  bool alt_or_meta = false;
};

// Targets the shell refuses before the window's hook is asked: the command
// bridge's scheme, which only answers the invoke function's requests, and
// local files, which a dropped file would otherwise put in place of the page.
[[nodiscard]] bool is_refused_target(std::string_view url);

// What becomes of a navigation that the hook allowed.
enum class Outcome {
  load,               // in this window, as usual
  drop,               // nowhere; the page stays as it is
  open_with_desktop,  // in the desktop's default handler; the page stays
};

// New windows are never opened: a new-window request from the user's own
// link click or window.open call, or a link clicked with Ctrl, Shift or the
// middle button, goes to the desktop's default handler when its scheme is
// one a browser or mail or phone program serves; any other new-window
// request is dropped.
[[nodiscard]] Outcome after_hook(const Action& action, std::string_view url);

// http:, https:, mailto: and tel: URLs.
[[nodiscard]] bool opens_with_desktop(std::string_view url);

// At most one URL goes to the desktop per input event of the user: a mouse
// button's release or a key press in the window's view. The engine counts
// everything a page does while it handles a click, and in timers started
// from it, as that click's gesture, so one click could otherwise open a tab
// for every link the page clicks and every window.open it calls. The first
// request after an input event takes the event's one opening; later ones
// find it taken and are dropped.
class DesktopOpenings {
 public:
  // The user released a mouse button or pressed a key in the view.
  void user_input() { available_ = true; }
  // Whether a URL may go to the desktop now; answers true once per input.
  [[nodiscard]] bool take() { return std::exchange(available_, false); }

 private:
  bool available_ = false;
};

}  // namespace quillon::shell::navigation
