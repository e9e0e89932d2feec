// The two private URI schemes: the embedded pages and the command bridge,
// with the page dialogs' tickets.
#include "concat.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app_state.hpp"
#include "bridge_replies.hpp"
#include "gobject_ptr.hpp"
#include "main_thread_ref.hpp"
#include "own_pages.hpp"
#include "page_dialogs.hpp"
#include "quillon/build_settings.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_asker.hpp"
#include "shell_config/names.hpp"
#include "shell_config/page_table.hpp"

namespace quillon::shell::detail {
namespace {

GInputStream* stream_of(std::string bytes) {
  auto* heap = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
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
  if (!detail::is_own_page(webkit_uri_scheme_request_get_uri(request))) {
    return finish_error(request, "unknown embedded page host");
  }
  auto page = config::serve_page(state->context->pages, webkit_uri_scheme_request_get_path(request));
  if (!page) return finish_error(request, page.error());
  finish_with(request, std::move(page->body), page->content_type.c_str(), std::nullopt);
}

// Reads a bridge request's body without blocking the main thread, straight
// into one buffer, and stops reading once it passes the bridge's limit.
// Reads start small, for the many small commands, and grow, so that a body
// of many megabytes takes a handful of rounds of the main loop.
struct BodyRead {
  App::State* state;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  // Bytes, not text: the end of a body may be an attachment, which keeps
  // this buffer.
  std::vector<std::uint8_t> body;
  std::size_t filled = 0;
  std::size_t next_read = 64 * 1024;
  bool too_large = false;
};

constexpr std::size_t largest_read_bytes = 8 * 1024 * 1024;

// Argument texts up to this size are read at once on the main thread, where
// they take microseconds; larger ones go to the blocking pool.
constexpr std::size_t inline_args_bytes = 256 * 1024;

void handle_bridge_request(std::unique_ptr<BodyRead> read);
void on_body_read(GObject* source, GAsyncResult* result, gpointer data);

void read_more(std::unique_ptr<BodyRead> read) {
  // One byte past the limit is enough to know that a body is too large.
  const std::size_t room = bridge::max_body_bytes + 1 - read->filled;
  const std::size_t count = std::min({read->next_read, room, largest_read_bytes});
  read->next_read = std::min(read->next_read * 2, largest_read_bytes);
  read->body.resize(read->filled + count);
  auto* stream = read->stream.get();
  void* into = read->body.data() + read->filled;
  g_input_stream_read_async(stream, into, count, G_PRIORITY_DEFAULT, nullptr, on_body_read, read.release());
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (got < 0) {
    std::string message = error ? error->message : "unreadable request";
    g_clear_error(&error);
    finish_error(read->request.get(), message);
    return;
  }
  read->filled += static_cast<std::size_t>(got);
  if (got == 0 || read->filled > bridge::max_body_bytes) {
    read->too_large = read->filled > bridge::max_body_bytes;
    read->body.resize(read->too_large ? 0 : read->filled);
    return handle_bridge_request(std::move(read));
  }
  read_more(std::move(read));
}

// A request whose caller the bridge has admitted, on its way to the access
// policy and the command.
struct AdmittedCall {
  std::weak_ptr<App::State> state;
  MainThreadRef<WebKitURISchemeRequest> request;
  bridge::Caller caller;
  std::string top_url;
  Responder responder;
};

// On the main thread, once the arguments are read.
void dispatch_admitted(AdmittedCall call, Result<bridge::Arguments> args) {
  if (!args) return call.responder.reject(args.error());
  auto self = call.state.lock();
  if (!self) return;
  // The web view is looked up again: its window may have closed meanwhile.
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(call.request.get());
  auto* entry = web_view ? find_window(*self, web_view) : nullptr;
  if (!entry) return call.responder.reject(not_allowed_message(call.caller.command));
  PageRequest page_request{
      .command = std::move(call.caller.command),
      .args = std::move(args->args),
      .window_label = entry->label,
      .url = std::move(call.top_url),
      .own_page = call.caller.own_page,
      .attachment = std::move(args->attachment),
  };
  dispatch(App(self), std::move(page_request), std::move(call.responder));
}

// Large argument texts are read on the blocking pool, so that the window
// stays responsive while a page sends an image.
rt::Task<void> read_args_then_dispatch(std::shared_ptr<AdmittedCall> call, std::vector<std::uint8_t> body) {
  // The job gets plain pointers into this frame, which outlives it.
  const bridge::Caller* caller = &call->caller;
  std::vector<std::uint8_t>* bytes = &body;
  Result<bridge::Arguments> args = co_await rt::run_blocking(
      [caller, bytes] { return bridge::read_arguments(caller->command, std::move(*bytes), caller->attachment_bytes); });
  // The call, with its reference to the engine's request, moves on to the
  // main thread; this frame ends on a worker holding nothing of it.
  rt::post_to_main([call = std::move(call), args = std::move(args)]() mutable {
    dispatch_admitted(std::move(*call), std::move(args));
  });
}

// The query of a request's address, without its "?" and any fragment.
std::optional<std::string_view> query_of(std::string_view uri) {
  const std::size_t mark = uri.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = uri.substr(mark + 1);
  return query.substr(0, query.find('#'));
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
  // Handlers may answer from any thread; the engine is told on the main one,
  // and the request, which the responder and the admitted call share, is
  // released there too. A long answer is held for the page, which the
  // request then answers with a ticket for it (bridge_replies.hpp).
  auto held = hold_for_main(request);
  auto responder = answer_on_main(held, [origin](WebKitURISchemeRequest* answered, std::string reply) {
    WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(answered);
    finish_with(answered, hand_out_reply(web_view, origin, std::move(reply)), "application/json", origin);
  });

  if (read->too_large) return responder.reject("the command's arguments are too large");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto caller = bridge::check_caller({
      .method = method ? method : "",
      .path = webkit_uri_scheme_request_get_path(request),
      .query = query_of(webkit_uri_scheme_request_get_uri(request)),
      .origin = origin,
      .top_level_url = top ? top : "",
      .body = {reinterpret_cast<const char*>(read->body.data()), read->body.size()},
  });
  if (!caller) return responder.reject(caller.error());

  AdmittedCall call{
      .state = read->state->self,
      .request = std::move(held),
      .caller = std::move(*caller),
      .top_url = top ? top : "",
      .responder = std::move(responder),
  };
  if (read->body.size() <= inline_args_bytes) {
    auto args = bridge::read_arguments(call.caller.command, std::move(read->body), call.caller.attachment_bytes);
    return dispatch_admitted(std::move(call), std::move(args));
  }
  rt::spawn(read_args_then_dispatch(std::make_shared<AdmittedCall>(std::move(call)), std::move(read->body)));
}

// A ticket for a page dialog (page_dialogs.hpp), issued to the origin the
// engine wrote into the request: any document may take one, for its own
// origin only. A document without an origin of its own (a sandboxed frame,
// a data: URL) gets none, and its dialog says that a page asks that cannot
// be told.
void serve_dialog_ticket(WebKitURISchemeRequest* request, App::State& state) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (method == nullptr || std::string_view(method) != "POST" ||
      std::string_view(webkit_uri_scheme_request_get_path(request)) != dialogs::ticket_path) {
    return finish_error(request, cat("the dialog ticket takes a POST request to ", dialogs::ticket_path));
  }
  if (origin == nullptr || std::string_view(origin) == "null") return finish_error(request, "no origin to ticket");
  auto ticket = issue_dialog_ticket(state, webkit_uri_scheme_request_get_web_view(request), origin);
  if (!ticket) return finish_error(request, "no ticket");
  finish_with(request, std::move(*ticket), "text/plain", std::string(origin));
}

void serve_bridge(WebKitURISchemeRequest* request, gpointer data) {
  const std::string tickets = cat(bridge::scheme, "://", dialogs::ticket_host, "/");
  if (std::string_view(webkit_uri_scheme_request_get_uri(request)).starts_with(tickets)) {
    return serve_dialog_ticket(request, *static_cast<App::State*>(data));
  }
  auto read = std::make_unique<BodyRead>();
  read->state = static_cast<App::State*>(data);
  read->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  read->stream.reset(webkit_uri_scheme_request_get_http_body(request));
  if (!read->stream) return handle_bridge_request(std::move(read));
  // An announced attachment sizes the buffer once, rather than the body
  // growing into new memory round after round; it is checked once read.
  if (auto query = query_of(webkit_uri_scheme_request_get_uri(request))) {
    if (auto attached = bridge::attachment_length(*query, bridge::max_body_bytes)) {
      read->body.reserve(*attached + read->next_read);
    }
  }
  read_more(std::move(read));
}

}  // namespace

void register_schemes(App::State& state) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.web_context.get());

  // The handlers take the state as a plain pointer: the engine calls them
  // only for a view's request, and every view holds the state through its
  // own handlers (connect_holding_state).
  std::string pages(build::embedded_page_scheme);
  webkit_web_context_register_uri_scheme(state.web_context.get(), pages.c_str(), serve_embedded_page, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, pages.c_str());
  // Local: remote pages can neither load nor frame our own pages.
  webkit_security_manager_register_uri_scheme_as_local(security, pages.c_str());

  std::string commands(bridge::scheme);
  webkit_web_context_register_uri_scheme(state.web_context.get(), commands.c_str(), serve_bridge, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, commands.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, commands.c_str());
}

// Who may call what: the access policy decides, from the window's label and
// the top-level document (own page or its URL), after
// the bridge has refused every request that did not come from that
// top-level document. Only then does a component or the router see it.
void dispatch(App app, PageRequest request, Responder responder) {
  const auto& policy = app.context().policy;
  config::PageOrigin page =
      request.own_page ? config::PageOrigin(config::OwnPage{}) : config::PageOrigin(config::RemotePage{request.url});
  if (!policy.allows(request.command, request.window_label, page)) {
    return responder.reject(not_allowed_message(request.command));
  }
  // Components take no attachment; router commands take one if they said so.
  if (request.attachment) {
    const auto& internals = app.internals();
    const bool component = std::ranges::any_of(
        internals.components, [&](const Component& c) { return c.commands.contains(request.command); });
    if (component || !internals.router || !internals.router->takes_attachment(request.command)) {
      return responder.reject(attachment_refused_message(request.command));
    }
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
