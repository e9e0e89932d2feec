// How often the window tries an unreachable page again by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/retry_schedule.hpp"

namespace quillon::shell::unreachable {
namespace {

using namespace std::chrono_literals;

std::vector<std::chrono::seconds> pauses(RetrySchedule& schedule, int count) {
  std::vector<std::chrono::seconds> out;
  for (int i = 0; i < count; ++i) out.push_back(schedule.next_pause());
  return out;
}

TEST(RetrySchedule, waits_longer_after_each_failed_attempt_then_once_a_minute) {
  RetrySchedule schedule;
  EXPECT_EQ(pauses(schedule, 7), (std::vector{5s, 10s, 30s, 60s, 60s, 60s, 60s}));
}

TEST(RetrySchedule, starts_again_from_the_shortest_pause_when_restarted) {
  RetrySchedule schedule;
  (void)pauses(schedule, 5);
  schedule.restart();
  EXPECT_EQ(pauses(schedule, 3), (std::vector{5s, 10s, 30s}));
}

TEST(RetrySchedule, never_tries_again_sooner_than_a_network_that_has_just_come_back_settles) {
  for (auto pause : retry_pauses) EXPECT_GE(pause, network_settle);
}

}  // namespace
}  // namespace quillon::shell::unreachable
