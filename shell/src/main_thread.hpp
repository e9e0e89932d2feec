// The window shell's use of the runtime's one hand-off to the main thread.
#pragma once

#include "runtime/runtime.hpp"

namespace quillon::shell::detail {

[[nodiscard]] inline bool on_main_thread() { return rt::detail::on_main_thread(); }

// Queues `job` on the main loop; it runs there later, in queue order.
inline void post_to_main(std::function<void()> job) { rt::post_to_main(std::move(job)); }

// Runs `fn` on the main thread and waits for its answer; on the main thread
// itself it runs at once.
template <class F>
auto call_on_main(F fn) {
  return rt::call_on_main(std::move(fn));
}

}  // namespace quillon::shell::detail
