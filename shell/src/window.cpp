// Windows, their web views and the operations other threads may ask for.
#include "shell/window.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include "concat.hpp"

#include "app_state.hpp"
#include "gobject_ptr.hpp"
#include "main_thread.hpp"
#include "own_pages.hpp"
#include "page_dialogs.hpp"
#include "page_scripts.hpp"
#include "shell/navigation_policy.hpp"
#include "shell_config/names.hpp"
#include "startup_trace/startup_trace.hpp"

namespace quillon::shell {
namespace detail {

WindowEntry* find_window(App::State& state, std::string_view label) {
  for (auto& entry : state.windows)
    if (entry->label == label) return entry.get();
  return nullptr;
}

WindowEntry* find_window(App::State& state, WebKitWebView* web_view) {
  for (auto& entry : state.windows)
    if (entry->web_view == web_view) return entry.get();
  return nullptr;
}

}  // namespace detail

namespace {

void add_script(WebKitUserContentManager* scripts, std::string_view source, WebKitUserContentInjectedFrames frames) {
  std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
}

// The longest the window's remote page, once drawn, waits for the start page
// above it to have been drawn before it replaces it.
constexpr guint cover_hold_ms = 2000;

// Names one window for a callback that may outlive it.
struct WindowRef {
  App::State* state;
  WebKitWebView* web_view;
  WindowEntry* find() const { return detail::find_window(*state, web_view); }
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

// Takes the start page's view away; the window's own view, drawn beneath it,
// shows from now on and takes the focus.
void remove_cover(WindowEntry& entry) {
  if (entry.cover_timer != 0) g_source_remove(entry.cover_timer);
  entry.cover_timer = 0;
  if (entry.cover == nullptr) return;
  startup_trace::mark("workspace shown");
  gtk_widget_destroy(GTK_WIDGET(std::exchange(entry.cover, nullptr)));
  gtk_widget_grab_focus(GTK_WIDGET(entry.web_view));
}

// The remote page replaces the start page once it has drawn a frame and the
// start page has been on the screen; a start page that has not drawn by
// cover_hold_ms later is not waited for any longer.
void uncover_when_both_drawn(WindowEntry& entry, App::State& state) {
  if (entry.cover == nullptr || !entry.page_drawn) return;
  if (entry.cover_drawn) {
    remove_cover(entry);
  } else if (entry.cover_timer == 0) {
    entry.cover_timer = window_timeout(state, entry.web_view, cover_hold_ms, [](WindowEntry& held) {
      held.cover_timer = 0;  // this source ends by returning
      remove_cover(held);
    });
  }
}

// A probe's note of the page it asks about.
struct ProbeRef {
  WindowRef window;
  bool cover;
  unsigned page;
};

// Asks a view's page for an animation frame and a task after it: the engine
// draws the page in the same update that runs the frame's callbacks, so by
// the time the task runs the frame has been sent, ahead of this answer, over
// the same channel. It runs in a script world of its own, apart from the
// page's scripts. A failed probe (the page went away) ends the wait as well.
void probe_first_frame(WindowEntry& entry, App::State& state, bool cover) {
  static constexpr std::string_view probe =
      "await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";
  webkit_web_view_call_async_javascript_function(
      cover ? entry.cover : entry.web_view, probe.data(), static_cast<gssize>(probe.size()), nullptr,
      "quillon-first-frame", nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ProbeRef> ref(static_cast<ProbeRef*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        g_clear_error(&error);
        auto* entry = ref->window.find();
        if (entry == nullptr || entry->cover == nullptr) return;
        if (ref->cover) {
          startup_trace::mark("launch page drawn");
          entry->cover_drawn = true;
        } else {
          if (entry->committed_pages != ref->page) return;
          startup_trace::mark("workspace drawn");
          entry->page_drawn = true;
        }
        uncover_when_both_drawn(*entry, *ref->window.state);
      },
      new ProbeRef{{&state, entry.web_view}, cover, entry.committed_pages});
}

// Runs the window's on_start_over, once.
void start_over(WindowEntry& entry) {
  if (entry.start_over_timer != 0) g_source_remove(entry.start_over_timer);
  entry.start_over_timer = 0;
  if (auto run = std::exchange(entry.on_start_over, nullptr)) run();
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = detail::find_window(*state, web_view);
  if (entry == nullptr) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  const bool own_page = uri != nullptr && detail::is_own_page(uri);
  if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::mark(own_page ? "launch page committed" : "workspace committed");
    ++entry->committed_pages;
    if (entry->cover != nullptr) probe_first_frame(*entry, *state, /*cover=*/false);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::mark(own_page ? "launch page loaded" : "workspace loaded");
    // A failed load ends in "finished" too.
    if (!own_page) start_over(*entry);
  }
}

// The start page's view, above the window's own view while that one loads
// the remote page: it shows own pages and nothing else, and draws once.
WindowEntry* find_covered_window(App::State& state, WebKitWebView* cover) {
  for (auto& entry : state.windows)
    if (entry->cover == cover) return entry.get();
  return nullptr;
}

void on_cover_load_changed(WebKitWebView* cover, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = find_covered_window(*state, cover);
  if (entry == nullptr) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::mark("launch page committed");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::mark("launch page loaded");
    probe_first_frame(*entry, *state, /*cover=*/true);
  }
}

gboolean on_cover_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  bool own = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    own = detail::is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  if (own) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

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
// desktop: the program opens no window but its main one. Answers whether
// the navigation may go ahead in this view.
bool may_load(App::State& state, WindowEntry* entry, const std::string& url, const navigation::Action& action) {
  if (navigation::is_refused_target(url)) return false;
  if (entry && entry->navigation_hook && entry->navigation_hook(url) == Navigation::cancel) return false;
  switch (navigation::after_hook(action, url)) {
    case navigation::Outcome::load:
      return true;
    case navigation::Outcome::open_with_desktop:
      open_with_desktop(state, url);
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

  auto* entry = detail::find_window(*state, web_view);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!may_load(*state, entry, url, action_of(action, new_window))) {
    webkit_policy_decision_ignore(decision);
  } else {
    if (!detail::is_own_page(url)) startup_trace::mark("workspace navigation started");
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

// window.open reaches the shell here rather than as a new-window decision.
// It gets the same treatment, and never a view: the page's call returns null.
GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  (void)may_load(*state, detail::find_window(*state, web_view), url, action_of(action, /*new_window=*/true));
  return nullptr;
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  auto* entry = detail::find_window(*state, web_view);
  if (!entry) return FALSE;
  detail::show_page_dialog(entry->window, dialog);
  return TRUE;
}

void on_window_destroyed(GtkWidget* window, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  std::erase_if(state->windows, [window](const auto& entry) { return GTK_WIDGET(entry->window) == window; });
  // Closing the last window ends the program.
  if (state->windows.empty() && state->loop) g_main_loop_quit(state->loop);
}

void set_icon(GtkWindow* window, const config::Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  detail::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(pixels);
  gtk_window_set_icon(window, pixbuf.get());
}

// The window opens on an own page and moves at once to the workspace, a
// different site. By default the engine would start a second web process
// for that move, which doubles the wait before the workspace is even asked
// for. One view that only ever shows our pages and the workspace gains
// nothing from the swap: frames of other sites share the process anyway.
void disable_process_swap(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "ProcessSwapOnCrossSiteNavigationEnabled") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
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

// What the user does over the start page's view, above the window's view in
// `overlay`, reaches the window's view: the start page is there to be seen,
// and the remote page beneath may already be taking input.
// - The keyboard: the start page's view never takes the focus.
// - The pointer: the overlay passes it through its own window only, and the
//   view draws into a window of its own inside it, which must pass it too.
// - Drags: GTK finds a drop target by widget position, not by the pointer's
//   pass-through, so the start page's view takes no drops, and the overlay,
//   the next target up, hands every drag on to the window's view, which asks
//   for the data itself. Once the start page's view has gone, drags reach
//   the window's view directly.
void let_input_through(GtkOverlay* overlay, WebKitWebView* cover, WebKitWebView* target) {
  gtk_widget_set_can_focus(GTK_WIDGET(cover), FALSE);
  gtk_overlay_set_overlay_pass_through(overlay, GTK_WIDGET(cover), TRUE);
  g_signal_connect_after(cover, "realize", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                           gdk_window_set_pass_through(gtk_widget_get_window(view), TRUE);
                         }),
                         nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(cover));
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

Result<Window> App::create_window(const WindowOptions& options) {
  auto& state = *state_;
  const auto& description = options.description;
  if (description.label.empty()) return fail("a window needs a label");
  if (detail::find_window(state, description.label)) {
    return fail(detail::cat("a window labelled '", description.label, "' already exists"));
  }

  // Page scripts, in order: the invoke function, the components' scripts in
  // registration order (every frame gets them, so that a frame's requests
  // reach the bridge and are refused there), then the window's own script,
  // which only top-level documents receive.
  detail::GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  add_script(scripts.get(), page_scripts::invoke_js.data, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& component : state.components) {
    if (component.page_script) add_script(scripts.get(), *component.page_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  if (!options.init_script.empty()) {
    add_script(scripts.get(), options.init_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }

  auto entry = std::make_unique<WindowEntry>();
  entry->label = description.label;
  entry->navigation_hook = options.navigation_hook;
  entry->on_start_over = options.on_start_over;
  entry->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
                                                 "user-content-manager", scripts.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(entry->web_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  disable_process_swap(settings);
  // The workspace is documents and forms, not 3D: drawing without the GPU
  // compositor spares its GL set-up and memory, and lets this process do
  // without a GL driver at all (the web context is made without one).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(entry->web_view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(entry->web_view, "create", G_CALLBACK(on_create), &state);
  if (state.page_dialogs) g_signal_connect(entry->web_view, "script-dialog", G_CALLBACK(on_script_dialog), &state);
  g_signal_connect(entry->web_view, "load-changed", G_CALLBACK(on_load_changed), &state);

  // The views start loading before the window is built: the first load
  // starts the engine's web process, which takes far longer to come up than
  // the window, so the two overlap. The entry is listed first, so that every
  // callback of the views finds it.
  WindowEntry& made = *entry;
  state.windows.push_back(std::move(entry));
  if (made.on_start_over) {
    made.start_over_timer = window_timeout(state, made.web_view, start_over_limit_ms, [](WindowEntry& started) {
      started.start_over_timer = 0;  // this source ends by returning
      start_over(started);
    });
  }
  // A window with a remote page loads it at once, beside its start page and
  // not after it: the start page shows in a view of its own above the
  // window's view until the remote page has drawn. The two views share one
  // web process (a related view), so the start costs one process, not two.
  if (!description.remote_page.empty()) {
    made.cover = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(made.web_view));
    g_signal_connect(made.cover, "decide-policy", G_CALLBACK(on_cover_decide_policy), nullptr);
    g_signal_connect(made.cover, "load-changed", G_CALLBACK(on_cover_load_changed), &state);
  }
  std::string start = detail::cat(detail::own_page_prefix(), description.start_page);
  webkit_web_view_load_uri(made.cover != nullptr ? made.cover : made.web_view, start.c_str());
  startup_trace::mark("launch page requested");
  if (made.cover != nullptr) webkit_web_view_load_uri(made.web_view, description.remote_page.c_str());

  made.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(made.window, description.title.c_str());
  if (description.inner_size.width > 0 && description.inner_size.height > 0) {
    gtk_window_set_default_size(made.window, description.inner_size.width, description.inner_size.height);
  }
  if (description.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = description.min_inner_size->width;
    hints.min_height = description.min_inner_size->height;
    gtk_window_set_geometry_hints(made.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  set_icon(made.window, state.context->icon);

  made.layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(made.window), made.layout);
  GtkWidget* pages = GTK_WIDGET(made.web_view);
  if (made.cover != nullptr) {
    // Both views are on the screen, so that the engine draws the covered one
    // as it would any visible page; what the user does goes to the window's
    // view, even in the moment before the start page has gone.
    pages = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(pages), GTK_WIDGET(made.web_view));
    gtk_overlay_add_overlay(GTK_OVERLAY(pages), GTK_WIDGET(made.cover));
    let_input_through(GTK_OVERLAY(pages), made.cover, made.web_view);
  }
  gtk_box_pack_end(GTK_BOX(made.layout), pages, TRUE, TRUE, 0);
  if (state.menu) {
    made.menu_bar = detail::build_menu_bar(state, made, *state.menu);
    gtk_box_pack_start(GTK_BOX(made.layout), made.menu_bar, FALSE, FALSE, 0);
  }
  g_signal_connect(made.window, "destroy", G_CALLBACK(on_window_destroyed), &state);

  gtk_widget_show_all(GTK_WIDGET(made.window));
  gtk_widget_grab_focus(GTK_WIDGET(made.web_view));
  gtk_window_present(made.window);
  return Window(*this, description.label);
}

std::optional<Window> App::window(std::string_view label) const {
  std::string wanted(label);
  bool open = detail::call_on_main([state = state_, wanted] { return detail::find_window(*state, wanted) != nullptr; });
  if (!open) return std::nullopt;
  return Window(*this, std::move(wanted));
}

namespace {

template <class F>
auto with_window(const App& app, const std::string& label, F fn) -> decltype(fn(std::declval<WindowEntry&>())) {
  return detail::call_on_main([&]() -> decltype(fn(std::declval<WindowEntry&>())) {
    auto* entry = detail::find_window(app.internals(), label);
    if (!entry) return fail(detail::cat("the window '", label, "' is closed"));
    return fn(*entry);
  });
}

}  // namespace

Result<void> Window::unminimize() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    gtk_window_deiconify(entry.window);
    return {};
  });
}

Result<void> Window::show() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    gtk_widget_show(GTK_WIDGET(entry.window));
    return {};
  });
}

Result<void> Window::set_focus() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<void> {
    gtk_window_present(entry.window);
    return {};
  });
}

Result<std::string> Window::title() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<std::string> {
    const char* title = gtk_window_get_title(entry.window);
    return std::string(title ? title : "");
  });
}

Result<std::string> Window::url() const {
  return with_window(app_, label_, [](WindowEntry& entry) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(entry.web_view);
    if (!uri) return fail("the web view has no page yet");
    return std::string(uri);
  });
}

Result<void> Window::eval(std::string script) const {
  return with_window(app_, label_, [&script](WindowEntry& entry) -> Result<void> {
    webkit_web_view_evaluate_javascript(entry.web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

}  // namespace quillon::shell
