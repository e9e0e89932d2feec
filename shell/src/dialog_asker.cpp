/*
 * Ties a page's message to the origin it came from and words that for the user. A ticket issued
 * for an origin comes back in front of the message, where redeem strips it and trades it for the
 * origin; asker_line then says who speaks, or nothing when it is the top page itself.
 */
#include "shell/dialog_asker.hpp"

namespace quillon::shell::dialogs {

std::optional<std::string> DialogTickets::issue(std::string origin) { return held_.issue(std::move(origin)); }

DialogTickets::Asker DialogTickets::redeem(std::string_view message) {
  // The page's script puts "mark, ticket, mark" in front of every message,
  // an empty ticket when it could get none; anything else is the page's.
  if (!message.starts_with(ticket_mark)) return {std::nullopt, std::string(message)};
  const std::string_view rest = message.substr(ticket_mark.size());
  const auto end = rest.find(ticket_mark);
  if (end == std::string_view::npos) return {std::nullopt, std::string(message)};
  const std::string_view token = rest.substr(0, end);
  // A malformed token means the marks are the page's own text, so the message is kept whole.
  if (!token.empty() && !tickets::is_token(token)) return {std::nullopt, std::string(message)};
  Asker asker{std::nullopt, std::string(rest.substr(end + ticket_mark.size()))};
  // A well-formed ticket that held_ does not yield is still stripped, but leaves the origin unset,
  // which asker_line words as an embedded page without an address.
  if (auto ticket = held_.take(token)) asker.origin = std::move(ticket->origin);
  return asker;
}

std::optional<std::string> asker_line(const std::optional<std::string>& top_origin,
                                      const std::optional<std::string>& asker_origin) {
  if (!asker_origin) return "An embedded page says:";
  if (top_origin && *asker_origin == *top_origin) return std::nullopt;
  std::string line = "An embedded page at ";
  line += shown_origin(*asker_origin);
  line += " says:";
  return line;
}

std::string shown_origin(std::string_view origin) {
  constexpr std::string_view https = "https://";
  if (origin.starts_with(https)) origin.remove_prefix(https.size());
  return std::string(origin);
}

}  // namespace quillon::shell::dialogs
