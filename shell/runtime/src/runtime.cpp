#include "runtime/runtime.hpp"
#include "runtime/runtime_internals.hpp"

#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::rt {
namespace {

// Two workers: tasks only compute briefly between awaits, and the machine's
// cores are shared with the web engine's own processes.
constexpr std::size_t worker_thread_count = 2;
// Blocking jobs wait on the X server, the network and on each other
// (clipboard jobs share one lock); enough threads that a few slow jobs never
// stop the others from starting.
constexpr std::size_t blocking_thread_count = 6;

// Named threads serving one io_context until stopped. The names
// ("quillon-worker", "quillon-block") show in debuggers and in
// /proc/<pid>/task/*/comm.
class Pool {
 public:
  Pool(const char* name, std::size_t count) : context_(static_cast<int>(count)) {
    // The threads start with every signal blocked, so that signals keep
    // going to the main thread, where the toolkit expects them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this] { context_.run(); });
      // Named from here, so that every thread carries its name by the time
      // the pool exists, however late the new thread first runs.
      pthread_setname_np(threads_.back().native_handle(), name);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~Pool() {
    stop();
    join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  asio::io_context::executor_type executor() { return context_.get_executor(); }
  // Makes the threads return as soon as their current handler ends; queued
  // work stays queued until the context is destroyed.
  void stop() {
    work_.reset();
    context_.stop();
  }
  void join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context_);
  std::vector<std::thread> threads_;
};

struct Pools {
  // Declared first so it is destroyed last: destroying the blocking pool's
  // queued jobs hands the coroutines that awaited them back to the workers.
  Pool workers{"quillon-worker", worker_thread_count};
  Pool blocking{"quillon-block", blocking_thread_count};
};

std::mutex pools_mutex;
// Shared with main-thread hops still under way (detail::hold_executors).
std::shared_ptr<Pools> pools;  // guarded by pools_mutex
std::mutex shutdown_mutex;     // one shutdown at a time

// GLib's default main context is made here, on the thread that loads the
// program, before any runtime thread exists, so that every later use of it
// is ordered after its creation.
[[maybe_unused]] GMainContext* const default_context_at_start = g_main_context_default();

std::shared_ptr<Pools> started_pools() {
  std::lock_guard lock(pools_mutex);
  if (!pools) pools = std::make_shared<Pools>();
  return pools;
}

// Work for the main thread, in posting order, served by one GLib source
// that is attached to the default main context on first use and never
// removed. Posting marks the source ready (g_source_set_ready_time is safe
// from any thread and wakes the context).
//
// The queue's own mutex orders the poster's writes before the main thread's
// run in a way that thread checkers can see: GLib's internal locks are
// invisible to them, and a source allocated per post on one thread and freed
// on another would look like a race. Never destroyed, so a late post at exit
// cannot touch a dead queue.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;  // guarded by mutex
  GSource* source = nullptr;                // set once, under mutex
};

MainQueue& main_queue() {
  static auto* queue = new MainQueue;
  return *queue;
}

void run_main_item(std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    std::fprintf(stderr, "Quillon: main-thread work ended abnormally: %s\n",
                 detail::abnormal_end_message(std::current_exception()).c_str());
  }
}

// Runs the items that were queued when the dispatch began; items that they
// post in turn wait for the next dispatch, so the loop keeps serving
// windows and input in between.
gboolean dispatch_main_queue(GSource* source, GSourceFunc, gpointer) {
  MainQueue& queue = main_queue();
  g_source_set_ready_time(source, -1);
  std::size_t count;
  {
    std::lock_guard lock(queue.mutex);
    count = queue.items.size();
  }
  for (; count > 0; --count) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue.mutex);
      fn = std::move(queue.items.front());
      queue.items.pop_front();
    }
    run_main_item(fn);
  }
  {
    std::lock_guard lock(queue.mutex);
    if (!queue.items.empty()) g_source_set_ready_time(source, 0);
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs main_queue_funcs = {nullptr, nullptr, dispatch_main_queue, nullptr, nullptr, nullptr};

void report_task_end(std::exception_ptr error) {
  if (!error) return;
  std::fprintf(stderr, "Quillon: a background task ended abnormally: %s\n",
               detail::abnormal_end_message(error).c_str());
}

// Joins both pools. On the main thread the default main context is served
// meanwhile, so that a worker blocked in call_on_main gets its answer and
// can end.
void join_pools(Pools& p) {
  if (!detail::on_main_thread()) {
    p.workers.join();
    p.blocking.join();
    return;
  }
  GMainContext* context = g_main_context_default();
  std::atomic<bool> joined = false;
  std::thread joiner([&] {
    p.workers.join();
    p.blocking.join();
    joined = true;
    g_main_context_wakeup(context);
  });
  // If another thread runs the default context, it serves those calls and
  // this thread only waits.
  const bool acquired = g_main_context_acquire(context);
  while (!joined) {
    if (acquired) {
      g_main_context_iteration(context, TRUE);
    } else {
      std::this_thread::yield();
    }
  }
  if (acquired) g_main_context_release(context);
  joiner.join();
}

}  // namespace

namespace detail {

asio::io_context::executor_type worker_executor() { return started_pools()->workers.executor(); }

asio::io_context::executor_type blocking_executor() { return started_pools()->blocking.executor(); }

std::shared_ptr<const void> hold_executors() { return started_pools(); }

bool on_main_thread() {
  // The thread that runs the default main context is the main thread; when
  // no loop runs yet, it is the process's initial thread.
  return g_main_context_is_owner(g_main_context_default()) || gettid() == getpid();
}

std::string abnormal_end_message(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("The background job ended abnormally: ") + e.what();
  } catch (...) {
    return "The background job ended abnormally.";
  }
}

}  // namespace detail

void spawn(Task<void> task) {
  // Held while the start is posted, so a shutdown on another thread cannot
  // destroy the pools under the post (see block_on).
  const auto held = detail::hold_executors();
  asio::co_spawn(detail::worker_executor(), std::move(task), report_task_end);
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  co_await sleep_until(std::chrono::steady_clock::now() + duration);
}

Task<void> sleep_until(std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // A cancelled wait simply ends the sleep early.
  std::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

void post_to_main(std::function<void()> fn) {
  MainQueue& queue = main_queue();
  std::lock_guard lock(queue.mutex);
  queue.items.push_back(std::move(fn));
  // Not g_main_context_invoke: that runs the function at once on the
  // calling thread whenever this thread can acquire the context (before the
  // loop runs, for instance), which would let work meant for the main thread
  // run on a worker.
  if (!queue.source) {
    queue.source = g_source_new(&main_queue_funcs, sizeof(GSource));
    g_source_set_priority(queue.source, G_PRIORITY_DEFAULT);
    g_source_set_name(queue.source, "quillon main-thread queue");
    g_source_attach(queue.source, g_main_context_default());
  }
  g_source_set_ready_time(queue.source, 0);
}

void shutdown() {
  std::lock_guard serial(shutdown_mutex);
  Pools* current = nullptr;
  {
    std::lock_guard lock(pools_mutex);
    current = pools.get();
  }
  if (!current) return;
  current->workers.stop();
  current->blocking.stop();
  join_pools(*current);
  std::shared_ptr<Pools> stopped;
  {
    std::lock_guard lock(pools_mutex);
    stopped = std::move(pools);
  }
  // Destroys the work that never ran, including suspended coroutines; a
  // main-thread hop that has not run yet does so when it is done.
  stopped.reset();
}

}  // namespace quillon::rt
