// The two private URI schemes: the embedded pages and the command bridge.
#include "concat.hpp"

#include <libsoup/soup.h>

#include "app_state.hpp"
#include "gobject_ptr.hpp"
#include "main_thread.hpp"
#include "shell/bridge.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"
#include "shell_config/page_table.hpp"

namespace quillon::shell::detail {
namespace {

GInputStream* stream_of(std::string bytes) {
  auto* heap = new std::string(std::move(bytes));
  GBytes* data =
      g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                 heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

void finish_with(WebKitURISchemeRequest* request, std::string body, const char* content_type,
                 const std::optional<std::string>& allow_origin) {
  auto size = static_cast<gint64>(body.size());
  GObjectPtr<GInputStream> stream(stream_of(std::move(body)));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Own pages: the launch page and its files, from the embedded page table.
void serve_embedded_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  std::string expected = detail::cat(build::embedded_page_scheme, "://", build::embedded_page_host, "/");
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(expected)) return finish_error(request, "unknown embedded page host");
  auto page = config::serve_page(state->context->pages, webkit_uri_scheme_request_get_path(request));
  if (!page) return finish_error(request, page.error());
  finish_with(request, std::move(page->body), page->content_type.c_str(), std::nullopt);
}

// Reads a bridge request's body without blocking the main thread, and stops
// reading once it passes the bridge's limit.
struct BodyRead {
  App::State* state;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  std::string body;
  bool too_large = false;
};

constexpr gsize body_chunk_bytes = 256 * 1024;

void handle_bridge_request(std::unique_ptr<BodyRead> read);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    std::string message = error ? error->message : "unreadable request";
    g_clear_error(&error);
    read->body.clear();
    read->too_large = false;
    finish_error(read->request.get(), message);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    handle_bridge_request(std::move(read));
    return;
  }
  if (read->body.size() + size > bridge::max_body_bytes) {
    read->too_large = true;
    g_bytes_unref(chunk);
    handle_bridge_request(std::move(read));
    return;
  }
  read->body.append(bytes, size);
  g_bytes_unref(chunk);
  auto* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, body_chunk_bytes, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                  read.release());
}

void handle_bridge_request(std::unique_ptr<BodyRead> read) {
  WebKitURISchemeRequest* request = read->request.get();
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  const char* top = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::optional<std::string> origin;
  if (origin_header) origin = origin_header;

  // Every reply carries the caller's own origin as allowed, so that even a
  // refusal reaches the calling page as a message and not as a network error.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), GObjectUnref{});
  auto responder = Responder([held, origin](Result<nlohmann::json> outcome) {
    // Handlers may answer from any thread; the engine is told on the main one.
    post_to_main([held, origin, body = bridge::encode_reply(outcome)]() mutable {
      finish_with(held.get(), std::move(body), "application/json", origin);
    });
  });

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view body = read->too_large ? std::string_view() : read->body;
  if (read->too_large) return responder.reject("the command's arguments are too large");
  auto checked = bridge::check({
      .method = method ? method : "",
      .path = webkit_uri_scheme_request_get_path(request),
      .origin = origin,
      .top_level_url = top ? top : "",
      .body = body,
  });
  if (!checked) return responder.reject(checked.error());

  auto* entry = web_view ? find_window(*read->state, web_view) : nullptr;
  if (!entry) return responder.reject(not_allowed_message(checked->command));
  PageRequest page_request{
      .command = std::move(checked->command),
      .args = std::move(checked->args),
      .window_label = entry->label,
      .webview_label = entry->label,
      .url = top,
      .own_page = checked->own_page,
  };
  auto self = read->state->self.lock();
  if (!self) return;
  dispatch(App(self), std::move(page_request), std::move(responder));
}

void serve_bridge(WebKitURISchemeRequest* request, gpointer data) {
  auto read = std::make_unique<BodyRead>();
  read->state = static_cast<App::State*>(data);
  read->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  read->stream.reset(webkit_uri_scheme_request_get_http_body(request));
  if (!read->stream) return handle_bridge_request(std::move(read));
  auto* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, body_chunk_bytes, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                  read.release());
}

}  // namespace

void register_schemes(App::State& state) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.web_context);

  std::string pages(build::embedded_page_scheme);
  webkit_web_context_register_uri_scheme(state.web_context, pages.c_str(), serve_embedded_page, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, pages.c_str());
  // Local: remote pages can neither load nor frame our own pages.
  webkit_security_manager_register_uri_scheme_as_local(security, pages.c_str());

  std::string commands(bridge::scheme);
  webkit_web_context_register_uri_scheme(state.web_context, commands.c_str(), serve_bridge, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, commands.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, commands.c_str());
}

// Who may call what: the access policy decides, from the window's label, the
// web view's label and the top-level document (own page or its URL), after
// the bridge has refused every request that did not come from that
// top-level document. Only then does a component or the router see it.
void dispatch(App app, PageRequest request, Responder responder) {
  const auto& policy = app.context().policy;
  config::PageOrigin page = request.own_page ? config::PageOrigin(config::OwnPage{})
                                             : config::PageOrigin(config::RemotePage{request.url});
  if (!policy.allows(request.command, request.window_label, request.webview_label, page)) {
    return responder.reject(not_allowed_message(request.command));
  }
  for (auto& component : app.internals().components) {
    auto found = component.commands.find(request.command);
    if (found != component.commands.end()) {
      return found->second(Invocation{app, std::move(request), std::move(responder)});
    }
  }
  std::string command = request.command;
  Invocation invocation{app, std::move(request), std::move(responder)};
  if (app.internals().router && app.internals().router->route(invocation)) return;
  invocation.responder.reject(not_found_message(command));
}

}  // namespace quillon::shell::detail
