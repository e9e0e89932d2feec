// The window's start: the launch page above the loading workspace, and the
// end of the start.
#include "launch_page.hpp"

#include <memory>
#include <utility>

#include "app_state.hpp"
#include "gobject_ptr.hpp"
#include "own_pages.hpp"
#include "startup_trace/startup_trace.hpp"
#include "state_signals.hpp"

namespace quillon::shell::detail {
namespace {

// The longest the workspace, once drawn, waits for the launch page above it
// to have been drawn before it replaces it.
constexpr guint launch_page_hold_ms = 2000;

// Names one window for a callback that may outlive it.
struct WindowRef {
  App::State* state;
  WebKitWebView* web_view;
  WindowEntry* find() const { return find_window(*state, web_view); }
};

// Calls `fire` with the window of `web_view` once, after `ms`, unless the
// window has gone by then. Answers the timer's source.
guint window_timeout(App::State& state, WebKitWebView* web_view, guint ms, void (*fire)(WindowEntry&)) {
  struct Timer {
    WindowRef window;
    void (*fire)(WindowEntry&);
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<Timer*>(data);
        if (auto* entry = timer->window.find()) timer->fire(*entry);
        return G_SOURCE_REMOVE;
      },
      new Timer{{&state, web_view}, fire}, [](gpointer data) { delete static_cast<Timer*>(data); });
}

// The workspace replaces the launch page once it has drawn a frame and the
// launch page has been on the screen; a launch page that has not drawn by
// launch_page_hold_ms later is not waited for any longer.
void remove_when_both_drawn(WindowEntry& entry, App::State& state) {
  LaunchPage* launch_page = entry.start.launch_page.get();
  if (launch_page == nullptr || !launch_page->workspace_drawn) return;
  if (launch_page->drawn) {
    remove_launch_page(entry);
  } else if (launch_page->hold_timer == 0) {
    launch_page->hold_timer = window_timeout(state, entry.web_view, launch_page_hold_ms, [](WindowEntry& held) {
      held.start.launch_page->hold_timer = 0;  // this source ends by returning
      remove_launch_page(held);
    });
  }
}

// A probe's note of the page it asks about.
struct ProbeRef {
  WindowRef window;
  bool launch_page;
  unsigned page;
};

// Asks a view's page for an animation frame and a task after it: the engine
// draws the page in the same update that runs the frame's callbacks, so by
// the time the task runs the frame has been sent, ahead of this answer, over
// the same channel. It runs in a script world of its own, apart from the
// page's scripts. A failed probe (the page went away) ends the wait as well.
void probe_first_frame(WindowEntry& entry, App::State& state, bool launch_page) {
  static constexpr std::string_view probe =
      "await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";
  webkit_web_view_call_async_javascript_function(
      launch_page ? entry.start.launch_page->view : entry.web_view, probe.data(), static_cast<gssize>(probe.size()),
      nullptr, "quillon-first-frame", nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ProbeRef> ref(static_cast<ProbeRef*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        g_clear_error(&error);
        auto* entry = ref->window.find();
        if (entry == nullptr || entry->start.launch_page == nullptr) return;
        if (ref->launch_page) {
          startup_trace::mark("launch page drawn");
          entry->start.launch_page->drawn = true;
        } else {
          if (entry->start.workspace_commits != ref->page) return;
          startup_trace::mark("workspace drawn");
          entry->start.launch_page->workspace_drawn = true;
        }
        remove_when_both_drawn(*entry, *ref->window.state);
      },
      new ProbeRef{{&state, entry.web_view}, launch_page, entry.start.workspace_commits});
}

// Runs the window's after_start, once.
void finish_start(WindowEntry& entry) {
  if (entry.start.after_start_timer != 0) g_source_remove(entry.start.after_start_timer);
  entry.start.after_start_timer = 0;
  if (auto run = std::exchange(entry.start.after_start, nullptr)) run();
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = find_window(*state, web_view);
  if (entry == nullptr) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  const bool own_page = uri != nullptr && is_own_page(uri);
  if (event == WEBKIT_LOAD_STARTED) {
    entry->start.load_committed = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::mark(own_page ? "launch page committed" : "workspace committed");
    ++entry->start.workspace_commits;
    entry->start.load_committed = true;
    if (entry->start.launch_page != nullptr) probe_first_frame(*entry, *state, /*launch_page=*/false);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::mark(own_page ? "launch page loaded" : "workspace loaded");
    // A load that ends without a page (it failed or was cancelled before
    // anything came, or its answer is nothing the engine shows) draws
    // nothing the launch page could wait for: the window's view shows what
    // there is, or the engine's error page once it comes.
    if (!entry->start.load_committed) remove_launch_page(*entry);
    // A failed load ends in "finished" too.
    if (!own_page) finish_start(*entry);
  }
}

// A server or proxy asks for a name and password before it sends the
// workspace: nothing more comes until the user answers, and the question
// belongs to the window's view, so that view shows from now on.
gboolean on_authenticate(WebKitWebView* web_view, WebKitAuthenticationRequest*, gpointer data) {
  if (auto* entry = find_window(*static_cast<App::State*>(data), web_view)) remove_launch_page(*entry);
  return FALSE;
}

WindowEntry* find_window_of_launch_page(App::State& state, WebKitWebView* view) {
  for (auto& entry : state.windows)
    if (entry->start.launch_page != nullptr && entry->start.launch_page->view == view) return entry.get();
  return nullptr;
}

void on_launch_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = find_window_of_launch_page(*state, view);
  if (entry == nullptr) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::mark("launch page committed");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::mark("launch page loaded");
    probe_first_frame(*entry, *state, /*launch_page=*/true);
  }
}

// The launch page's view shows own pages and nothing else.
gboolean on_launch_page_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  bool own = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    own = is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  if (own) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Hands a drag's motion or drop over the overlay on to the view, with the
// position in the view's own terms; answers whether the view takes it.
gboolean hand_on_drag(GtkWidget* overlay, GdkDragContext* context, gint x, gint y, guint time, gpointer view) {
  gint view_x = x;
  gint view_y = y;
  gtk_widget_translate_coordinates(overlay, GTK_WIDGET(view), x, y, &view_x, &view_y);
  gboolean taken = FALSE;
  g_signal_emit_by_name(view, g_signal_name(g_signal_get_invocation_hint(overlay)->signal_id), context, view_x, view_y,
                        time, &taken);
  return taken;
}

// What the user does over the launch page's view, above the window's view in
// `overlay`, reaches the window's view: the launch page is there to be seen,
// and the workspace beneath may already be taking input.
// - The keyboard: the launch page's view never takes the focus.
// - The pointer: the overlay passes it through its own window only, and the
//   view draws into a window of its own inside it, which must pass it too.
// - Drags: GTK finds a drop target by widget position, not by the pointer's
//   pass-through, so the launch page's view takes no drops, and the overlay,
//   the next target up, hands every drag on to the window's view, which asks
//   for the data itself. Once the launch page's view has gone, drags reach
//   the window's view directly.
void let_input_through(GtkOverlay* overlay, WebKitWebView* launch_page, WebKitWebView* target) {
  gtk_widget_set_can_focus(GTK_WIDGET(launch_page), FALSE);
  gtk_overlay_set_overlay_pass_through(overlay, GTK_WIDGET(launch_page), TRUE);
  g_signal_connect_after(launch_page, "realize", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                           gdk_window_set_pass_through(gtk_widget_get_window(view), TRUE);
                         }),
                         nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(launch_page));
  gtk_drag_dest_set(GTK_WIDGET(overlay), GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  g_signal_connect(overlay, "drag-motion", G_CALLBACK(hand_on_drag), target);
  g_signal_connect(overlay, "drag-drop", G_CALLBACK(hand_on_drag), target);
  g_signal_connect(overlay, "drag-leave",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, guint time, gpointer view) {
                     g_signal_emit_by_name(view, "drag-leave", context, time);
                   }),
                   target);
}

}  // namespace

LaunchPage::~LaunchPage() {
  if (hold_timer != 0) g_source_remove(hold_timer);
}

WindowStart::~WindowStart() {
  if (after_start_timer != 0) g_source_remove(after_start_timer);
}

void start_window(App::State& state, WindowEntry& entry, const std::string& launch_url,
                  const std::string& workspace_url, std::function<void()> after_start) {
  connect_holding_state(entry.web_view, "load-changed", G_CALLBACK(on_load_changed), state);
  connect_holding_state(entry.web_view, "authenticate", G_CALLBACK(on_authenticate), state);
  entry.start.after_start = std::move(after_start);
  if (entry.start.after_start) {
    entry.start.after_start_timer =
        window_timeout(state, entry.web_view, after_start_limit_ms, [](WindowEntry& started) {
          started.start.after_start_timer = 0;  // this source ends by returning
          finish_start(started);
        });
  }
  // The workspace loads at once, beside the launch page and not after it:
  // the launch page shows in a view of its own above the window's view until
  // the workspace has drawn. The two views share one web process (a related
  // view), so the start costs one process, not two. The launch page has no
  // script and calls no command, so it gets none of the page scripts: a
  // user content manager of its own, empty, spares the shared web process
  // compiling and running them (and making their script world) for it
  // while the workspace's answer is on its way.
  auto launch_page = std::make_unique<LaunchPage>();
  GObjectPtr<WebKitUserContentManager> no_scripts(webkit_user_content_manager_new());
  launch_page->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", entry.web_view, "settings",
                                                   webkit_web_view_get_settings(entry.web_view), "user-content-manager",
                                                   no_scripts.get(), nullptr));
  g_signal_connect(launch_page->view, "decide-policy", G_CALLBACK(on_launch_page_decide_policy), nullptr);
  connect_holding_state(launch_page->view, "load-changed", G_CALLBACK(on_launch_page_load_changed), state);
  webkit_web_view_load_uri(launch_page->view, launch_url.c_str());
  startup_trace::mark("launch page requested");
  webkit_web_view_load_uri(entry.web_view, workspace_url.c_str());
  entry.start.launch_page = std::move(launch_page);
}

GtkWidget* stack_launch_page(WindowEntry& entry) {
  // Both views are on the screen, so that the engine draws the workspace beneath
  // as it would any visible page; what the user does goes to the window's
  // view, even in the moment before the launch page has gone.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(entry.web_view));
  if (entry.start.launch_page != nullptr) {
    WebKitWebView* launch_page = entry.start.launch_page->view;
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(launch_page));
    let_input_through(GTK_OVERLAY(overlay), launch_page, entry.web_view);
  }
  return overlay;
}

void remove_launch_page(WindowEntry& entry) {
  auto gone = std::move(entry.start.launch_page);
  if (gone == nullptr) return;
  startup_trace::mark("workspace shown");
  gtk_widget_destroy(GTK_WIDGET(gone->view));
  gtk_widget_grab_focus(GTK_WIDGET(entry.web_view));
}

}  // namespace quillon::shell::detail
