// The one clipboard of the process, shared by every clipboard command: one
// mutex around one clipboard core, with a broken mark. A job that ends
// abnormally while it holds the lock sets the mark for good; every later
// job then answers "Clipboard unavailable".
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "clipboard_core/clipboard_sync.hpp"
#include "desktop_clipboard/payload.hpp"
#include "shell/bridge.hpp"
#include "standards/result.hpp"

namespace quillon::clipboard {

inline constexpr std::string_view unavailable_message = "Clipboard unavailable";

// The Base64 length of a 16 MiB file: 4 * ceil(16,777,216 / 3).
inline constexpr std::size_t max_png_base64_chars = 22'369'624;
static_assert(max_png_base64_chars == 4 * ((max_png_bytes + 2) / 3));

// What the bridge must admit for a write of the largest payloads. The page's
// JSON.stringify sends {"payload":{"kind":…,"text"|"png":"…"}}, which the
// engine encodes as UTF-8. Base64 needs no escapes. In text, JSON.stringify
// escapes a quote, a backslash and \b \f \n \r \t with two bytes for one,
// and every other control character as \u00XX, six bytes for one; nothing
// else grows (characters beyond ASCII stay as they are, and text read from
// the clipboard is valid UTF-8, so it has no lone surrogates). Text of
// control characters alone is rare, but terminal output is full of ESC, so
// the worst case is allowed for: whatever a read gives can be written back.
inline constexpr std::size_t write_args_overhead = std::string_view(R"({"payload":{"kind":"image","png":""}})").size();
inline constexpr std::size_t json_escape_growth = 6;
static_assert(max_png_base64_chars + write_args_overhead <= shell::bridge::max_body_bytes,
              "the command bridge must admit the largest image");
static_assert(json_escape_growth * max_text_bytes + write_args_overhead <= shell::bridge::max_body_bytes,
              "the command bridge must admit the largest text, every byte of it escaped");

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
