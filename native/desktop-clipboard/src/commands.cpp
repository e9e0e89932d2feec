#include "desktop_clipboard/commands.hpp"

#include "desktop_clipboard/desktop_clipboard.hpp"
#include "desktop_clipboard/trusted.hpp"
#include "runtime/runtime.hpp"
#include "shell/window.hpp"
#include "shell_config/names.hpp"

namespace quillon::clipboard {

rt::Task<Result<void>> trusted(const shell::App& app, std::string_view command, std::string_view window_label) {
  // On the main thread the window operations run at once, so the lookup and
  // the URL read are one hop, in this order, with their own texts.
  Result<std::string> url = co_await rt::run_on_main([&]() -> Result<std::string> {
    const std::optional<shell::Window> window = app.window(window_label);
    if (!window) return fail("The window \"" + std::string(window_label) + "\" is not open");
    return window->url();
  });
  if (!url) co_return fail(std::move(url).error());
  co_return trusted_page(app.context().policy, command, window_label, shell::page_origin(*url));
}

namespace {

// Coroutines take their invocation by value: it lives in the coroutine
// frame until the promise is settled.
rt::Task<void> read_task(std::shared_ptr<GuardedClipboard> clipboard, shell::Invocation invocation) {
  const shell::PageRequest& request = invocation.request;
  if (Result<void> allowed = co_await trusted(invocation.app, request.command, request.window_label); !allowed) {
    invocation.responder.reject(allowed.error());
    co_return;
  }
  // This call's own reference, in the frame, keeps the clipboard alive until
  // the job has ended. The job itself captures plain pointers only: g++ 12
  // can destroy a temporary of a co_await expression twice, so nothing with
  // a destructor goes into one.
  GuardedClipboard* guarded = clipboard.get();
  Result<Payload> payload = co_await rt::run_blocking([guarded] { return read_job(*guarded); });
  if (!payload) {
    invocation.responder.reject(payload.error());
    co_return;
  }
  invocation.responder.resolve(to_json(std::move(*payload)));
}

rt::Task<void> write_task(std::shared_ptr<GuardedClipboard> clipboard, shell::Invocation invocation, Payload payload) {
  const shell::PageRequest& request = invocation.request;
  if (Result<void> allowed = co_await trusted(invocation.app, request.command, request.window_label); !allowed) {
    invocation.responder.reject(allowed.error());
    co_return;
  }
  // As in read_task: the frame owns the reference and the payload, the job
  // gets pointers to them.
  GuardedClipboard* guarded = clipboard.get();
  Payload* moved_in = &payload;
  Result<void> done =
      co_await rt::run_blocking([guarded, moved_in] { return write_job(*guarded, std::move(*moved_in)); });
  if (!done) {
    invocation.responder.reject(done.error());
    co_return;
  }
  invocation.responder.resolve(nullptr);
}

}  // namespace

shell::CommandRouter clipboard_router(const DesktopClipboard& clipboard) {
  shell::CommandRouter router;
  router.add(std::string(config::commands::clipboard_read), [guarded = clipboard.handle()](shell::Invocation call) {
    rt::spawn(read_task(guarded, std::move(call)));
  });
  router.add(
      std::string(config::commands::clipboard_write),
      [guarded = clipboard.handle()](shell::Invocation call) {
        // A payload that does not decode is refused at once, before the trust
        // check.
        Result<Payload> payload = decode_write_args(std::move(call.request.args), std::move(call.request.attachment));
        if (!payload) return call.responder.reject(payload.error());
        rt::spawn(write_task(guarded, std::move(call), std::move(*payload)));
      },
      shell::Attachment::taken);
  return router;
}

shell::CommandRouter clipboard_router() { return clipboard_router(DesktopClipboard()); }

}  // namespace quillon::clipboard
