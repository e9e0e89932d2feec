// Objects of the toolkit and the engine that cross threads are finalised on
// the main thread, whichever holder lets go last.
#include <gtest/gtest.h>

#include <glib-object.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "main_thread_ref.hpp"

namespace quillon::shell::detail {
namespace {

using namespace std::chrono_literals;

// How long a test waits for the main queue or a worker before it fails.
constexpr auto patience = 10s;

// A plain GObject that records the thread it was finalised on.
class Tracked {
 public:
  Tracked() : object_(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
    g_object_weak_ref(
        object_,
        [](gpointer data, GObject*) {
          auto* self = static_cast<Tracked*>(data);
          std::lock_guard lock(self->mutex_);
          self->finalised_on_ = std::this_thread::get_id();
        },
        this);
  }
  // Hands the one reference over; the caller owns it from now on.
  GObject* take() { return std::exchange(object_, nullptr); }
  [[nodiscard]] std::optional<std::thread::id> finalised_on() const {
    std::lock_guard lock(mutex_);
    return finalised_on_;
  }

 private:
  GObject* object_;
  mutable std::mutex mutex_;
  std::optional<std::thread::id> finalised_on_;
};

// Serves the main thread's queue until `done` holds, at most `patience`.
template <class Predicate>
bool serve_main_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(g_main_context_default(), FALSE);
    std::this_thread::yield();
  }
  return true;
}

TEST(MainThreadRelease, the_last_reference_dropped_on_a_worker_is_released_on_the_main_thread) {
  Tracked tracked;
  GObject* object = tracked.take();
  auto held = hold_for_main(object);
  g_object_unref(object);

  std::promise<void> main_let_go;
  std::thread worker([copy = held, first = main_let_go.get_future()]() mutable {
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    copy.reset();
  });
  held.reset();  // the main thread lets go first
  main_let_go.set_value();
  worker.join();

  ASSERT_TRUE(serve_main_until([&] { return tracked.finalised_on().has_value(); }));
  EXPECT_EQ(*tracked.finalised_on(), std::this_thread::get_id());
}

// A handler answers from a worker, or drops its responder there unanswered,
// while the worker still holds the request; the main thread has let go of
// its own reference already and finishes the answer before the worker lets
// go. The answer and the last release both belong to the main thread.
TEST(MainThreadRelease, a_request_answered_from_a_worker_is_finished_and_released_on_the_main_thread) {
  struct Case {
    const char* name;
    bool answer;  // else the responder is dropped unanswered
    std::string reply;
  };
  for (const Case& c : {Case{"answered", true, bridge::encode_reply(42)},
                        Case{"dropped", false, bridge::encode_reply(fail("the command ended without an answer"))}}) {
    SCOPED_TRACE(c.name);
    Tracked tracked;
    GObject* object = tracked.take();
    auto held = hold_for_main(object);
    g_object_unref(object);

    std::promise<void> finished;
    std::optional<std::thread::id> finished_on;
    std::string reply;
    auto responder = answer_on_main(held, [&](GObject* target, std::string text) {
      EXPECT_EQ(target, object);
      finished_on = std::this_thread::get_id();
      reply = std::move(text);
      finished.set_value();
    });
    std::thread worker(
        [call = held, responder = std::move(responder), answer = c.answer, done = finished.get_future()]() mutable {
          if (answer) {
            responder.resolve(42);
          } else {
            auto dropped = std::move(responder);
          }
          // The worker still holds the request until the answer has been given.
          ASSERT_EQ(done.wait_for(patience), std::future_status::ready);
          call.reset();
        });
    held.reset();

    const bool released = serve_main_until([&] { return tracked.finalised_on().has_value(); });
    worker.join();
    ASSERT_TRUE(released);
    EXPECT_EQ(finished_on, std::this_thread::get_id());
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(*tracked.finalised_on(), std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace quillon::shell::detail
