#include "shell/held_replies.hpp"

#include "concat.hpp"

namespace quillon::shell::bridge {

std::string HeldReplies::hand_out(std::string origin, std::string reply, Clock::time_point now) {
  if (reply.size() <= direct_reply_bytes || origin.empty()) return reply;
  drop_expired(now);
  if (held_.full()) return reply;
  auto ticket = held_.issue(std::move(origin), std::move(reply), now);
  // issue() takes the reply only once it has a ticket for it.
  if (!ticket) return reply;
  // Data that the invoke script reads with JSON.parse, as every answer; a
  // token is hex digits and needs no escape.
  return detail::cat("{\"ticket\":\"", *ticket, "\"}");
}

std::optional<std::string> HeldReplies::redeem(std::string_view ticket, std::string_view origin,
                                               Clock::time_point now) {
  drop_expired(now);
  if (!tickets::is_token(ticket)) return std::nullopt;
  auto taken = held_.take(ticket, origin);
  if (!taken) return std::nullopt;
  return std::move(taken->held);
}

std::optional<HeldReplies::Clock::time_point> HeldReplies::next_expiry() const {
  auto oldest = held_.oldest();
  if (!oldest) return std::nullopt;
  return *oldest + held_for;
}

void HeldReplies::drop_expired(Clock::time_point now) { held_.drop_issued_until(now - held_for); }

}  // namespace quillon::shell::bridge
