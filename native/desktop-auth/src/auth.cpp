#include "auth/auth.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "auth/browser.hpp"
#include "auth/delivery.hpp"
#include "auth/opened_urls.hpp"
#include "auth/registration.hpp"
#include "auth/schemes.hpp"
#include "quillon/build_settings.hpp"
#include "runtime/runtime.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"
#include "shell_config/names.hpp"
#include "startup_trace/startup_trace.hpp"

namespace quillon::auth {
namespace {

// The main window as delivery sees it. The window shell carries every
// request out on the main thread, so this works from any thread.
class ShellMainWindow final : public MainWindowPort {
 public:
  explicit ShellMainWindow(shell::Window window) : window_(std::move(window)) {}
  Result<void> unminimize() override { return window_.unminimize(); }
  Result<void> show() override { return window_.show(); }
  Result<void> focus() override { return window_.set_focus(); }
  Result<std::string> current_url() override { return window_.url(); }
  Result<void> evaluate_script(std::string script) override { return window_.eval(std::move(script)); }

 private:
  shell::Window window_;
};

// The registration of this process: started once, by the window's start or
// on the way out, and waited for on the way out.
class RegistrationRun {
 public:
  // True for the one call that starts it.
  bool begin() {
    std::lock_guard lock(mutex_);
    return !std::exchange(started_, true);
  }
  void ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void wait(std::chrono::milliseconds limit, std::stop_token interrupted) {
    std::unique_lock lock(mutex_);
    if (started_) changed_.wait_for(lock, interrupted, limit, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool started_ = false;  // guarded by mutex_
  bool ended_ = false;    // guarded by mutex_
};

// Never destroyed: a registration on the runtime may end while the process
// does.
RegistrationRun& registration_run() {
  static auto* run = new RegistrationRun;
  return *run;
}

// Registers the scheme with the desktop and reports a failure. Runs on the
// runtime, which waits for the desktop's programs without holding a thread.
rt::Task<void> register_scheme_task(std::string name, std::string product_name, RegistrationInputs inputs) {
  startup_trace::mark("desktop registration started");
  auto registered = co_await register_scheme(std::move(name), product_name, inputs);
  if (!registered) {
    std::fprintf(stderr, "Could not register Quillon deep-link scheme: %s\n", registered.error().c_str());
    std::fflush(stderr);
  }
  startup_trace::mark("desktop registration finished");
  registration_run().ended();
}

}  // namespace

std::optional<std::string> scheme(const shell::App& app) {
  const std::string& name = app.context().url_scheme;
  if (name.empty()) return std::nullopt;
  return name;
}

void record_launch(const shell::App& app, std::span<const std::string> argv) {
  const auto name = scheme(app);
  if (!name) return;
  if (auto url = recognise_launch_arguments(argv, std::span(&*name, 1))) opened_urls().record({std::move(*url)});
}

void on_hand_over(const shell::App& app, std::span<const std::string> argv) {
  record_launch(app, argv);
  // Only raise: showing a hidden window is the delivery's business.
  if (auto main = app.window(config::main_window_label)) {
    // Best effort: a window manager that refuses to raise the window loses
    // nothing, since the launch itself has been recorded above.
    (void)main->unminimize();
    (void)main->set_focus();
  }
}

std::optional<std::string> setup(const shell::App& app) {
  const auto name = scheme(app);
  if (!name) return std::nullopt;

  opened_urls().add_listener([app, name = *name](const std::vector<url::Url>& urls) {
    for (const auto& url : urls) {
      if (auto pending = parse_callback(url, name)) deliver(app, std::move(*pending));
    }
  });

  const auto opened = opened_urls().current();
  if (!opened) return std::nullopt;
  for (const auto& url : *opened) {
    if (auto pending = parse_callback(url, *name)) return cold_start_script(*pending);
  }
  return std::nullopt;
}

void register_with_desktop(const shell::App& app) {
  const auto name = scheme(app);
  if (!name || !registration_run().begin()) return;
  rt::spawn(register_scheme_task(*name, app.context().identity.product_name, RegistrationInputs::from_process()));
}

void wait_for_registration(std::stop_token interrupted) {
  registration_run().wait(registration_exit_wait, std::move(interrupted));
}

void deliver(const shell::App& app, PendingAuth pending) {
  auto main = app.window(config::main_window_label);
  if (!main) return;
  ShellMainWindow window(std::move(*main));
  deliver_to(&window, pending, build::product_domain);
}

void open_in_system_browser(const shell::App& app, const url::Url& url) {
  auto opened = shell::open_url(url.href());
  if (opened) return;
  report_browser_failure(opened.error(),
                         [&] { deliver(app, PendingAuth::with_error(std::string(browser_open_failed))); });
}

}  // namespace quillon::auth
