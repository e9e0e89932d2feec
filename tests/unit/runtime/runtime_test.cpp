#include "runtime/runtime_internals.hpp"

#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillon::rt {
namespace {

using namespace std::chrono_literals;

// Bounds every wait in these tests, so that a broken runtime fails the test
// instead of hanging it; generous because sanitizer builds run slowly.
constexpr auto wait_bound = 30s;

// Counts this process's threads whose name is `name`.
int threads_named(std::string_view name) {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  closedir(dir);
  return n;
}

int runtime_threads() { return threads_named("quillon-worker") + threads_named("quillon-block"); }

template <class T>
T wait_for(std::future<T>& f) {
  if (f.wait_for(wait_bound) != std::future_status::ready) {
    ADD_FAILURE() << "timed out";
    std::abort();  // the runtime is stuck; nothing sensible can follow
  }
  return f.get();
}

// Runs GLib's default main loop on the test's (main) thread until something
// calls quit(), or fails the test after wait_bound.
class MainLoop {
 public:
  MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~MainLoop() { g_main_loop_unref(loop_); }
  void run() {
    const guint timeout = g_timeout_add_seconds(
        std::chrono::seconds(wait_bound).count(),
        [](gpointer self) -> gboolean {
          ADD_FAILURE() << "the main loop was never asked to quit";
          g_main_loop_quit(static_cast<MainLoop*>(self)->loop_);
          static_cast<MainLoop*>(self)->timed_out_ = true;
          return G_SOURCE_REMOVE;
        },
        this);
    g_main_loop_run(loop_);
    if (!timed_out_) g_source_remove(timeout);
  }
  // Safe from any thread.
  void quit() { g_main_loop_quit(loop_); }

 private:
  GMainLoop* loop_;
  bool timed_out_ = false;
};

// Counts down from n; every arrival waits (bounded) for the others.
class Meeting {
 public:
  explicit Meeting(int n) : left_(n) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) changed_.notify_all();
    return changed_.wait_for(lock, wait_bound, [&] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int left_;
};

class Runtime : public ::testing::Test {
 protected:
  void TearDown() override { shutdown(); }
};

Task<int> add_later(int a, int b) {
  co_await sleep_for(1ms);
  co_return a + b;
}

TEST_F(Runtime, runs_spawned_tasks_that_await_other_tasks) {
  std::promise<int> result;
  auto answer = result.get_future();
  spawn([](std::promise<int>& out) -> Task<void> {
    const int x = co_await add_later(2, 3);
    const int y = co_await add_later(x, 10);
    out.set_value(y);
  }(result));
  EXPECT_EQ(wait_for(answer), 15);
  EXPECT_EQ(block_on(add_later(20, 22)), 42);
}

TEST_F(Runtime, keeps_other_tasks_running_when_a_spawned_task_throws) {
  spawn([]() -> Task<void> {
    co_await sleep_for(1ms);
    throw std::runtime_error("a task that fails");
  }());
  EXPECT_EQ(block_on(add_later(1, 1)), 2);
}

TEST_F(Runtime, runs_more_blocking_jobs_at_once_than_there_are_workers) {
  // Four jobs that can only finish together: with the jobs on the workers
  // (two threads) they could never all meet.
  constexpr int job_count = 4;
  Meeting meeting(job_count);
  std::vector<std::promise<Result<bool>>> results(job_count);
  for (auto& r : results) {
    spawn([](Meeting& m, std::promise<Result<bool>>& out) -> Task<void> {
      out.set_value(co_await run_blocking([&m] { return m.arrive_and_wait(); }));
    }(meeting, r));
  }
  // While the jobs wait for each other, the workers stay free.
  EXPECT_EQ(block_on(add_later(3, 4)), 7);
  for (auto& r : results) {
    auto f = r.get_future();
    const Result<bool> met = wait_for(f);
    ASSERT_TRUE(met.has_value());
    EXPECT_TRUE(*met) << "a blocking job waited in vain for the others";
  }
}

TEST_F(Runtime, runs_the_job_on_the_blocking_pool_and_resumes_on_a_worker) {
  struct Where {
    bool job_on_blocking_pool = false;
    bool job_on_worker = true;
    bool resumed_on_worker = false;
  };
  const Where where = block_on([]() -> Task<Where> {
    Where w;
    auto r = co_await run_blocking([&w] {
      w.job_on_blocking_pool = detail::blocking_executor().running_in_this_thread();
      w.job_on_worker = detail::worker_executor().running_in_this_thread();
    });
    EXPECT_TRUE(r.has_value());
    w.resumed_on_worker = detail::worker_executor().running_in_this_thread();
    co_return w;
  }());
  EXPECT_TRUE(where.job_on_blocking_pool);
  EXPECT_FALSE(where.job_on_worker);
  EXPECT_TRUE(where.resumed_on_worker);
}

TEST_F(Runtime, turns_what_a_blocking_job_returns_or_throws_into_a_result) {
  const auto value = block_on(run_blocking([] { return 7; }));
  EXPECT_EQ(value, Result<int>(7));

  const auto text = block_on(run_blocking([] { return std::string("text"); }));
  EXPECT_EQ(text, Result<std::string>("text"));

  // A job that already returns a Result keeps its failure text unchanged.
  const auto failed = block_on(run_blocking([]() -> Result<int> { return fail("Clipboard unavailable"); }));
  EXPECT_EQ(failed, Result<int>(fail("Clipboard unavailable")));

  const auto nothing = block_on(run_blocking([] {}));
  EXPECT_TRUE(nothing.has_value());

  const auto thrown = block_on(run_blocking([]() -> int { throw std::runtime_error("disk on fire"); }));
  EXPECT_EQ(thrown, Result<int>(fail("The background job ended abnormally: disk on fire")));

  const auto thrown_void = block_on(run_blocking([] { throw std::out_of_range("index 9"); }));
  EXPECT_EQ(thrown_void.error(), "The background job ended abnormally: index 9");

  const auto thrown_other = block_on(run_blocking([]() -> Result<int> { throw 42; }));
  EXPECT_EQ(thrown_other, Result<int>(fail("The background job ended abnormally.")));
}

// A guard inside the job learns whether the job is ending by an exception,
// and does so while it still holds what it guards.
TEST_F(Runtime, lets_a_guard_in_the_job_see_that_the_job_ends_abnormally) {
  struct Guard {
    bool& ended_abnormally;
    int exceptions_at_start = std::uncaught_exceptions();
    ~Guard() { ended_abnormally = std::uncaught_exceptions() > exceptions_at_start; }
  };
  for (const bool throws : {false, true}) {
    bool ended_abnormally = !throws;
    const auto r = block_on(run_blocking([&]() -> Result<void> {
      Guard guard{ended_abnormally};
      if (throws) throw std::runtime_error("boom");
      return {};
    }));
    EXPECT_EQ(r.has_value(), !throws);
    EXPECT_EQ(ended_abnormally, throws);
  }
}

TEST_F(Runtime, sleeps_at_least_as_long_as_asked_without_holding_a_worker) {
  const auto start = std::chrono::steady_clock::now();
  // More sleepers than workers; each resumes after its own deadline.
  std::vector<std::future<std::chrono::steady_clock::duration>> slept;
  for (int i = 0; i < 5; ++i) {
    slept.push_back(asio::co_spawn(
        detail::worker_executor(),
        [](std::chrono::steady_clock::time_point from) -> Task<std::chrono::steady_clock::duration> {
          co_await sleep_for(50ms);
          co_return std::chrono::steady_clock::now() - from;
        }(start),
        asio::use_future));
  }
  EXPECT_EQ(block_on(add_later(1, 2)), 3);
  for (auto& s : slept) EXPECT_GE(wait_for(s), 50ms);

  const auto deadline = std::chrono::steady_clock::now() + 20ms;
  block_on(sleep_until(deadline));
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

TEST_F(Runtime, posts_work_to_the_main_thread_in_order) {
  MainLoop loop;
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;  // touched on the main thread only
  bool all_on_main = true;
  // Coroutine lambdas take what they use as parameters: a capture would
  // dangle once the lambda object is gone.
  spawn([](MainLoop& loop, std::thread::id main_thread, std::vector<int>& order, bool& all_on_main) -> Task<void> {
    for (int i = 0; i < 5; ++i) {
      post_to_main([&, i] {
        order.push_back(i);
        all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
      });
    }
    post_to_main([&] { loop.quit(); });
    co_return;
  }(loop, main_thread, order, all_on_main));
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(all_on_main);
}

TEST_F(Runtime, runs_work_posted_from_the_main_thread_later_not_inline) {
  MainLoop loop;
  bool ran = false;
  post_to_main([&] {
    ran = true;
    loop.quit();
  });
  EXPECT_FALSE(ran);
  loop.run();
  EXPECT_TRUE(ran);
}

TEST_F(Runtime, calls_on_the_main_thread_and_waits_for_the_answer) {
  MainLoop loop;
  const auto main_thread = std::this_thread::get_id();
  struct Outcome {
    bool on_main = false;
    int value = 0;
    std::string error;
  };
  Outcome outcome;
  spawn([](MainLoop& loop, std::thread::id main_thread, Outcome& outcome) -> Task<void> {
    outcome.value = call_on_main([&] {
      outcome.on_main = std::this_thread::get_id() == main_thread;
      return 6 * 7;
    });
    try {
      call_on_main([]() -> int { throw std::runtime_error("refused on main"); });
    } catch (const std::runtime_error& e) {
      outcome.error = e.what();
    }
    post_to_main([&] { loop.quit(); });
    co_return;
  }(loop, main_thread, outcome));
  loop.run();
  EXPECT_TRUE(outcome.on_main);
  EXPECT_EQ(outcome.value, 42);
  EXPECT_EQ(outcome.error, "refused on main");

  // On the main thread the function runs at once, even with no loop running.
  EXPECT_EQ(call_on_main([&] { return std::this_thread::get_id() == main_thread; }), true);
}

// Tasks that wait for the main thread hold no worker: more of them than
// there are workers wait at once, while the main loop is not even running,
// and other tasks still run meanwhile.
TEST_F(Runtime, run_on_main_suspends_the_task_so_waiting_tasks_hold_no_worker) {
  constexpr int task_count = 3;  // One more than the workers.
  const auto main_thread = std::this_thread::get_id();
  struct Shared {
    std::atomic<int> asked = 0;
    std::promise<void> all_asked;
    std::atomic<int> done = 0;
    int ran_on_main = 0;  // Touched on the main thread only.
    std::array<std::promise<std::pair<int, bool>>, task_count> answers;
  } shared;
  MainLoop loop;
  for (int i = 0; i < task_count; ++i) {
    spawn([](Shared& shared, MainLoop& loop, std::thread::id main_thread, int i) -> Task<void> {
      if (++shared.asked == task_count) shared.all_asked.set_value();
      const int value = co_await run_on_main([&] {
        if (std::this_thread::get_id() == main_thread) ++shared.ran_on_main;
        return i * 10;
      });
      shared.answers[i].set_value({value, detail::worker_executor().running_in_this_thread()});
      if (++shared.done == task_count) post_to_main([&loop] { loop.quit(); });
    }(shared, loop, main_thread, i));
  }
  auto asked = shared.all_asked.get_future();
  wait_for(asked);
  // Every task waits for the main thread, which has not run anything yet;
  // the workers still take new work.
  EXPECT_EQ(shared.ran_on_main, 0);
  auto free_worker = asio::co_spawn(detail::worker_executor(), add_later(3, 4), asio::use_future);
  EXPECT_EQ(wait_for(free_worker), 7);

  loop.run();
  EXPECT_EQ(shared.ran_on_main, task_count);
  for (int i = 0; i < task_count; ++i) {
    auto answer = shared.answers[i].get_future();
    EXPECT_EQ(wait_for(answer), std::make_pair(i * 10, true)) << "task " << i;
  }
}

TEST_F(Runtime, run_on_main_gives_the_task_what_fn_returns_or_the_text_of_what_it_threw) {
  MainLoop loop;
  struct Outcome {
    Result<std::string> value = fail("not run");
    bool void_ran = false;
    std::string error;
  };
  Outcome outcome;
  spawn([](MainLoop& loop, Outcome& outcome) -> Task<void> {
    outcome.value = co_await run_on_main([]() -> Result<std::string> { return fail("the window is closed"); });
    co_await run_on_main([&] { outcome.void_ran = true; });
    try {
      co_await run_on_main([]() -> int { throw std::runtime_error("refused on main"); });
    } catch (const std::runtime_error& e) {
      outcome.error = e.what();
    }
    post_to_main([&loop] { loop.quit(); });
  }(loop, outcome));
  loop.run();
  EXPECT_EQ(outcome.value, Result<std::string>(fail("the window is closed")));
  EXPECT_TRUE(outcome.void_ran);
  EXPECT_EQ(outcome.error, "refused on main");
}

// A hop that reaches the main thread only after a shutdown still finds the
// task's executor: the task is then destroyed, not resumed.
TEST_F(Runtime, run_on_main_that_runs_after_a_shutdown_destroys_the_task_without_resuming_it) {
  struct SetOnDestruction {
    bool& flag;
    ~SetOnDestruction() { flag = true; }
  };
  std::atomic<bool> asked = false;
  bool ran = false;  // Main thread only.
  bool resumed = false;
  bool destroyed = false;
  spawn([](std::atomic<bool>& asked, bool& ran, bool& resumed, bool& destroyed) -> Task<void> {
    SetOnDestruction on_end{destroyed};
    asked = true;
    co_await run_on_main([&] { ran = true; });
    resumed = true;
  }(asked, ran, resumed, destroyed));
  const auto give_up = std::chrono::steady_clock::now() + wait_bound;
  while (!asked || !g_main_context_pending(nullptr)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the hop never reached the main context";
    std::this_thread::sleep_for(1ms);
  }
  // Shutting down on the main thread may serve the hop already.
  shutdown();
  while (!ran) g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(destroyed);
}

TEST_F(Runtime, until_called_resumes_the_task_on_a_worker_with_the_value_from_another_thread) {
  std::promise<std::function<void(std::string)>> handed;
  auto resume = handed.get_future();
  std::promise<std::pair<std::string, bool>> result;
  auto answer = result.get_future();
  spawn([](std::promise<std::function<void(std::string)>>& handed,
           std::promise<std::pair<std::string, bool>>& out) -> Task<void> {
    std::string value = co_await until_called<std::string>(
        [&handed](std::function<void(std::string)> call) { handed.set_value(std::move(call)); });
    out.set_value({std::move(value), detail::worker_executor().running_in_this_thread()});
  }(handed, result));
  const std::function<void(std::string)> call = wait_for(resume);
  // Called from a thread of its own, as a dialog's answer is: the task goes
  // on on its worker, not on the caller's stack.
  std::jthread([&call] { call("confirmed"); }).join();
  EXPECT_EQ(wait_for(answer), std::make_pair(std::string("confirmed"), true));
}

TEST_F(Runtime, until_called_destroys_the_task_when_the_function_is_dropped_uncalled) {
  struct SetOnDestruction {
    std::promise<void>& done;
    ~SetOnDestruction() { done.set_value(); }
  };
  std::promise<void> destroyed;
  auto gone = destroyed.get_future();
  std::atomic<bool> resumed = false;
  spawn([](std::promise<void>& destroyed, std::atomic<bool>& resumed) -> Task<void> {
    SetOnDestruction on_end{destroyed};
    (void)co_await until_called<int>([](std::function<void(int)>) {});  // dropped at once
    resumed = true;
  }(destroyed, resumed));
  wait_for(gone);
  EXPECT_FALSE(resumed);
}

TEST_F(Runtime, shutdown_ends_every_runtime_thread_and_may_be_repeated) {
  shutdown();  // never started: nothing to do
  shutdown();
  EXPECT_EQ(runtime_threads(), 0);
  EXPECT_EQ(block_on(add_later(1, 1)), 2);
  EXPECT_EQ(block_on(run_blocking([] { return 1; })), Result<int>(1));
  EXPECT_EQ(threads_named("quillon-worker"), 2);
  EXPECT_GT(threads_named("quillon-block"), 0);
  shutdown();
  EXPECT_EQ(runtime_threads(), 0);
  shutdown();
  EXPECT_EQ(runtime_threads(), 0);
  // A later use starts the runtime again.
  EXPECT_EQ(block_on(add_later(2, 2)), 4);
  EXPECT_EQ(threads_named("quillon-worker"), 2);
  shutdown();
  EXPECT_EQ(runtime_threads(), 0);
}

TEST_F(Runtime, shutdown_lets_a_running_job_finish_and_destroys_unfinished_tasks) {
  struct SetOnDestruction {
    std::atomic<bool>& flag;
    ~SetOnDestruction() { flag = true; }
  };
  std::atomic<bool> job_started = false;
  std::atomic<bool> job_finished = false;
  std::atomic<bool> sleeper_destroyed = false;
  std::atomic<bool> sleeper_woke = false;
  spawn([](std::atomic<bool>& destroyed, std::atomic<bool>& woke) -> Task<void> {
    SetOnDestruction on_end{destroyed};
    co_await sleep_for(1h);
    woke = true;
  }(sleeper_destroyed, sleeper_woke));
  spawn([](std::atomic<bool>& started, std::atomic<bool>& finished) -> Task<void> {
    (void)co_await run_blocking([&] {
      started = true;
      std::this_thread::sleep_for(100ms);
      finished = true;
    });
  }(job_started, job_finished));
  const auto give_up = std::chrono::steady_clock::now() + wait_bound;
  while (!job_started) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the job never started";
    std::this_thread::sleep_for(1ms);
  }
  shutdown();
  EXPECT_TRUE(job_finished);
  EXPECT_TRUE(sleeper_destroyed);
  EXPECT_FALSE(sleeper_woke);
}

TEST_F(Runtime, shutdown_on_the_main_thread_answers_a_worker_waiting_in_call_on_main) {
  std::atomic<bool> asked = false;
  std::atomic<bool> answered = false;
  spawn([](std::atomic<bool>& asked, std::atomic<bool>& answered) -> Task<void> {
    asked = true;
    answered = call_on_main([] { return true; });
    co_return;
  }(asked, answered));
  // Wait until the call has reached the main context, then shut down
  // without running a main loop.
  const auto give_up = std::chrono::steady_clock::now() + wait_bound;
  while (!asked || !g_main_context_pending(nullptr)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the call never reached the main context";
    std::this_thread::sleep_for(1ms);
  }
  shutdown();
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace quillon::rt
