// Single-use tickets that the program hands to one document of a page: 128
// random bits that stand for something the program holds for that
// document (the origin it asked from, an answer it has yet to fetch) until
// the ticket comes back. A document learns a ticket only from the answer to
// its own request, and no page can guess one.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell::tickets {

// 128 bits from the kernel's random source, written as 32 lower-case hex
// digits.
inline constexpr std::size_t token_bytes = 16;

// A new token, or nothing when the system has no random bytes to give.
[[nodiscard]] std::optional<std::string> random_token();
// Whether `text` has the form of a token.
[[nodiscard]] bool is_token(std::string_view text);

// The tickets of one window's page, newest last.
class TicketStore {
 public:
  using Clock = std::chrono::steady_clock;
  struct Ticket {
    std::string origin;  // of the document the ticket was issued to
    std::string held;    // what the ticket stands for, if anything
    Clock::time_point issued;
  };

  explicit TicketStore(std::size_t max_held) : max_held_(max_held) {}

  // A new ticket for a document of `origin`; the oldest ticket goes when
  // max_held are held already. Nothing when there are no random bytes.
  [[nodiscard]] std::optional<std::string> issue(std::string origin, std::string held = {}, Clock::time_point now = {});
  // The ticket `token`, taken out of the store: each tells once. With
  // `origin`, only a ticket issued to that origin is taken; a ticket of
  // another origin stays, for the document it was issued to.
  [[nodiscard]] std::optional<Ticket> take(std::string_view token,
                                           std::optional<std::string_view> origin = std::nullopt);

  // Drops the tickets issued at or before `time`.
  void drop_issued_until(Clock::time_point time);
  // When the oldest ticket held was issued.
  [[nodiscard]] std::optional<Clock::time_point> oldest() const;
  [[nodiscard]] bool full() const { return held_.size() >= max_held_; }
  // The window shows a new page: the last page's tickets are void.
  void clear() { held_.clear(); }

 private:
  struct Entry {
    std::string token;
    Ticket ticket;
  };
  std::size_t max_held_;
  std::deque<Entry> held_;
};

}  // namespace quillon::shell::tickets
