// The one clipboard of the process, shared by every clipboard command: one
// mutex around one clipboard core, with a broken mark. A job that ends
// abnormally while it holds the lock sets the mark for good; every later
// job then answers "Clipboard unavailable".
#pragma once

#include <memory>
#include <mutex>

#include "clipboard_core/clipboard_sync.hpp"
#include "desktop_clipboard/payload.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

inline constexpr std::string_view unavailable_message = "Clipboard unavailable";

// The Base64 length of a 16 MiB file: 4 * ceil(16,777,216 / 3).
inline constexpr std::size_t max_png_base64_chars = 22'369'624;

class GuardedClipboard {
 public:
  explicit GuardedClipboard(ClipboardOpener opener) : sync_(std::move(opener)) {}

  // Runs `work` on the core under the lock. An exception that escapes
  // `work` sets the broken mark before the lock is released, and goes on
  // to the caller (the blocking pool turns it into a failure).
  template <class R, class F>
  Result<R> locked(F&& work) {
    std::lock_guard lock(mutex_);
    if (broken_) return fail(std::string(unavailable_message));
    MarkOnUnwind mark{broken_};
    return work(sync_);
  }

  [[nodiscard]] bool broken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  struct MarkOnUnwind {
    bool& broken;
    int exceptions = std::uncaught_exceptions();
    ~MarkOnUnwind() {
      if (std::uncaught_exceptions() > exceptions) broken = true;
    }
  };

  std::mutex mutex_;
  bool broken_ = false;
  ClipboardSync sync_;
};

class DesktopClipboard {
 public:
  // The X11 clipboard; no connection is opened until the first job.
  DesktopClipboard();
  explicit DesktopClipboard(ClipboardOpener opener);

  // Each command call takes its own reference, which keeps the core alive
  // while its job runs.
  [[nodiscard]] std::shared_ptr<GuardedClipboard> handle() const { return guarded_; }

 private:
  std::shared_ptr<GuardedClipboard> guarded_;
};

// The blocking jobs of the two commands, whole: lock, work, unlock. Base64
// work happens under the lock too.
[[nodiscard]] Result<Payload> read_job(GuardedClipboard& clipboard);
[[nodiscard]] Result<void> write_job(GuardedClipboard& clipboard, Payload payload);

}  // namespace quillon::clipboard
