#include "x11/selection_reader.hpp"

#include <cstring>

#include "clipboard_core/failure.hpp"
#include "clipboard_core/x11_clipboard.hpp"

namespace quillon::clipboard::x11 {
namespace {

// Properties are read in pieces of this many 32-bit units (4 MiB), so no
// single reply grows without bound.
constexpr std::uint32_t property_piece_units = 1024 * 1024;

std::string no_answer() { return unknown_failure("the application that holds the clipboard did not answer in time"); }

// A window of our own for one transfer. A fresh window per transfer keeps a
// late piece of an abandoned transfer from landing in the next one, and
// destroying it tells that transfer's owner to give up.
class TransferWindow {
 public:
  TransferWindow(xcb_connection_t* connection, xcb_window_t window) : c_(connection), window_(window) {}
  ~TransferWindow() {
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
  }
  TransferWindow(const TransferWindow&) = delete;
  TransferWindow& operator=(const TransferWindow&) = delete;
  xcb_window_t id() const { return window_; }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_;
};

}  // namespace

Result<std::unique_ptr<SelectionReader>> SelectionReader::open(const std::optional<std::string>& display) {
  std::unique_ptr<SelectionReader> reader{new SelectionReader()};
  reader->connection_ = QUILLON_TRY(connect_display(display, &reader->screen_));
  reader->c_ = reader->connection_.get();
  reader->atoms_ = QUILLON_TRY(intern_atoms(reader->c_));
  return reader;
}

Result<xcb_window_t> SelectionReader::owner() {
  auto cookie = xcb_get_selection_owner(c_, atoms_.clipboard);
  auto reply = QUILLON_TRY(
      wait_reply<xcb_get_selection_owner_reply_t>(c_, cookie.sequence, Clock::now() + server_reply_timeout));
  return reply->owner;
}

Result<Incoming> SelectionReader::fetch(xcb_atom_t target, const TransferLimit& limit) {
  // Events left from an earlier, abandoned transfer concern windows that no
  // longer exist.
  while (EventPtr stale{xcb_poll_for_event(c_)}) {
  }
  if (auto broken = connection_failure(c_)) return fail(*broken);
  TransferWindow window{c_, QUILLON_TRY(create_hidden_window(c_, screen_))};
  const xcb_timestamp_t now = QUILLON_TRY(server_time(c_, window.id(), atoms_.time_property, nullptr));
  xcb_convert_selection(c_, window.id(), atoms_.clipboard, target, atoms_.transfer_property, now);

  EventPtr event = wait_event(c_, Clock::now() + selection_reply_timeout, [&](const xcb_generic_event_t* e) {
    if (event_type(e) != XCB_SELECTION_NOTIFY) return false;
    auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
    return notify->requestor == window.id() && notify->selection == atoms_.clipboard;
  });
  if (!event) {
    if (auto broken = connection_failure(c_)) return fail(*broken);
    return fail(no_answer());
  }
  auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
  if (notify->property == XCB_NONE || notify->target != target)
    return fail(failure_text(ClipboardFailure::content_not_available));
  return receive(window.id(), limit);
}

Result<Incoming> SelectionReader::receive(xcb_window_t window, const TransferLimit& limit) {
  // Look at the type and size first, without taking the property: an
  // incremental transfer starts when it is deleted, and one announced larger
  // than the limit is never started.
  auto cookie = xcb_get_property(c_, 0, window, atoms_.transfer_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
  auto head =
      QUILLON_TRY(wait_reply<xcb_get_property_reply_t>(c_, cookie.sequence, Clock::now() + server_reply_timeout));
  if (head->type == XCB_NONE) return fail(failure_text(ClipboardFailure::content_not_available));

  Incoming incoming;
  const Incoming too_large{.too_large = true};
  if (head->type != atoms_.incr) {
    Property whole = QUILLON_TRY(take_property(window, limit.max_bytes));
    if (whole.too_large) return too_large;
    incoming.type = whole.type;
    incoming.bytes = std::move(whole.bytes);
    return incoming;
  }

  std::uint32_t announced = 0;
  if (xcb_get_property_value_length(head.get()) >= 4) std::memcpy(&announced, xcb_get_property_value(head.get()), 4);
  if (announced > limit.max_bytes) return too_large;
  incoming.bytes.reserve(announced);
  xcb_delete_property(c_, window, atoms_.transfer_property);
  for (;;) {
    EventPtr event = wait_event(c_, Clock::now() + incremental_step_timeout, [&](const xcb_generic_event_t* e) {
      if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
      auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      return notify->window == window && notify->atom == atoms_.transfer_property &&
             notify->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!event) {
      if (auto broken = connection_failure(c_)) return fail(*broken);
      return fail(no_answer());
    }
    // Taking the piece deletes the property, which asks for the next one.
    Property piece = QUILLON_TRY(take_property(window, limit.max_bytes - incoming.bytes.size()));
    if (piece.too_large) return too_large;
    if (piece.bytes.empty()) return incoming;
    incoming.type = piece.type;
    incoming.bytes.insert(incoming.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    if (limit.enough && limit.enough(incoming.bytes)) {
      incoming.cut_short = true;
      return incoming;
    }
  }
}

Result<SelectionReader::Property> SelectionReader::take_property(xcb_window_t window, std::size_t max_bytes) {
  Property property;
  std::uint32_t offset = 0;
  for (;;) {
    // With delete set, the server removes the property once the last piece
    // has been read.
    auto cookie = xcb_get_property(c_, 1, window, atoms_.transfer_property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                   property_piece_units);
    auto reply =
        QUILLON_TRY(wait_reply<xcb_get_property_reply_t>(c_, cookie.sequence, Clock::now() + server_reply_timeout));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (offset == 0) {
      property.type = reply->type;
      if (length + reply->bytes_after > max_bytes) return Property{.too_large = true};
      property.bytes.reserve(length + reply->bytes_after);
    }
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    property.bytes.insert(property.bytes.end(), value, value + length);
    if (reply->bytes_after == 0) return property;
    offset += property_piece_units;
  }
}

}  // namespace quillon::clipboard::x11
