#include "main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

namespace quillon::shell::detail {
namespace {
std::atomic<std::thread::id> main_thread_id{};
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  // The default main context is the one the GTK main loop runs; the idle
  // source runs each job once and frees it in its destroy notify.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace quillon::shell::detail
