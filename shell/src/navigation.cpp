// The engine's navigation decisions for a window's view, put through the
// shell's rules, the window's hook and the desktop's link launcher.
#include "navigation.hpp"

#include <cstdio>
#include <string>

#include "app_state.hpp"
#include "own_pages.hpp"
#include "shell/navigation_policy.hpp"
#include "startup_trace/startup_trace.hpp"
#include "state_signals.hpp"

namespace quillon::shell::detail {
namespace {

// What the engine says about one navigation, in the shell's terms.
navigation::Action action_of(WebKitNavigationAction* action, bool new_window) {
  const auto type = webkit_navigation_action_get_navigation_type(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return navigation::Action{
      .new_window = new_window,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .link_clicked = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .form_submission =
          type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .alt_or_meta = (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  };
}

void open_with_desktop(const App::State& state, const std::string& url) {
  if (!state.link_launcher) return;
  if (auto opened = state.link_launcher(url); !opened) {
    std::fprintf(stderr, "Quillon: could not open a link with the desktop's default handler: %s\n",
                 opened.error().c_str());
    std::fflush(stderr);
  }
}

// Every navigation the web view is about to perform comes here: top-level
// and frame navigations, redirects, and new-window requests. The shell
// refuses some targets outright (navigation::is_refused_target), then asks
// the window's hook, then sends links meant for a new window to the
// desktop, one for each input of the user at most: the program opens no
// window but its main one. Answers whether the navigation may go ahead in
// this view.
bool may_load(App::State& state, WindowEntry* entry, const std::string& url, const navigation::Action& action) {
  if (navigation::is_refused_target(url)) return false;
  if (entry && entry->navigation_hook && entry->navigation_hook(url) == Navigation::cancel) return false;
  switch (navigation::after_hook(action, url)) {
    case navigation::Outcome::load:
      return true;
    case navigation::Outcome::open_with_desktop:
      if (entry != nullptr && entry->desktop_openings.take()) open_with_desktop(state, url);
      return false;
    case navigation::Outcome::drop:
      return false;
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* state = static_cast<App::State*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  auto* entry = find_window(*state, web_view);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!may_load(*state, entry, url, action_of(action, new_window))) {
    webkit_policy_decision_ignore(decision);
  } else {
    if (!is_own_page(url)) startup_trace::mark("workspace navigation started");
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

// window.open reaches the shell here rather than as a new-window decision.
// It gets the same treatment, and never a view: the page's call returns null.
GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  (void)may_load(*state, find_window(*state, web_view), url, action_of(action, /*new_window=*/true));
  return nullptr;
}

// A mouse button's release or a key press in the view: the user's input,
// which may send one URL to the desktop. The view handles the event as
// before; it reaches the page after this.
gboolean on_user_input(GtkWidget* web_view, GdkEvent*, gpointer data) {
  if (auto* entry = find_window(*static_cast<App::State*>(data), WEBKIT_WEB_VIEW(web_view))) {
    entry->desktop_openings.user_input();
  }
  return FALSE;
}

}  // namespace

void decide_navigations(App::State& state, WebKitWebView* web_view) {
  connect_holding_state(web_view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  connect_holding_state(web_view, "create", G_CALLBACK(on_create), state);
  connect_holding_state(web_view, "button-release-event", G_CALLBACK(on_user_input), state);
  connect_holding_state(web_view, "key-press-event", G_CALLBACK(on_user_input), state);
}

}  // namespace quillon::shell::detail
