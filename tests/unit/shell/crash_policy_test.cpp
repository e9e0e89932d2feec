// When a page whose process ended comes back by itself, and when the user
// is asked instead.
#include <gtest/gtest.h>

#include <chrono>

#include "shell/crash_policy.hpp"

namespace quillon::shell::crashes {
namespace {

using namespace std::chrono_literals;

TEST(CrashHistory, reloads_once_and_asks_when_the_page_ends_again_within_a_minute) {
  const auto start = std::chrono::steady_clock::time_point{} + 1000h;
  CrashHistory history;
  EXPECT_EQ(history.on_crash(start), Response::reload);
  EXPECT_EQ(history.on_crash(start + 20s), Response::ask_user);
  // The user reloaded; it ends again soon after: asked again, never a loop.
  EXPECT_EQ(history.on_crash(start + 50s), Response::ask_user);
  // A page that has run for a minute since comes back by itself again.
  EXPECT_EQ(history.on_crash(start + 50s + repeat_window), Response::reload);
  EXPECT_EQ(history.on_crash(start + 50s + repeat_window + 59s), Response::ask_user);
}

}  // namespace
}  // namespace quillon::shell::crashes
