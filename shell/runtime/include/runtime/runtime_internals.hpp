// The runtime's seams for tests. The program never waits for a task from
// outside the runtime, and never stops it: it ends with _Exit. A test waits
// for a task's value, and stops the threads before its process ends so that
// the leak check sees only what was really lost.
#pragma once

#include <future>

#include "runtime/runtime.hpp"

namespace quillon::rt {

// Runs `task` on the workers and waits for its value from the calling
// thread. Never call it from a worker or from the main loop, which it
// would block.
template <class T>
T block_on(Task<T> task) {
  std::future<T> answer;
  {
    // The pools stay alive until the start of the task has been posted:
    // a shutdown on another thread then destroys them only after this
    // thread has let go of them, never while the post is under way.
    const auto held = detail::hold_executors();
    answer = asio::co_spawn(detail::worker_executor(), std::move(task), asio::use_future);
  }
  return answer.get();
}

// Stops the runtime: running blocking jobs are allowed to finish, tasks that
// have not finished are destroyed without resuming, and every thread of the
// runtime has ended when it returns. Called on the main thread, it keeps
// serving post_to_main work meanwhile, so a worker waiting in call_on_main
// cannot hold it up. Idempotent; a no-op when the runtime never started. A
// later use starts the runtime again.
void shutdown();

}  // namespace quillon::rt
