// Signal connections that keep the application's state alive.
#include "state_signals.hpp"

#include <memory>

namespace quillon::shell::detail {

gulong connect_holding_state(gpointer instance, const char* signal, GCallback handler, App::State& state, bool after) {
  // The state is always made by make_shared and knows itself; a state
  // without that (a test's own) is held by its maker, and nothing is added.
  GClosure* closure = g_cclosure_new(handler, &state, nullptr);
  if (auto held = state.self.lock()) {
    g_closure_add_finalize_notifier(
        closure, new std::shared_ptr<App::State>(std::move(held)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<App::State>*>(data); });
  }
  return g_signal_connect_closure(instance, signal, closure, after ? TRUE : FALSE);
}

}  // namespace quillon::shell::detail
