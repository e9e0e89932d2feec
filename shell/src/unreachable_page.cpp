#include "unreachable_page.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "launch_page.hpp"
#include "load_failure.hpp"
#include "page_panel.hpp"
#include "shell/retry_schedule.hpp"

namespace quillon::shell::detail {
namespace {

constexpr const char* data_key = "quillon-unreachable-page";

// One window's unreachable page, kept on its view. The panel itself belongs
// to the window's page panel; this is what the window tries and when.
struct Unreachable {
  Unreachable(App::State& state, WebKitWebView* view) : state(&state), view(view) {}
  Unreachable(const Unreachable&) = delete;
  Unreachable& operator=(const Unreachable&) = delete;
  ~Unreachable();

  App::State* state;
  WebKitWebView* view;
  // The address the view's latest load began with (before any redirect).
  std::string started_uri;
  // What each attempt loads: the address the failed load began with, so
  // that an attempt follows the server's redirects of today, not those it
  // made when it failed. And why it failed.
  std::string retry_uri;
  std::optional<UnreachableReason> reason;
  unreachable::RetrySchedule schedule;
  // An attempt has started and has not ended yet.
  bool attempting = false;
  // The next attempt, and whether it waits for a network that has just come
  // back to settle rather than on the schedule.
  guint timer = 0;
  bool settling = false;
  // The desktop's network monitor (a process-wide object that is never
  // freed) and the handler connected to it while the panel is up.
  GNetworkMonitor* monitor = nullptr;
  gulong network_handler = 0;
};

void cancel_timer(Unreachable& page) {
  if (page.timer != 0) g_source_remove(page.timer);
  page.timer = 0;
  page.settling = false;
}

void stop_watching_network(Unreachable& page) {
  if (page.network_handler != 0) g_signal_handler_disconnect(page.monitor, page.network_handler);
  page.network_handler = 0;
}

Unreachable::~Unreachable() {
  cancel_timer(*this);
  stop_watching_network(*this);
}

Unreachable* unreachable_of(WindowEntry& entry) {
  return static_cast<Unreachable*>(g_object_get_data(G_OBJECT(entry.web_view), data_key));
}

bool panel_shown(WindowEntry& entry) { return page_panel_kind(entry) == PanelKind::unreachable; }

GNetworkMonitor* monitor_of(Unreachable& page) {
  // Asked for only once a page fails: it costs the start nothing.
  if (page.monitor == nullptr) page.monitor = g_network_monitor_get_default();
  return page.monitor;
}

// Whether the desktop says that this computer has a network. Attempts on
// the schedule run only then: without a network none could succeed, and the
// desktop says when one comes.
bool network_available(Unreachable& page) { return g_network_monitor_get_network_available(monitor_of(page)) != FALSE; }

void try_again(WindowEntry& entry, Unreachable& page) {
  cancel_timer(page);
  page.attempting = true;
  set_page_panel_note(entry, PanelKind::unreachable, unreachable_note(/*attempting=*/true, /*retrying=*/false));
  webkit_web_view_load_uri(page.view, page.retry_uri.c_str());
}

gboolean on_timer(gpointer data) {
  auto& page = *static_cast<Unreachable*>(data);
  const bool settled = page.settling;
  page.timer = 0;  // this source ends by returning
  page.settling = false;
  auto* entry = find_window(*page.state, page.view);
  if (entry == nullptr || !panel_shown(*entry)) return G_SOURCE_REMOVE;
  // A load on its way (the user's own attempt) ends in a page or a failure,
  // and either decides what comes next. A network that has just come back
  // is worth a new attempt even so: the one on its way may be stuck on the
  // way the network had before.
  if (!settled && webkit_web_view_is_loading(page.view)) return G_SOURCE_REMOVE;
  try_again(*entry, page);
  return G_SOURCE_REMOVE;
}

void start_timer(Unreachable& page, std::chrono::milliseconds pause, bool settling) {
  cancel_timer(page);
  page.settling = settling;
  page.timer = g_timeout_add(static_cast<guint>(pause.count()), on_timer, &page);
}

// The next attempt on the schedule while the desktop says there is a
// network; none without (the network's return starts one). The note says
// which.
void plan_next_attempt(WindowEntry& entry, Unreachable& page) {
  if (page.settling) return;  // the network has just come back: that attempt comes first
  const bool retrying = network_available(page);
  if (retrying) {
    start_timer(page, page.schedule.next_pause(), /*settling=*/false);
  } else {
    cancel_timer(page);
  }
  set_page_panel_note(entry, PanelKind::unreachable, unreachable_note(page.attempting, retrying));
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& page = *static_cast<Unreachable*>(data);
  auto* entry = find_window(*page.state, page.view);
  if (entry == nullptr || !panel_shown(*entry)) return;
  if (available == FALSE) {
    if (!page.attempting) plan_next_attempt(*entry, page);
    return;
  }
  if (page.settling) return;
  // Whatever the schedule had come to, the network is new.
  page.schedule.restart();
  start_timer(page, unreachable::network_settle, /*settling=*/true);
}

// "Try Again", and F5 on the panel.
void on_try_again(WindowEntry& entry) {
  auto* page = unreachable_of(entry);
  if (page == nullptr) return;
  page->schedule.restart();
  try_again(entry, *page);
}

// A load failed at `uri` (where its redirects had led) before its page
// came, for `reason`: the panel says so (or says the new reason), and the
// next attempt is planned.
void on_unreachable(WindowEntry& entry, Unreachable& page, const char* uri, UnreachableReason reason,
                    const std::string& why) {
  // One line for each outage and each new reason, not one for each attempt.
  if (!panel_shown(entry) || page.reason != reason) {
    std::fprintf(stderr, "Quillon: %s cannot be reached: %s\n", page_host(uri).c_str(), why.c_str());
    std::fflush(stderr);
  }
  page.retry_uri = page.started_uri.empty() ? uri : page.started_uri;
  page.reason = reason;
  page.attempting = false;
  // Nothing more comes of this load: the launch page goes before the panel
  // takes the focus, and never comes back.
  remove_launch_page(entry);
  if (page.network_handler == 0) {
    page.network_handler = g_signal_connect(monitor_of(page), "network-changed", G_CALLBACK(on_network_changed), &page);
  }
  show_page_panel(*page.state, entry, PanelKind::unreachable,
                  PanelText{.heading = unreachable_heading,
                            .detail = unreachable_line(reason, uri),
                            .note = {},
                            .button = try_again_label},
                  on_try_again);
  plan_next_attempt(entry, page);
}

// The engine's own error page would take the page's place instead; the
// panel says the same in words a person understands, with a way back.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error, gpointer data) {
  auto& page = *static_cast<Unreachable*>(data);
  auto* entry = find_window(*page.state, view);
  if (entry == nullptr || uri == nullptr || error == nullptr) return FALSE;
  // A load that fails after its page has come shows what came of it, as
  // the engine would.
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  const auto reason = unreachable_reason(uri, *error, network_available(page));
  if (!reason) return FALSE;
  on_unreachable(*entry, page, uri, *reason, error->message);
  return TRUE;
}

// A certificate the engine does not trust: the connection is not made, and
// the window offers no way past it, only to try again.
gboolean on_tls_errors(WebKitWebView* view, const char* uri, GTlsCertificate*, GTlsCertificateFlags faults,
                       gpointer data) {
  auto& page = *static_cast<Unreachable*>(data);
  auto* entry = find_window(*page.state, view);
  if (entry == nullptr || uri == nullptr) return FALSE;
  on_unreachable(*entry, page, uri, UnreachableReason::untrusted_certificate,
                 "its certificate is not trusted (" + certificate_faults(faults) + ")");
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& page = *static_cast<Unreachable*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    const char* uri = webkit_web_view_get_uri(view);
    page.started_uri = uri != nullptr ? uri : "";
    return;
  }
  auto* entry = find_window(*page.state, view);
  if (entry == nullptr || !panel_shown(*entry)) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A page came: it takes its place again.
    cancel_timer(page);
    stop_watching_network(page);
    page.schedule.restart();
    page.attempting = false;
    page.reason.reset();
    remove_page_panel(*entry);
  } else if (event == WEBKIT_LOAD_FINISHED && page.attempting && !webkit_web_view_is_loading(view)) {
    // The attempt ended with neither a page nor a failure of its own, and
    // no other load took its place: it was stopped.
    page.attempting = false;
    plan_next_attempt(*entry, page);
  }
}

}  // namespace

void retry_unreachable_pages(App::State& state, WindowEntry& entry) {
  auto* page = new Unreachable(state, entry.web_view);
  g_object_set_data_full(G_OBJECT(entry.web_view), data_key, page,
                         [](gpointer data) { delete static_cast<Unreachable*>(data); });
  g_signal_connect(entry.web_view, "load-failed", G_CALLBACK(on_load_failed), page);
  g_signal_connect(entry.web_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), page);
  g_signal_connect(entry.web_view, "load-changed", G_CALLBACK(on_load_changed), page);
}

}  // namespace quillon::shell::detail
