#include "bridge_replies.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

#include "gobject_ptr.hpp"
#include "shell/bridge.hpp"
#include "shell/held_replies.hpp"

namespace quillon::shell::detail {
namespace {

using Clock = bridge::HeldReplies::Clock;

constexpr const char* replies_key = "quillon-bridge-replies";

// One window's held answers, kept on its view, and the timer that drops
// those whose time is over.
struct ViewReplies {
  bridge::HeldReplies held;
  guint expiry_timer = 0;

  ViewReplies() = default;
  ViewReplies(const ViewReplies&) = delete;
  ViewReplies& operator=(const ViewReplies&) = delete;
  ~ViewReplies() {
    if (expiry_timer != 0) g_source_remove(expiry_timer);
  }
};

ViewReplies* replies_of(WebKitWebView* web_view) {
  return static_cast<ViewReplies*>(g_object_get_data(G_OBJECT(web_view), replies_key));
}

gboolean on_expiry(gpointer data);

// Sets the timer for the oldest answer held, or none when none is.
void watch_expiry(ViewReplies& replies) {
  if (replies.expiry_timer != 0) g_source_remove(replies.expiry_timer);
  replies.expiry_timer = 0;
  auto next = replies.held.next_expiry();
  if (!next) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(*next - Clock::now(), Clock::duration{}));
  replies.expiry_timer = g_timeout_add(static_cast<guint>(wait.count()), on_expiry, &replies);
}

gboolean on_expiry(gpointer data) {
  auto* replies = static_cast<ViewReplies*>(data);
  replies->expiry_timer = 0;  // this source ends by returning
  replies->held.drop_expired(Clock::now());
  watch_expiry(*replies);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto* replies = replies_of(web_view)) {
    replies->held.clear();
    watch_expiry(*replies);
  }
}

std::optional<std::string> string_member(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> member(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(member.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

// The message is {ticket, origin} from bridge_replies.js, which runs in the
// program's own script world, the only one that has this handler: the
// origin is the one of the document it runs in, never a page's word.
gboolean on_redeem(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* replies = replies_of(WEBKIT_WEB_VIEW(data));
  std::optional<std::string> answer;
  if (replies != nullptr && jsc_value_is_object(message)) {
    auto ticket = string_member(message, "ticket");
    auto origin = string_member(message, "origin");
    if (ticket && origin) answer = replies->held.redeem(*ticket, *origin, Clock::now());
  }
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, "no answer for this ticket");
    return TRUE;
  }
  // The answer becomes one string of the message's context, which the
  // engine sends to the web process in one piece. The bridge writes its
  // answers as UTF-8 (invalid bytes replaced), which the string is read as.
  GBytes* bytes = g_bytes_new_static(answer->data(), answer->size());
  GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes));
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace

void hold_bridge_replies(WebKitWebView* web_view, const char* world) {
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(web_view);
  const std::string signal = std::string("script-message-with-reply-received::") + std::string(bridge::reply_handler);
  // Tied to the view: the manager may outlive it (the launch page's view
  // shares it), and then answers nothing.
  g_signal_connect_object(scripts, signal.c_str(), G_CALLBACK(on_redeem), web_view, GConnectFlags{});
  const std::string name(bridge::reply_handler);
  // Without the handler no answer could be fetched: the view then keeps
  // none, and every answer goes the request's own way.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(scripts, name.c_str(), world)) return;
  g_object_set_data_full(G_OBJECT(web_view), replies_key, new ViewReplies(),
                         [](gpointer data) { delete static_cast<ViewReplies*>(data); });
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::string hand_out_reply(WebKitWebView* web_view, const std::optional<std::string>& origin, std::string reply) {
  if (reply.size() <= bridge::direct_reply_bytes || web_view == nullptr || !origin) return reply;
  // Only a window's view keeps answers, and only for the page it shows: an
  // answer that comes after the page has changed goes the request's way,
  // which the engine has ended with that page.
  ViewReplies* replies = replies_of(web_view);
  const char* top = webkit_web_view_get_uri(web_view);
  if (replies == nullptr || top == nullptr || bridge::origin_of(top) != *origin) return reply;
  std::string answer = replies->held.hand_out(*origin, std::move(reply), Clock::now());
  if (replies->expiry_timer == 0) watch_expiry(*replies);
  return answer;
}

}  // namespace quillon::shell::detail
