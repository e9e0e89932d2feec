// References to engine and toolkit objects that cross threads. GTK and the
// web engine expect their objects to be finalised on the main thread: a
// finalizer may touch the engine's main-thread state, which a worker must not.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/command.hpp"

namespace quillon::shell::detail {

// Drops one reference on the main thread: at once when called there,
// otherwise by posting the release to it. Whichever holder lets go last,
// on whatever thread, the object's finalizer runs on the main thread.
struct UnrefOnMain {
  void operator()(gpointer object) const {
    if (object == nullptr) return;
    if (rt::detail::on_main_thread()) {
      g_object_unref(object);
    } else {
      rt::post_to_main([object] { g_object_unref(object); });
    }
  }
};

// A shared reference for work that travels between threads.
template <class T>
using MainThreadRef = std::shared_ptr<T>;

// Takes a new reference to `object` for cross-thread work.
template <class T>
[[nodiscard]] MainThreadRef<T> hold_for_main(T* object) {
  return MainThreadRef<T>(static_cast<T*>(g_object_ref(object)), UnrefOnMain{});
}

// A responder for work that answers through `target`. The reply is encoded
// on the thread that settles it, since a large reply takes milliseconds, and
// `finish(target, reply)` runs on the main thread. The reference travels
// into the posted task, so the usual last release happens there without a
// second hop.
template <class T, class Finish>
[[nodiscard]] Responder answer_on_main(MainThreadRef<T> target, Finish finish) {
  return Responder([target = std::move(target), finish = std::move(finish)](Result<nlohmann::json> outcome) mutable {
    rt::post_to_main([target = std::move(target), finish, reply = bridge::encode_reply(outcome)]() mutable {
      finish(target.get(), std::move(reply));
    });
  });
}

}  // namespace quillon::shell::detail
