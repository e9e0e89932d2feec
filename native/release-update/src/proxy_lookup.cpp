#include "proxy_lookup.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillon::release::http {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<GMainContext, Deleter<GMainContext, g_main_context_unref>>;
using Source = std::unique_ptr<GSource, Deleter<GSource, g_source_unref>>;
using Cancellable = std::unique_ptr<GCancellable, Deleter<GCancellable, [](GCancellable* c) { g_object_unref(c); }>>;

// Where the resolver's answer lands. It arrives on the looking-up thread,
// in the private context that thread iterates.
struct Answer {
  bool arrived = false;
  gchar** uris = nullptr;
  GError* error = nullptr;
  ~Answer() {
    g_strfreev(uris);
    if (error != nullptr) g_error_free(error);
  }
};

void on_answer(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto& answer = *static_cast<Answer*>(data);
  answer.uris = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &answer.error);
  answer.arrived = true;
}

gboolean cancel_at_limit(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::string> curl_proxy_from_gio(std::string_view uri) {
  if (uri == "direct://") return std::string();
  const auto separator = uri.find("://");
  if (separator == std::string_view::npos || separator + 3 == uri.size()) return std::nullopt;
  const std::string_view scheme = uri.substr(0, separator);
  const std::string_view rest = uri.substr(separator);
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a") return std::string(uri);
  // GIO's SOCKS 5 client hands the host name to the proxy, and a plain
  // "socks" proxy is tried as SOCKS 5 first; curl's "socks5h" does the same.
  if (scheme == "socks5" || scheme == "socks") return "socks5h" + std::string(rest);
  return std::nullopt;
}

std::optional<std::string> choose_curl_proxy(std::span<const std::string> uris) {
  for (const auto& uri : uris) {
    if (auto usable = curl_proxy_from_gio(uri)) return usable;
  }
  return std::nullopt;
}

Result<std::string> proxy_for(const std::string& url, std::stop_token stop, std::chrono::milliseconds limit) {
  // The lookup is asked asynchronously on a context of this thread's own,
  // so that a stop request or the limit can cancel it: the synchronous
  // form would hold the thread for as long as the resolver takes.
  Context context(g_main_context_new());
  Cancellable cancellable(g_cancellable_new());
  Answer answer;
  bool timed_out = false;
  g_main_context_push_thread_default(context.get());
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), url.c_str(), cancellable.get(), &on_answer, &answer);
  {
    const std::stop_callback cancel(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });
    Source timer(g_timeout_source_new(static_cast<guint>(std::max<long long>(limit.count(), 0))));
    g_source_set_callback(timer.get(), &cancel_at_limit, cancellable.get(), nullptr);
    g_source_attach(timer.get(), context.get());
    while (!answer.arrived) g_main_context_iteration(context.get(), TRUE);
    timed_out = g_source_is_destroyed(timer.get()) != 0 && !stop.stop_requested();
    g_source_destroy(timer.get());
  }
  g_main_context_pop_thread_default(context.get());

  if (answer.error != nullptr) {
    if (stop.stop_requested()) return fail("the transfer was stopped");
    if (timed_out) return fail("the proxy could not be found in time");
    return fail(std::string("the proxy could not be found: ") + answer.error->message);
  }
  std::vector<std::string> uris;
  for (gchar** uri = answer.uris; uri != nullptr && *uri != nullptr; ++uri) uris.emplace_back(*uri);
  if (auto chosen = choose_curl_proxy(uris)) return std::move(*chosen);
  return fail("the desktop's proxy settings name no proxy that can be used");
}

}  // namespace quillon::release::http
