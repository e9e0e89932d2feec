// The bridge's long answers held for their tickets: which answers take a
// ticket, who may fetch them, and when they go.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/held_replies.hpp"
#include "shell/tickets.hpp"

namespace quillon::shell::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = HeldReplies::Clock;

// Hosts and scheme here count as the origin an answer is held for, so the rows below vary them one
// at a time.
const std::string workspace = "https://tech.quillon.example";
// Time is handed to the store as an argument, so expiry is tested by adding to this fixed point
// and nothing sleeps.
const Clock::time_point start = Clock::time_point{} + 1h;

// An answer as the bridge writes one, `size` bytes long.
std::string answer_of(std::size_t size) {
  // The opening is 20 characters and the closing 2, so size 60 gets 38 letters of filler. A size
  // under 22 would wrap the unsigned subtraction below to a huge count.
  std::string reply = "{\"ok\":true,\"value\":\"";
  reply.append(size - reply.size() - 2, 'A');
  reply += "\"}";
  return reply;
}

// The ticket a request was answered with, or nothing when it was answered
// with the answer itself.
std::optional<std::string> ticket_in(const std::string& handed_out) {
  // Telling the two kinds apart relies on both being JSON objects: a direct answer has "ok" and
  // "value", a handed-out ticket has "ticket".
  auto json = nlohmann::json::parse(handed_out);
  if (!json.contains("ticket")) return std::nullopt;
  // A ticket reply carries nothing but the ticket, so no part of the long answer leaks into it.
  EXPECT_EQ(json.size(), 1u) << handed_out;
  return json["ticket"].get<std::string>();
}

TEST(HeldReplies, answer_a_long_reply_with_a_ticket_that_fetches_it_once) {
  struct Case {
    std::size_t size;
    bool ticket;
  };
  // The limit is inclusive: exactly direct_reply_bytes still goes out directly, and one byte more
  // takes a ticket.
  const Case cases[] = {{60, false}, {direct_reply_bytes, false}, {direct_reply_bytes + 1, true}, {15'000'000, true}};
  for (const Case& c : cases) {
    HeldReplies replies;
    const std::string reply = answer_of(c.size);
    const std::string handed_out = replies.hand_out(workspace, reply, start);
    const auto ticket = ticket_in(handed_out);
    ASSERT_EQ(ticket.has_value(), c.ticket) << c.size;
    if (!ticket) {
      EXPECT_EQ(handed_out, reply);
      continue;
    }
    EXPECT_TRUE(tickets::is_token(*ticket)) << *ticket;
    // The first redemption returns the whole answer and removes it, which is why the same call
    // straight after finds nothing.
    EXPECT_EQ(replies.redeem(*ticket, workspace, start + 1s), reply) << c.size;
    EXPECT_EQ(replies.redeem(*ticket, workspace, start + 1s), std::nullopt) << "a second time";
  }
}

TEST(HeldReplies, give_nothing_to_another_origin_a_guess_or_a_later_page) {
  HeldReplies replies;
  const std::string reply = answer_of(100'000);
  const auto ticket = ticket_in(replies.hand_out(workspace, reply, start));
  ASSERT_TRUE(ticket);
  std::string upper = *ticket;
  // Only the letters a to f change, so "3fa" becomes "3FA"; redeem must compare tickets with
  // regard to case.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  struct Case {
    const char* what;
    std::string ticket;
    std::string origin;
  };
  // Rows spoil either the ticket or the origin and leave the other right, so a refusal can be
  // traced to that one value.
  const Case cases[] = {
      {"a frame of another site", *ticket, "https://elsewhere.test"},
      {"a frame of another product host", *ticket, "https://other.quillon.example"},
      {"the same host over http", *ticket, "http://tech.quillon.example"},
      {"a sandboxed frame", *ticket, "null"},
      {"a guess", std::string(32, 'a'), workspace},
      {"the ticket in capitals", upper, workspace},
      {"the ticket cut short", ticket->substr(1), workspace},
      {"no ticket", "", workspace},
  };
  // These refusals must run before the good redemption below, which uses the ticket up.
  for (const Case& c : cases) EXPECT_EQ(replies.redeem(c.ticket, c.origin, start), std::nullopt) << c.what;
  // None of them used the ticket up: its own document still fetches it.
  EXPECT_EQ(replies.redeem(*ticket, workspace, start), reply);

  const auto voided = ticket_in(replies.hand_out(workspace, reply, start));
  ASSERT_TRUE(voided);
  // The redemption after this has the right ticket, origin and time, so only clear() can explain
  // its failure.
  replies.clear();  // the window shows a new page
  EXPECT_EQ(replies.redeem(*voided, workspace, start), std::nullopt);
}

TEST(HeldReplies, answer_directly_once_the_limit_is_held_and_lose_none) {
  HeldReplies replies;
  std::vector<std::string> issued;
  // Sizes differ by one byte per ticket, so an answer returned for the wrong ticket would be
  // noticed.
  for (std::size_t i = 0; i < HeldReplies::max_held; ++i) {
    auto ticket = ticket_in(replies.hand_out(workspace, answer_of(70'000 + i), start));
    ASSERT_TRUE(ticket) << i;
    issued.push_back(*ticket);
  }
  const std::string over = answer_of(80'000);
  // At the limit nothing held is evicted to make room; the new answer goes out whole instead.
  EXPECT_EQ(replies.hand_out(workspace, over, start), over);
  for (std::size_t i = 0; i < issued.size(); ++i) {
    EXPECT_EQ(replies.redeem(issued[i], workspace, start), answer_of(70'000 + i)) << i;
  }
  // Room again.
  EXPECT_TRUE(ticket_in(replies.hand_out(workspace, over, start)));
}

TEST(HeldReplies, drop_an_answer_whose_ticket_was_not_used_in_time) {
  HeldReplies replies;
  EXPECT_EQ(replies.next_expiry(), std::nullopt);
  const auto first = ticket_in(replies.hand_out(workspace, answer_of(70'000), start));
  const auto second = ticket_in(replies.hand_out(workspace, answer_of(70'001), start + 10s));
  ASSERT_TRUE(first && second);
  // With two answers held, the earlier deadline is reported, not the one added last.
  EXPECT_EQ(replies.next_expiry(), start + HeldReplies::held_for);

  // The deadline itself counts as expired: one nanosecond before it the answer stays, at it the
  // answer goes.
  replies.drop_expired(start + HeldReplies::held_for - 1ns);
  EXPECT_EQ(replies.next_expiry(), start + HeldReplies::held_for);
  replies.drop_expired(start + HeldReplies::held_for);
  EXPECT_EQ(replies.next_expiry(), start + 10s + HeldReplies::held_for);
  EXPECT_EQ(replies.redeem(*first, workspace, start + 11s), std::nullopt);
  // A late redemption finds its answer gone, however the timer fared.
  EXPECT_EQ(replies.redeem(*second, workspace, start + 10s + HeldReplies::held_for), std::nullopt);
  // The late redemption removed the second answer too, though drop_expired was not called for it,
  // so no deadline is left.
  EXPECT_EQ(replies.next_expiry(), std::nullopt);
}

TEST(HeldReplies, answer_a_caller_without_an_origin_directly) {
  HeldReplies replies;
  // At this size an answer takes a ticket when an origin is given, so the empty origin alone makes
  // it go out directly.
  const std::string reply = answer_of(100'000);
  EXPECT_EQ(replies.hand_out("", reply, start), reply);
}

}  // namespace
}  // namespace quillon::shell::bridge
