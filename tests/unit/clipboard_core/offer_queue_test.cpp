// The hand-off of new clipboard content to the thread that owns the
// selection: a caller that stops waiting withdraws its content, so nothing
// it was told had failed reaches the clipboard later.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "x11/offer_queue.hpp"

namespace quillon::clipboard::x11 {
namespace {

using Queue = OfferQueue<std::string>;
const std::string late = "the clipboard thread did not answer in time";

// Stands in for the serving thread: takes the next job when told to,
// stalls until released, then commits and, when it may, lands the content.
class StalledOwner {
 public:
  explicit StalledOwner(Queue& queue) : queue_(queue) {
    thread_ = std::thread([this] {
      go_.get_future().wait();
      std::shared_ptr<Queue::Job> job = queue_.take();
      took_.set_value(job != nullptr);
      release_.get_future().wait();
      if (job && queue_.commit(*job)) {
        landed_.push_back(job->content());
        queue_.finish(*job, {});
      }
    });
  }
  ~StalledOwner() {
    if (thread_.joinable()) finish();
  }
  // Takes the next job now, and says whether there was one.
  bool take() {
    told_ = true;
    go_.set_value();
    return took_.get_future().get();
  }
  // Lets the thread go on (taking the next job now if it has not yet) and
  // waits until it has ended; then what it put on the clipboard.
  const std::vector<std::string>& finish() {
    if (!told_) go_.set_value();
    told_ = true;
    release_.set_value();
    thread_.join();
    return landed_;
  }

 private:
  Queue& queue_;
  std::promise<void> go_, release_;
  std::promise<bool> took_;
  bool told_ = false;
  std::vector<std::string> landed_;
  std::thread thread_;
};

TEST(OfferQueue, withdraws_content_the_stalled_thread_has_not_committed_to_and_never_lands_it) {
  for (const bool taken_before_the_deadline : {false, true}) {
    SCOPED_TRACE(taken_before_the_deadline ? "taken, then stalled" : "still queued");
    Queue queue;
    StalledOwner owner(queue);
    auto job = queue.post("refused content");
    ASSERT_TRUE(job);
    if (taken_before_the_deadline) {
      ASSERT_TRUE(owner.take());
    }
    EXPECT_EQ(queue.wait(*job, Queue::Clock::now(), late), Result<void>(fail(late)));
    EXPECT_TRUE(owner.finish().empty()) << "content the caller was told had failed reached the clipboard";
  }
}

TEST(OfferQueue, waits_past_the_deadline_for_a_job_the_thread_has_committed_to) {
  Queue queue;
  auto job = queue.post("committed content");
  ASSERT_TRUE(job);
  std::shared_ptr<Queue::Job> taken = queue.take();
  ASSERT_EQ(taken, *job);
  ASSERT_TRUE(queue.commit(*taken));
  std::thread owner([&] { queue.finish(*taken, fail("the X server did not answer in time")); });
  // The content may be on the clipboard now, so the caller learns the
  // thread's own outcome, never the deadline's.
  EXPECT_EQ(queue.wait(*job, Queue::Clock::now(), late), Result<void>(fail("the X server did not answer in time")));
  owner.join();
}

TEST(OfferQueue, carries_out_jobs_in_order_and_gives_each_caller_its_own_result) {
  Queue queue;
  auto first = queue.post("first");
  auto second = queue.post("second");
  ASSERT_TRUE(first && second);
  std::vector<std::string> landed;
  std::thread owner([&] {
    for (Result<void> outcome : {Result<void>{}, Result<void>(fail("occupied"))}) {
      std::shared_ptr<Queue::Job> job = queue.take();
      if (!job || !queue.commit(*job)) return;
      landed.push_back(job->content());
      queue.finish(*job, outcome);
    }
  });
  // A bound, so that a fault fails the test instead of hanging it.
  const auto far = Queue::Clock::now() + std::chrono::seconds(30);
  EXPECT_EQ(queue.wait(*first, far, late), Result<void>{});
  EXPECT_EQ(queue.wait(*second, far, late), Result<void>(fail("occupied")));
  owner.join();
  EXPECT_EQ(landed, (std::vector<std::string>{"first", "second"}));
}

TEST(OfferQueue, fails_queued_and_later_content_once_the_thread_has_ended) {
  Queue queue;
  auto queued = queue.post("queued");
  ASSERT_TRUE(queued);
  queue.close("the connection to the X11 display was lost");
  EXPECT_EQ(queue.wait(*queued, Queue::Clock::now(), late),
            Result<void>(fail("the connection to the X11 display was lost")));
  EXPECT_EQ(queue.take(), nullptr);
  EXPECT_EQ(queue.post("later").error(), "the connection to the X11 display was lost");
}

}  // namespace
}  // namespace quillon::clipboard::x11
