#include "shell/dialog_asker.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace quillon::shell::dialogs {
namespace {

// 128 bits from the kernel's random source: no page guesses a ticket.
constexpr std::size_t token_bytes = 16;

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
    token += digits[byte >> 4];
    token += digits[byte & 0xF];
  }
  return token;
}

bool is_token(std::string_view text) {
  if (text.size() != token_bytes * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<std::string> DialogTickets::issue(std::string origin) {
  auto token = random_token();
  if (!token) return std::nullopt;
  if (held_.size() == max_held) held_.pop_front();
  held_.emplace_back(*token, std::move(origin));
  return token;
}

DialogTickets::Asker DialogTickets::redeem(std::string_view message) {
  // The page's script puts "mark, ticket, mark" in front of every message,
  // an empty ticket when it could get none; anything else is the page's.
  if (!message.starts_with(ticket_mark)) return {std::nullopt, std::string(message)};
  const std::string_view rest = message.substr(ticket_mark.size());
  const auto end = rest.find(ticket_mark);
  if (end == std::string_view::npos) return {std::nullopt, std::string(message)};
  const std::string_view token = rest.substr(0, end);
  if (!token.empty() && !is_token(token)) return {std::nullopt, std::string(message)};
  Asker asker{std::nullopt, std::string(rest.substr(end + ticket_mark.size()))};
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (held->first == token) {
      asker.origin = std::move(held->second);
      held_.erase(held);
      break;
    }
  }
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
