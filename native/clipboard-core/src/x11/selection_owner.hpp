// Owns the CLIPBOARD selection for this program and answers other
// applications' requests for it from a thread of its own, over a display
// connection used by that thread alone.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_core/image.hpp"
#include "clipboard_core/x11_clipboard.hpp"
#include "x11/atoms.hpp"
#include "x11/offer_queue.hpp"
#include "x11/xcb_io.hpp"

namespace quillon::clipboard::x11 {

// Content this program offers: exactly one of the two. An image is offered
// as the PNG file it is kept as, byte for byte.
struct Offer {
  std::optional<std::string> text;
  std::optional<NormalisedPng> image;
};

class SelectionOwner {
 public:
  // How long offer() waits for the serving thread by default. It may first
  // answer another application's request, and then needs two round trips
  // to the server.
  static constexpr Clock::duration default_offer_timeout = selection_reply_timeout + 2 * server_reply_timeout;

  [[nodiscard]] static Result<std::unique_ptr<SelectionOwner>> start(
      const std::optional<std::string>& display, Clock::duration offer_timeout = default_offer_timeout);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Takes the selection with this content. Returns once the X server has
  // confirmed that we own it; the content stays offered until another
  // application takes the selection. When the serving thread does not get
  // to it in time, the content is withdrawn and never offered.
  [[nodiscard]] Result<void> offer(Offer content);

  // The window that owns the selection when we do.
  [[nodiscard]] xcb_window_t window() const { return window_; }
  // The content offered now, or null once another application took it.
  [[nodiscard]] std::shared_ptr<const Offer> current() const;

 private:
  using Queue = OfferQueue<std::shared_ptr<const Offer>>;
  struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::shared_ptr<const void> keep_alive;  // Owns the bytes below.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t sent = 0;
    Clock::time_point deadline;
  };

  SelectionOwner() = default;
  void run();
  void wake();
  void run_jobs();
  Result<void> take_selection(Queue::Job& job);
  void handle(const xcb_generic_event_t* event);
  void handle_request(const xcb_selection_request_event_t& request);
  bool serve(const xcb_selection_request_event_t& request, xcb_atom_t property);
  void put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<const void> keep_alive,
           const std::uint8_t* data, std::size_t size);
  void continue_transfer(const xcb_property_notify_event_t& notify);
  void end_transfer(std::size_t index);
  void expire_transfers();

  ConnectionPtr connection_;
  xcb_connection_t* c_ = nullptr;
  Atoms atoms_;
  xcb_window_t window_ = XCB_NONE;
  std::size_t chunk_bytes_ = 0;
  int wake_fd_ = -1;
  Clock::duration offer_timeout_{};
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  Queue jobs_;

  mutable std::mutex mutex_;  // Guards current_.
  std::shared_ptr<const Offer> current_;

  // Used by the serving thread only.
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  std::deque<EventPtr> backlog_;
  std::vector<Transfer> transfers_;
};

}  // namespace quillon::clipboard::x11
