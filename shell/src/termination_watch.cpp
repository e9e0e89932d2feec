#include "termination_watch.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace quillon::shell::detail {

struct TerminationWatch::State {
  std::function<void()> on_request;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::vector<GSource*> sources;
  std::thread thread;

  static gboolean on_signal(gpointer data) {
    static_cast<State*>(data)->on_request();
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
};

TerminationWatch::TerminationWatch(std::function<void()> on_request) : state_(std::make_unique<State>()) {
  state_->on_request = std::move(on_request);
  // GLib's handler writes to a pipe its own thread reads; each watch's
  // source is then dispatched on the context it belongs to, here this
  // watch's own.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(signal_number);
    g_source_set_callback(source, &State::on_signal, state_.get(), nullptr);
    g_source_attach(source, state_->context);
    state_->sources.push_back(source);
  }
  state_->thread = std::thread([state = state_.get()] {
    g_main_context_push_thread_default(state->context);
    g_main_loop_run(state->loop);
    g_main_context_pop_thread_default(state->context);
  });
}

TerminationWatch::~TerminationWatch() {
  // Queued on the watch's context, so it ends the loop even when the
  // thread has not begun to run it yet.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(quit, &State::on_quit, state_->loop, nullptr);
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  state_->thread.join();
  for (GSource* source : state_->sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

}  // namespace quillon::shell::detail
