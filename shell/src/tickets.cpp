/*
 * Hands out random hex tokens, each standing for an origin and a held text until one take()
 * succeeds. Entries stay in issue order, which eviction and expiry rely on, so the times given to
 * issue() must never go back.
 */
#include "shell/tickets.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace quillon::shell::tickets {

std::optional<std::string> random_token() {
  std::array<unsigned char, token_bytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first: 0x3f becomes "3f", which gives the length and lowercase digits is_token()
    // checks for.
    token += digits[byte >> 4];
    token += digits[byte & 0xF];
  }
  return token;
}

bool is_token(std::string_view text) {
  if (text.size() != token_bytes * 2) return false;
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> TicketStore::issue(std::string origin, std::string held, Clock::time_point now) {
  auto token = random_token();
  // Zero capacity is refused before the eviction below could pop from an empty store.
  if (!token || max_held_ == 0) return std::nullopt;
  if (full()) held_.pop_front();
  held_.push_back({*token, {std::move(origin), std::move(held), now}});
  return token;
}

// A wrong origin leaves the ticket in place for a later call; passing no origin skips that check.
std::optional<TicketStore::Ticket> TicketStore::take(std::string_view token, std::optional<std::string_view> origin) {
  auto found = std::ranges::find(held_, token, &Entry::token);
  if (found == held_.end() || (origin && found->ticket.origin != *origin)) return std::nullopt;
  Ticket ticket = std::move(found->ticket);
  held_.erase(found);
  return ticket;
}

// The bound is inclusive: a ticket issued exactly at `time` is dropped too.
void TicketStore::drop_issued_until(Clock::time_point time) {
  // Tickets are issued in time order, so the old ones are at the front.
  while (!held_.empty() && held_.front().ticket.issued <= time) held_.pop_front();
}

std::optional<TicketStore::Clock::time_point> TicketStore::oldest() const {
  if (held_.empty()) return std::nullopt;
  return held_.front().ticket.issued;
}

}  // namespace quillon::shell::tickets
