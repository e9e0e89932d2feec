// Large answers of the command bridge, held until the page fetches each in
// one piece.
//
// The engine hands the body of a bridge answer to the page 8 KiB at a
// time, each piece one round of the main loop and one message to the web
// process: the 15 MB answer of an image read took 180 to 290 ms that way.
// So a longer answer than direct_reply_bytes is held, and the request is
// answered with a ticket for it instead, {"ticket":"<32 hex digits>"}. The
// page's side of the bridge then fetches the answer with that ticket
// through a script message handler with a reply, which carries the answer
// to the page in one message whatever its size (shell/js/invoke.js,
// shell/js/bridge_replies.js).
//
// Who may fetch an answer: the handler is reachable only from the
// program's own script world, whose script tells the program the origin of
// the document it runs in; the engine says nothing about the frame that
// sent a message. A ticket is bound to the window and to the origin that
// the engine wrote into the command's request, tells once, and is void
// after held_for or when the window shows a new page. A frame or another
// document that was not given the ticket cannot guess it, and a ticket
// passed on to a document of another origin fetches nothing there.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/tickets.hpp"

namespace quillon::shell::bridge {

// Answers up to this size go to the page in the request's own answer: that
// takes at most eight pieces, about as long as the ticket's extra round
// trip (both about a millisecond, measured); above it the pieces cost more.
inline constexpr std::size_t direct_reply_bytes = 64 * 1024;

// The name of the script message handler that gives out held answers, in
// the program's own script world.
inline constexpr std::string_view reply_handler = "quillonBridgeReply";

class HeldReplies {
 public:
  using Clock = tickets::TicketStore::Clock;
  // Answers held at once for one window. Clipboard commands run one at a
  // time, and the page fetches each answer as soon as it has its ticket,
  // so only a page that leaves its tickets unused holds more than one; past
  // the limit answers take the request's own way again, never lost.
  static constexpr std::size_t max_held = 4;
  // How long an answer waits for its ticket: the page asks for it straight
  // after the request's answer, so a page that has not within this time
  // has moved on or hangs, and the memory goes back.
  static constexpr std::chrono::seconds held_for{60};

  // What a request of a document of `origin` is answered with: `reply`
  // itself when it is short or no ticket can be given (none held over the
  // limit, no random bytes), else the ticket for `reply`, which is held.
  [[nodiscard]] std::string hand_out(std::string origin, std::string reply, Clock::time_point now);
  // The answer that `ticket` holds for a document of `origin`, taken out;
  // nothing for any other ticket or origin, or when its time is over.
  [[nodiscard]] std::optional<std::string> redeem(std::string_view ticket, std::string_view origin,
                                                  Clock::time_point now);

  // When the oldest answer held will have waited held_for.
  [[nodiscard]] std::optional<Clock::time_point> next_expiry() const;
  // Drops the answers that have waited held_for by `now`.
  void drop_expired(Clock::time_point now);
  // The window shows a new page: its answers are void.
  void clear() { held_.clear(); }

 private:
  tickets::TicketStore held_{max_held};
};

}  // namespace quillon::shell::bridge
