// The one hand-off from other threads to the GTK main thread.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace quillon::shell::detail {

// Records the calling thread as the main thread (called once, by the builder).
void mark_main_thread();
[[nodiscard]] bool on_main_thread();

// Queues `job` on the main loop; it runs there later, in queue order.
void post_to_main(std::function<void()> job);

// Runs `fn` on the main thread and waits for its answer. On the main thread
// itself it runs at once, so a main-thread caller cannot deadlock.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto answer = task->get_future();
  post_to_main([task] { (*task)(); });
  return answer.get();
}

}  // namespace quillon::shell::detail
