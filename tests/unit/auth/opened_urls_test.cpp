/*
 * Checks a record that keeps one list of URLs at a time: record() replaces the list that current()
 * returns and then passes the new list to the listeners. Listeners run on the thread that called
 * record(), in the order they were added, and may read the record from inside the call. The last
 * test lets recording and reading threads overlap and counts the notifications to show that none
 * is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "auth/opened_urls.hpp"

namespace quillon::auth {
namespace {

// A failed parse is reported as a test failure, and the default Url returned in its place lets the
// calling test run on.
url::Url url_of(std::string_view text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(url::Url{});
}

std::vector<std::string> hrefs(const std::vector<url::Url>& urls) {
  std::vector<std::string> out;
  for (const auto& u : urls) out.push_back(u.href());
  return out;
}

TEST(OpenedUrls, is_empty_until_a_list_is_recorded_and_then_holds_the_latest) {
  OpenedUrls record;
  EXPECT_EQ(record.current(), std::nullopt);
  record.record({url_of("quillon://one")});
  record.record({url_of("quillon://two"), url_of("quillon://three")});
  ASSERT_TRUE(record.current().has_value());
  EXPECT_EQ(hrefs(*record.current()), (std::vector<std::string>{"quillon://two", "quillon://three"}));
}

TEST(OpenedUrls, calls_every_listener_after_storing_on_the_recording_thread) {
  OpenedUrls record;
  std::vector<std::string> calls;
  std::thread::id listener_thread;
  record.add_listener([&](const std::vector<url::Url>& urls) {
    // The record already holds the new list, and is not locked here.
    calls.push_back("first:" + hrefs(urls).at(0) + " stored:" + hrefs(record.current().value()).at(0));
    listener_thread = std::this_thread::get_id();
  });
  record.add_listener([&](const std::vector<url::Url>& urls) { calls.push_back("second:" + hrefs(urls).at(0)); });

  std::thread recorder([&] { record.record({url_of("quillon://auth/callback?code=a")}); });
  const auto recorder_id = recorder.get_id();
  recorder.join();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"first:quillon://auth/callback?code=a stored:quillon://auth/callback?code=a",
                                      "second:quillon://auth/callback?code=a"}));
  EXPECT_EQ(listener_thread, recorder_id);
}

TEST(OpenedUrls, keeps_listeners_and_readers_of_several_threads_apart) {
  OpenedUrls record;
  // Two threads record at once and may both be inside the listener, so the counter must be atomic.
  std::atomic<int> notified{0};
  record.add_listener([&](const std::vector<url::Url>& urls) {
    EXPECT_EQ(urls.size(), 1u);
    ++notified;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads 0 and 2 record 200 lists each, which makes the 400 notifications expected below;
        // threads 1 and 3 read and may still find no list.
        if (t % 2 == 0) {
          record.record({url_of("quillon://auth/callback?code=" + std::to_string(i))});
        } else if (const auto now = record.current()) {
          EXPECT_EQ(now->size(), 1u);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(notified.load(), 400);
}

}  // namespace
}  // namespace quillon::auth
