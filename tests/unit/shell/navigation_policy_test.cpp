// The shell's own navigation rules: targets it refuses whatever the window's
// hook says, and which user actions send a link to the desktop instead of
// a new window.
#include <gtest/gtest.h>

#include <string>

#include "shell/navigation_policy.hpp"

namespace quillon::shell::navigation {
namespace {

TEST(NavigationPolicy, refuses_local_files_and_the_command_bridge_only) {
  struct Case {
    const char* url;
    bool refused;
  };
  for (const Case& c :
       {Case{"file:///home/tech/notes.txt", true}, Case{"FILE:///etc/hostname", true},
        Case{"file://host/share/x", true}, Case{"file:notes.txt", true},
        Case{"quillon-bridge://command.invalid/clipboard_read", true},
        Case{"Quillon-Bridge://command.invalid/x y", true}, Case{"https://tech.quillon.example/session/1", false},
        Case{"quillon-app://app.invalid/index.html", false}, Case{"about:blank", false},
        Case{"https://example.org/file:///etc", false}, Case{"filex:///etc", false}, Case{"", false}}) {
    EXPECT_EQ(is_refused_target(c.url), c.refused) << c.url;
  }
}

TEST(NavigationPolicy, opens_web_mail_and_phone_addresses_on_the_desktop) {
  struct Case {
    const char* url;
    bool opens;
  };
  for (const Case& c :
       {Case{"https://elsewhere.test/a?b#c", true}, Case{"http://elsewhere.test/", true},
        Case{"HTTPS://ELSEWHERE.TEST/", true}, Case{"mailto:desk@quillon.example", true}, Case{"tel:+15550100", true},
        Case{"javascript:alert(1)", false}, Case{"file:///etc/hostname", false},
        Case{"quillon://auth/callback?code=x", false}, Case{"data:text/html,hi", false}, Case{"about:blank", false},
        Case{"ftp://host/x", false}, Case{"https://", false}, Case{"not a url", false}}) {
    EXPECT_EQ(opens_with_desktop(c.url), c.opens) << c.url;
  }
}

TEST(NavigationPolicy, sends_only_the_users_own_new_window_links_to_the_desktop) {
  // Fields left out keep their defaults, so an action states only what sets it apart. Button 1 is
  // the primary one, 2 the middle and 3 the secondary.
  const Action click{.user_gesture = true, .link_clicked = true, .mouse_button = 1};
  const Action blank{.new_window = true, .user_gesture = true, .link_clicked = true, .mouse_button = 1};
  // A script opens this window during a click, so there is a user gesture but no clicked link.
  Action window_open{.new_window = true, .user_gesture = true};
  Action ctrl = click;
  ctrl.ctrl = true;
  Action shift = click;
  shift.shift = true;
  Action middle = click;
  middle.mouse_button = 2;
  // A link followed by keyboard has no mouse button, so the rule must not insist on one.
  Action ctrl_enter{.user_gesture = true, .link_clicked = true, .ctrl = true};
  // The scripted actions are copies that lose only the user gesture, so a different outcome can
  // have no other cause.
  Action scripted_blank = blank;
  scripted_blank.user_gesture = false;
  Action scripted_open = window_open;
  scripted_open.user_gesture = false;
  Action scripted_ctrl = ctrl;
  scripted_ctrl.user_gesture = false;
  // Forms set form_submission in place of link_clicked; a real click and Ctrl do not make them
  // links.
  Action blank_form{.new_window = true, .user_gesture = true, .form_submission = true, .mouse_button = 1};
  Action ctrl_form{.user_gesture = true, .form_submission = true, .mouse_button = 1, .ctrl = true};
  Action secondary = click;
  secondary.mouse_button = 3;
  // Alt or Meta is added to actions that would otherwise go to the desktop, and to a plain click,
  // to show that it cancels the opening.
  Action alt_blank = blank;
  alt_blank.alt_or_meta = true;
  Action alt_ctrl = ctrl;
  alt_ctrl.alt_or_meta = true;
  Action alt_click = click;
  alt_click.alt_or_meta = true;
  const Action load_by_script{};

  struct Case {
    const char* what;
    Action action;
    std::string url;
    Outcome outcome;
  };
  // This address is one the desktop accepts, so in rows that use it the action alone decides.
  const std::string web = "https://elsewhere.test/x";
  // An action that asks for a new window ends on the desktop or is dropped; it is not loaded in
  // place. One without new_window falls back to load when it does not qualify. So Alt turns a
  // target=_blank click into drop but a Ctrl-click into load. An action that qualifies with an
  // address the desktop may not get, such as a Ctrl-click on file:, is dropped.
  const Case cases[] = {
      {"a plain click", click, web, Outcome::load},
      {"a plain click on a mail link", click, "mailto:a@b.example", Outcome::load},
      {"a script's navigation", load_by_script, web, Outcome::load},
      {"a click on a target=_blank link", blank, web, Outcome::open_with_desktop},
      {"window.open from a click", window_open, web, Outcome::open_with_desktop},
      {"a Ctrl-click", ctrl, web, Outcome::open_with_desktop},
      {"a Shift-click", shift, web, Outcome::open_with_desktop},
      {"a middle click", middle, web, Outcome::open_with_desktop},
      {"Ctrl and Enter on a link", ctrl_enter, web, Outcome::open_with_desktop},
      {"a Ctrl-click on a phone link", ctrl, "tel:+15550100", Outcome::open_with_desktop},
      {"a target=_blank mail link", blank, "mailto:a@b.example", Outcome::open_with_desktop},
      {"a target=_blank javascript: link", blank, "javascript:void(0)", Outcome::drop},
      {"a target=_blank file: link", blank, "file:///etc/hostname", Outcome::drop},
      {"a Ctrl-click on a file: link", ctrl, "file:///etc/hostname", Outcome::drop},
      {"window.open of another scheme", window_open, "quillon://auth/callback?code=x", Outcome::drop},
      {"a script's target=_blank click", scripted_blank, web, Outcome::drop},
      {"window.open without a click", scripted_open, web, Outcome::drop},
      {"a script's click with Ctrl reported", scripted_ctrl, web, Outcome::load},
      {"a form sent to a new window", blank_form, web, Outcome::drop},
      {"a form sent with Ctrl held", ctrl_form, web, Outcome::load},
      {"a secondary click", secondary, web, Outcome::load},
      {"a target=_blank link clicked with Alt", alt_blank, web, Outcome::drop},
      {"a Ctrl-click with Alt held too", alt_ctrl, web, Outcome::load},
      {"a click with Alt held", alt_click, web, Outcome::load},
  };
  for (const Case& c : cases) EXPECT_EQ(after_hook(c.action, c.url), c.outcome) << c.what;
}

// Input grants one opening and take() uses it up, which keeps a page from opening many addresses
// after a single click.
TEST(NavigationPolicy, lets_one_url_go_to_the_desktop_per_input_event) {
  // Each step: the user's input events just before it, then whether the
  // next request may go to the desktop.
  struct Step {
    int inputs_before;
    bool may_open;
  };
  // The order of the rows matters, since each starts from what the one before left behind.
  const Step steps[] = {
      {0, false},  // nothing before the user's first input
      {1, true},   // one click: its first request goes
      {0, false},  // the same click's later requests are dropped
      {0, false},  // all of them
      {1, true},   // the next click opens one more
      {2, true},   // two inputs before a request do not pile up ...
      {0, false},  // ... into two openings
  };
  // One object serves the whole table; a fresh one per step would lose the used-up state being
  // tested.
  DesktopOpenings openings;
  int index = 0;
  for (const Step& step : steps) {
    // Input is reported before the request it permits. Two reports in a row leave the same single
    // permission as one.
    for (int i = 0; i < step.inputs_before; ++i) openings.user_input();
    EXPECT_EQ(openings.take(), step.may_open) << "step " << index;
    ++index;
  }
}

}  // namespace
}  // namespace quillon::shell::navigation
