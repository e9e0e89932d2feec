// Hands new clipboard content from the callers of SelectionOwner::offer to
// the thread that owns the selection, one job at a time, in order.
//
// A caller waits for its job up to a deadline. A job that the serving thread
// has not committed to by then is withdrawn and never carried out: a caller
// told that its content could not be offered never finds that content on
// the clipboard later, and whatever was on the clipboard stays there. Once
// the thread has committed, the caller waits for the end, which the thread
// reaches in bounded time (its last step is one bounded round trip).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "standards/result.hpp"

namespace quillon::clipboard::x11 {

template <class Content>
class OfferQueue {
 public:
  using Clock = std::chrono::steady_clock;

  class Job {
   public:
    explicit Job(Content content) : content_(std::move(content)) {}
    [[nodiscard]] const Content& content() const { return content_; }

   private:
    friend class OfferQueue;
    enum class State { queued, started, committed, done, withdrawn };
    Content content_;
    State state_ = State::queued;  // Guarded by the queue's mutex.
    Result<void> result_;
  };

  // Caller side: queues the content, or fails at once with the closing text
  // once the serving thread has ended.
  [[nodiscard]] Result<std::shared_ptr<Job>> post(Content content) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(*closed_);
    auto job = std::make_shared<Job>(std::move(content));
    queue_.push_back(job);
    return job;
  }

  // Caller side: the job's result, or `late` when the thread had not
  // committed to it by the deadline; the job is then withdrawn.
  [[nodiscard]] Result<void> wait(const std::shared_ptr<Job>& job, Clock::time_point deadline, std::string late) {
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return job->state_ == Job::State::done; };
    if (changed_.wait_until(lock, deadline, ended)) return job->result_;
    if (job->state_ == Job::State::committed) {
      changed_.wait(lock, ended);
      return job->result_;
    }
    if (job->state_ == Job::State::queued) std::erase(queue_, job);
    job->state_ = Job::State::withdrawn;
    return fail(std::move(late));
  }

  // Serving thread: the next queued job, now started; null when there is
  // none.
  [[nodiscard]] std::shared_ptr<Job> take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return nullptr;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    job->state_ = Job::State::started;
    return job;
  }

  // Serving thread, just before the job changes the clipboard: false when
  // its caller has withdrawn it, and the clipboard must be left alone.
  [[nodiscard]] bool commit(Job& job) {
    std::lock_guard lock(mutex_);
    if (job.state_ == Job::State::withdrawn) return false;
    job.state_ = Job::State::committed;
    return true;
  }

  // Serving thread: the job has ended with `result`.
  void finish(Job& job, Result<void> result) {
    {
      std::lock_guard lock(mutex_);
      if (job.state_ == Job::State::withdrawn) return;
      job.result_ = std::move(result);
      job.state_ = Job::State::done;
    }
    changed_.notify_all();
  }

  // Serving thread, as it ends: every queued job and every later post fails
  // with `failure`.
  void close(std::string failure) {
    {
      std::lock_guard lock(mutex_);
      closed_ = failure;
      for (auto& job : queue_) {
        job->result_ = fail(failure);
        job->state_ = Job::State::done;
      }
      queue_.clear();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::optional<std::string> closed_;
};

}  // namespace quillon::clipboard::x11
