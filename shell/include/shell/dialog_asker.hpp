// Who asked a page dialog, apart from the engine and the toolkit.
//
// The engine does not say which frame of a page asked a dialog, and a
// frame of another site must not pass its question off as the workspace's.
// So every frame's alert, confirm and prompt first take a ticket: a request
// to the program whose Origin header the engine writes for the asking
// document, answered with a random token that the dialog's message then
// carries in front of the page's own text (shell/js/page_dialogs.js). A
// document gets tickets for its own origin only and cannot guess another's;
// a dialog that carries no valid ticket is shown as coming from a page
// that cannot be told.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/tickets.hpp"

namespace quillon::shell::dialogs {

// The host and path of the ticket requests, on the command bridge's scheme.
inline constexpr std::string_view ticket_host = "dialog.invalid";
inline constexpr std::string_view ticket_path = "/ticket";
// What stands before and after a ticket in front of a message: U+FDD0, a
// noncharacter, which no text of a page needs.
inline constexpr std::string_view ticket_mark = "\xEF\xB7\x90";

class DialogTickets {
 public:
  // Tickets a page holds at most; the oldest goes past that. A document
  // uses its ticket straight after taking it, so only a page that takes
  // tickets for nothing ever reaches the limit.
  static constexpr std::size_t max_held = 16;

  // A new ticket for a document of `origin` (its Origin header), or nothing
  // when the system has no random bytes to give.
  [[nodiscard]] std::optional<std::string> issue(std::string origin);

  struct Asker {
    std::optional<std::string> origin;  // none when it cannot be told
    std::string message;                // the page's own text
  };
  // Who asked the dialog whose message is `message`, and the page's text
  // without its ticket. Each ticket tells once.
  [[nodiscard]] Asker redeem(std::string_view message);

  // The window shows a new page: the last page's tickets are void.
  void clear() { held_.clear(); }

 private:
  tickets::TicketStore held_{max_held};
};

// The line above a dialog's message that says who asks: nothing when the
// top-level page's own origin asks, the asker's host when another origin
// does, and that the page cannot be told when the asker is not known.
[[nodiscard]] std::optional<std::string> asker_line(const std::optional<std::string>& top_origin,
                                                    const std::optional<std::string>& asker_origin);

// An origin as the user reads it: the host (and port) of an https origin,
// the whole origin otherwise, so that a page not sent over https says so.
[[nodiscard]] std::string shown_origin(std::string_view origin);

}  // namespace quillon::shell::dialogs
