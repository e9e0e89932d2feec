/*
 * Turns xcb's non-blocking calls into waits that end at a deadline. Replies and events are awaited
 * in the same way: flush the requests, take what xcb already holds, check the connection, then
 * sleep on the socket until more data comes. Interning atoms, learning the server's time and
 * creating windows each send a request and rest on one of these two waits. No state is kept here
 * between calls.
 */
#include "x11/xcb_io.hpp"

#include <poll.h>
#include <xcb/xcbext.h>

#include <string>
#include <thread>

#include "clipboard_core/failure.hpp"
#include "clipboard_core/x11_clipboard.hpp"

namespace quillon::clipboard::x11 {

std::string unknown_failure(std::string_view description) {
  return failure_text(ClipboardFailure::unknown, description);
}

namespace {

// Attempts at connecting when the server resets the connection at once, and
// the pause between them: together far below what a user notices.
constexpr int connect_attempts = 3;
constexpr auto connect_retry_pause = std::chrono::milliseconds(50);

// The display a connection goes to: the one given, else DISPLAY's.
std::string display_name(const std::optional<std::string>& display) {
  // A name that is given but empty does not fall back to DISPLAY; connect_display refuses it like
  // an unset variable.
  if (display) return *display;
  const char* env = std::getenv("DISPLAY");
  return env ? env : "";
}

std::string describe_connection_error(int code, const std::optional<std::string>& display) {
  const std::string name = display_name(display);
  switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the X11 display name \"" + name + "\" is not valid";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the X11 display \"" + name + "\" has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory while connecting to the X11 display";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the X server lacks a required extension";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request exceeded the X server's maximum request length";
    default:
      return "could not connect to the X11 display \"" + name + "\"";
  }
}

}  // namespace

Result<ConnectionPtr> connect_display(const std::optional<std::string>& display, xcb_screen_t** screen) {
  // Without a display name (a Wayland session without XWayland) there is
  // no X server to ask: the user's text says what this clipboard needs.
  if (display_name(display).empty()) return fail(failure_text(ClipboardFailure::no_x11_display));
  int screen_number = 0;
  ConnectionPtr connection;
  for (int attempt = 1;; ++attempt) {
    // xcb_connect returns an object even when it fails, so success has to be asked for separately.
    // Reset also disconnects the object left by the previous attempt.
    connection.reset(xcb_connect(display ? display->c_str() : nullptr, &screen_number));
    const int code = xcb_connection_has_error(connection.get());
    if (!code) break;
    // An X server can reset a connection accepted while it still tears down
    // an earlier one; a moment later the same connection succeeds.
    if (code != XCB_CONN_ERROR || attempt == connect_attempts)
      return fail(unknown_failure(describe_connection_error(code, display)));
    // Three attempts have two pauses between them, so retrying adds about 100 ms of sleep.
    std::this_thread::sleep_for(connect_retry_pause);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  // The screen number comes from the display name: ":0.1" gives 1, so one step is taken. Running
  // out of screens leaves rem at 0.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail(unknown_failure(describe_connection_error(XCB_CONN_CLOSED_INVALID_SCREEN, display)));
  *screen = it.data;
  // The screen points into setup data that the connection owns, so it must not be used once the
  // connection is closed.
  return connection;
}

std::optional<std::string> connection_failure(xcb_connection_t* connection) {
  if (xcb_connection_has_error(connection)) return unknown_failure("the connection to the X11 display was lost");
  return std::nullopt;
}

bool wait_readable(xcb_connection_t* connection, Clock::time_point deadline, int wake_fd) {
  for (;;) {
    // Rounded up, because 0.4 ms cut down to 0 would count as a timeout too early. The time left
    // is worked out anew on each pass, so a signal that interrupts poll does not extend the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // Let the caller find the broken connection.
  }
}

Result<void*> wait_reply_raw(xcb_connection_t* connection, unsigned int sequence, Clock::time_point deadline) {
  // Requests sit in xcb's output buffer until flushed; without this the server might never see the
  // request, and the wait would run to its deadline.
  xcb_flush(connection);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
      if (error) {
        const int code = error->error_code;
        std::free(error);
        return fail(unknown_failure("the X server refused a request (error " + std::to_string(code) + ")"));
      }
      // The caller owns the reply and must release it with free, as wait_reply's pointer does.
      // With neither reply nor error set, none is coming, as on a broken connection, which the
      // next check reports.
      if (reply) return reply;
    }
    if (auto broken = connection_failure(connection)) return fail(*broken);
    // Readable data may be an event or only part of the reply, hence the loop back to polling.
    if (!wait_readable(connection, deadline)) return fail(unknown_failure("the X server did not answer in time"));
  }
}

EventPtr wait_event(xcb_connection_t* connection, Clock::time_point deadline,
                    const std::function<bool(const xcb_generic_event_t*)>& wanted, std::deque<EventPtr>* others) {
  xcb_flush(connection);
  for (;;) {
    // The queue is emptied before sleeping: xcb may have read events off the socket already, while
    // waiting for a reply for instance, and poll would not wake for those.
    while (EventPtr event{xcb_poll_for_event(connection)}) {
      if (wanted(event.get())) return event;
      if (others) others->push_back(std::move(event));
    }
    // Null stands for a lost connection and for a timeout alike; callers tell them apart with
    // connection_failure.
    if (xcb_connection_has_error(connection)) return nullptr;
    if (!wait_readable(connection, deadline)) return nullptr;
  }
}

Result<xcb_atom_t> intern_atom(xcb_connection_t* connection, std::string_view name) {
  // The 0 lets the server create an atom that does not exist yet, instead of answering XCB_NONE.
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
  auto reply = QUILLON_TRY(
      wait_reply<xcb_intern_atom_reply_t>(connection, cookie.sequence, Clock::now() + server_reply_timeout));
  return reply->atom;
}

Result<xcb_timestamp_t> server_time(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                    std::deque<EventPtr>* others) {
  // The server refuses an append whose type or format differs from the property's, so nothing else
  // may store another kind of value under this property.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_INTEGER, 32, 0, nullptr);
  EventPtr event = wait_event(
      connection, Clock::now() + server_reply_timeout,
      [&](const xcb_generic_event_t* e) {
        if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
        auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        return notify->window == window && notify->atom == property;
      },
      others);
  if (!event) {
    if (auto broken = connection_failure(connection)) return fail(*broken);
    return fail(unknown_failure("the X server did not answer in time"));
  }
  return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
}

Result<xcb_window_t> create_hidden_window(xcb_connection_t* connection, xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(connection);
  // Without this mask the server sends no PropertyNotify for the window, and both server_time and
  // an incremental transfer would wait until they time out.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  // A bounded round trip that names the window: it fails if the window
  // could not be created.
  auto cookie = xcb_get_window_attributes(connection, window);
  // Creation is an unchecked request, so its own error would only turn up among the events. Here a
  // missing window makes the reply an error; the attributes themselves are not used.
  QUILLON_TRY(
      wait_reply<xcb_get_window_attributes_reply_t>(connection, cookie.sequence, Clock::now() + server_reply_timeout));
  return window;
}

}  // namespace quillon::clipboard::x11
