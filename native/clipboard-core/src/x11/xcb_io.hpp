// Small, bounded building blocks over xcb: owning pointers, connecting,
// waiting for a reply or an event with a deadline, interning atoms, and
// learning the server's current time.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "standards/result.hpp"

namespace quillon::clipboard::x11 {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;
using EventPtr = XcbPtr<xcb_generic_event_t>;

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// The failure text for a problem that none of the specific kinds describes.
[[nodiscard]] std::string unknown_failure(std::string_view description);

// Connects to the display; DISPLAY when no name is given.
[[nodiscard]] Result<ConnectionPtr> connect_display(const std::optional<std::string>& display, xcb_screen_t** screen);

// The failure text when the connection is broken, if it is.
[[nodiscard]] std::optional<std::string> connection_failure(xcb_connection_t* connection);

// Waits until the connection (or `wake_fd`, when not negative) has data to
// read, or the deadline passes. False on a timeout.
bool wait_readable(xcb_connection_t* connection, Clock::time_point deadline, int wake_fd = -1);

// Waits for the reply to a request, up to the deadline. Events read on the
// way stay queued in xcb for the caller's event loop.
[[nodiscard]] Result<void*> wait_reply_raw(xcb_connection_t* connection, unsigned int sequence,
                                           Clock::time_point deadline);

template <class Reply>
[[nodiscard]] Result<XcbPtr<Reply>> wait_reply(xcb_connection_t* connection, unsigned int sequence,
                                               Clock::time_point deadline) {
  void* reply = QUILLON_TRY(wait_reply_raw(connection, sequence, deadline));
  return XcbPtr<Reply>(static_cast<Reply*>(reply));
}

// The event type without the "sent by SendEvent" bit.
inline std::uint8_t event_type(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

// Waits for the first event that `wanted` accepts, up to the deadline. The
// others go to `others` when given (to be handled later), or are dropped.
// Null on a timeout or a broken connection.
EventPtr wait_event(xcb_connection_t* connection, Clock::time_point deadline,
                    const std::function<bool(const xcb_generic_event_t*)>& wanted,
                    std::deque<EventPtr>* others = nullptr);

[[nodiscard]] Result<xcb_atom_t> intern_atom(xcb_connection_t* connection, std::string_view name);

// The server's current time, learnt the way the X protocol intends: append
// nothing to a property of our own window and read the time of the
// resulting PropertyNotify. The window must select PropertyChangeMask.
[[nodiscard]] Result<xcb_timestamp_t> server_time(xcb_connection_t* connection, xcb_window_t window,
                                                  xcb_atom_t property, std::deque<EventPtr>* others);

// Creates an unmapped input-only window that reports property changes.
[[nodiscard]] Result<xcb_window_t> create_hidden_window(xcb_connection_t* connection, xcb_screen_t* screen);

}  // namespace quillon::clipboard::x11
