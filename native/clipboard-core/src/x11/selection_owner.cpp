#include "x11/selection_owner.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "clipboard_core/failure.hpp"
#include "clipboard_core/x11_clipboard.hpp"
#include "x11/text_encoding.hpp"

namespace quillon::clipboard::x11 {
namespace {

// Pieces of an incremental transfer: well inside any server's request limit
// without the big-requests extension, and large enough to keep round trips
// few. Content up to this size goes in one property.
constexpr std::size_t incremental_chunk_bytes = 256 * 1024;
// With no transfer under way the serving thread still wakes this often to
// notice a stop request it might have missed.
constexpr auto idle_wake_interval = std::chrono::seconds(1);

}  // namespace

Result<std::unique_ptr<SelectionOwner>> SelectionOwner::start(const std::optional<std::string>& display,
                                                              Clock::duration offer_timeout) {
  std::unique_ptr<SelectionOwner> owner{new SelectionOwner()};
  owner->offer_timeout_ = offer_timeout;
  xcb_screen_t* screen = nullptr;
  owner->connection_ = QUILLON_TRY(connect_display(display, &screen));
  owner->c_ = owner->connection_.get();
  owner->atoms_ = QUILLON_TRY(intern_atoms(owner->c_));
  owner->window_ = QUILLON_TRY(create_hidden_window(owner->c_, screen));
  const std::size_t request_limit = std::size_t{xcb_get_setup(owner->c_)->maximum_request_length} * 4;
  // A ChangeProperty request carries 24 bytes besides its data.
  owner->chunk_bytes_ = std::min(incremental_chunk_bytes, request_limit - 32);
  owner->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (owner->wake_fd_ < 0) return fail(unknown_failure("could not create the clipboard thread's wake-up channel"));
  owner->thread_ = std::thread([raw = owner.get()] { raw->run(); });
  return owner;
}

SelectionOwner::~SelectionOwner() {
  stopping_ = true;
  if (thread_.joinable()) {
    wake();
    thread_.join();
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void SelectionOwner::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
}

std::shared_ptr<const Offer> SelectionOwner::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Result<void> SelectionOwner::offer(Offer content) {
  const auto deadline = Clock::now() + offer_timeout_;
  auto job = QUILLON_TRY(jobs_.post(std::make_shared<const Offer>(std::move(content))));
  wake();
  return jobs_.wait(job, deadline, unknown_failure("the clipboard thread did not answer in time"));
}

void SelectionOwner::run() {
  while (!stopping_) {
    run_jobs();
    while (!backlog_.empty()) {
      EventPtr event = std::move(backlog_.front());
      backlog_.pop_front();
      handle(event.get());
    }
    while (EventPtr event{xcb_poll_for_event(c_)}) handle(event.get());
    expire_transfers();
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) break;
    auto deadline = Clock::now() + idle_wake_interval;
    for (const Transfer& transfer : transfers_) deadline = std::min(deadline, transfer.deadline);
    wait_readable(c_, deadline, wake_fd_);
    std::uint64_t count = 0;
    [[maybe_unused]] auto drained = ::read(wake_fd_, &count, sizeof count);
  }
  // A broken connection fails the calls that wait and every later one.
  {
    std::lock_guard lock(mutex_);
    current_.reset();
  }
  jobs_.close(unknown_failure("the connection to the X11 display was lost"));
}

void SelectionOwner::run_jobs() {
  while (std::shared_ptr<Queue::Job> job = jobs_.take()) jobs_.finish(*job, take_selection(*job));
}

Result<void> SelectionOwner::take_selection(Queue::Job& job) {
  // A real timestamp, not CurrentTime, so that requests and clears can be
  // told apart from those of an earlier ownership.
  const xcb_timestamp_t now = QUILLON_TRY(server_time(c_, window_, atoms_.time_property, &backlog_));
  // A caller that stopped waiting has been told its content failed: the
  // clipboard keeps what it has.
  if (!jobs_.commit(job)) return fail(unknown_failure("the clipboard thread did not answer in time"));
  xcb_set_selection_owner(c_, window_, atoms_.clipboard, now);
  // SetSelectionOwner has no reply; only asking the owner back tells
  // whether the server gave us the selection.
  auto cookie = xcb_get_selection_owner(c_, atoms_.clipboard);
  auto reply = QUILLON_TRY(
      wait_reply<xcb_get_selection_owner_reply_t>(c_, cookie.sequence, Clock::now() + server_reply_timeout));
  if (reply->owner != window_) return fail(failure_text(ClipboardFailure::clipboard_occupied));
  owned_since_ = now;
  std::lock_guard lock(mutex_);
  current_ = job.content();
  return {};
}

void SelectionOwner::handle(const xcb_generic_event_t* event) {
  switch (event_type(event)) {
    case XCB_SELECTION_REQUEST:
      handle_request(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      // A clear from before our latest ownership is stale: we took the
      // selection back after it was sent.
      if (clear.selection != atoms_.clipboard || clear.owner != window_ || clear.time < owned_since_) break;
      std::lock_guard lock(mutex_);
      current_.reset();
      break;
    }
    case XCB_PROPERTY_NOTIFY:
      continue_transfer(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
      break;
    default:
      // Errors of requests on requestor windows that have gone away arrive
      // here; their transfers end by their deadline.
      break;
  }
}

void SelectionOwner::handle_request(const xcb_selection_request_event_t& request) {
  // Clients of the first protocol version send no property; the target's
  // name serves as the property then.
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  if (!serve(request, property)) property = XCB_NONE;
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  char wire[32] = {};
  static_assert(sizeof notify <= sizeof wire);
  std::memcpy(wire, &notify, sizeof notify);
  xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c_);
}

bool SelectionOwner::serve(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  const std::shared_ptr<const Offer> content = current();
  if (!content || request.selection != atoms_.clipboard || request.owner != window_) return false;
  if (request.time != XCB_CURRENT_TIME && request.time < owned_since_) return false;
  const xcb_atom_t target = request.target;
  const bool text = content->text.has_value();

  if (target == atoms_.targets) {
    std::vector<xcb_atom_t> targets = {atoms_.targets, atoms_.timestamp};
    if (text)
      targets.insert(targets.end(), {atoms_.utf8_string, XCB_ATOM_STRING, atoms_.text});
    else
      targets.push_back(atoms_.image_png);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    return true;
  }
  if (target == atoms_.timestamp) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned_since_);
    return true;
  }
  // MULTIPLE and every other target are refused: we do not list them.
  if (text && (target == atoms_.utf8_string || target == atoms_.text)) {
    const std::string& utf8 = *content->text;
    put(request.requestor, property, atoms_.utf8_string, content, reinterpret_cast<const std::uint8_t*>(utf8.data()),
        utf8.size());
    return true;
  }
  if (text && target == XCB_ATOM_STRING) {
    // STRING is Latin-1; text that it cannot carry is refused rather than
    // handed over with characters lost.
    auto latin1 = utf8_to_latin1(*content->text);
    if (!latin1) return false;
    auto bytes = std::make_shared<const std::string>(std::move(*latin1));
    put(request.requestor, property, XCB_ATOM_STRING, bytes, reinterpret_cast<const std::uint8_t*>(bytes->data()),
        bytes->size());
    return true;
  }
  if (!text && target == atoms_.image_png) {
    const NormalisedPng& png = *content->image;
    put(request.requestor, property, atoms_.image_png, content, png.data.get(), png.size);
    return true;
  }
  return false;
}

void SelectionOwner::put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                         std::shared_ptr<const void> keep_alive, const std::uint8_t* data, std::size_t size) {
  if (size <= chunk_bytes_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, static_cast<std::uint32_t>(size),
                        data);
    return;
  }
  // Too large for one request: announce an incremental transfer and send a
  // piece each time the requestor deletes the property. Watching the
  // requestor's property changes must start before the announcement.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
  const std::uint32_t announced = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &announced);
  std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
  transfers_.push_back(Transfer{requestor, property, type, std::move(keep_alive), data, size, 0,
                                Clock::now() + incremental_step_timeout});
}

void SelectionOwner::continue_transfer(const xcb_property_notify_event_t& notify) {
  if (notify.state != XCB_PROPERTY_DELETE) return;
  auto it = std::find_if(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return t.requestor == notify.window && t.property == notify.atom; });
  if (it == transfers_.end()) return;
  const std::size_t piece = std::min(chunk_bytes_, it->size - it->sent);
  // The last piece has no bytes: it tells the requestor the transfer is complete.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                      static_cast<std::uint32_t>(piece), it->data + it->sent);
  if (piece == 0) {
    end_transfer(static_cast<std::size_t>(it - transfers_.begin()));
    return;
  }
  it->sent += piece;
  it->deadline = Clock::now() + incremental_step_timeout;
}

void SelectionOwner::end_transfer(std::size_t index) {
  const xcb_window_t requestor = transfers_[index].requestor;
  transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
  const bool still_used =
      std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; });
  if (!still_used) {
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
  }
}

void SelectionOwner::expire_transfers() {
  const auto now = Clock::now();
  for (std::size_t i = transfers_.size(); i-- > 0;)
    if (transfers_[i].deadline <= now) end_transfer(i);
}

}  // namespace quillon::clipboard::x11
