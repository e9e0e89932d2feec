// The application library's entry: makes the update feature, assembles the
// application's components in their fixed order, builds the configuration
// on the main thread, runs the window shell's event loop, and on the way out
// gives the bus name back and lets the scheme's registration and update work
// end.
#include <errno.h>

#include <exception>
#include <memory>
#include <string>

#include "auth/auth.hpp"
#include "desktop_clipboard/commands.hpp"
#include "desktop_clipboard/desktop_clipboard.hpp"
#include "desktop_updates/updates.hpp"
#include "embedded_config/build_context.hpp"
#include "launch/launch.hpp"
#include "main_window.hpp"
#include "program/fatal.hpp"
#include "shell/builder.hpp"
#include "shell/components.hpp"
#include "shell/window.hpp"
#include "startup_trace/startup_trace.hpp"

namespace quillon {
namespace {

// The configuration, built on the calling thread: it takes about 10 KiB of
// stack (measured by painting a thread's stack), so no thread of its own is
// needed. A failure is a fault of the build and ends the program.
std::shared_ptr<const config::AppContext> build_context_or_end() {
  std::string error;
  try {
    auto built = config::build_context();
    if (built) return std::make_shared<const config::AppContext>(std::move(*built));
    error = built.error();
  } catch (const std::exception& thrown) {
    error = thrown.what();
  } catch (...) {
    error = "an unknown exception";
  }
  program::fatal(program::StartFailure::context, error);
}

// A launch's arguments with the program path in front, as the launch
// recognition of the sign-in module takes them.
std::vector<std::string> with_program_path(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_invocation_name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// 1. Single instance: serves the launches that later processes hand over.
// The launcher has already claimed the name; this only installs the
// callback, now that there is an application to act on.
shell::Component single_instance_component(const launch::Launch& launch) {
  return shell::Component{
      .name = "single-instance",
      .init = [serve = launch.serve_hand_overs](shell::App& app) -> Result<void> {
        if (!serve) return {};
        // A handed-over launch is served on the bus service's thread: its
        // scheme URL is recorded (which delivers a sign-in callback), then
        // the main window is unminimised and focused.
        serve([app](launch::HandOver hand_over) { auth::on_hand_over(app, with_program_path(hand_over.args)); });
        return {};
      },
  };
}

// 2. The URL scheme "deep-link": the sign-in scheme of the configuration.
shell::Component deep_link_component(const launch::Launch& launch) {
  return shell::Component{
      .name = "deep-link",
      // Records a quillon: URL given as this process's only argument.
      .init = [args = launch.args](shell::App& app) -> Result<void> {
        auth::record_launch(app, with_program_path(args));
        return {};
      },
  };
}

int run_app(const launch::Launch& launch) {
  // The update feature lives as long as this function: the window's setup
  // starts it, and the way out below finishes its work. The hooks of the
  // window hold it by reference; they run only while the event loop does.
  updates::Updates updates(
      {.give_up_name = launch.give_up_single_instance, .take_back_name = launch.take_back_single_instance});
  shell::AppBuilder builder;
  builder.component(single_instance_component(launch))
      .component(deep_link_component(launch))
      .component(shell::message_dialog_component())
      .component(shell::link_opener_component())
      .setup([&updates](shell::App& app) { return app::setup(app, updates); })
      .router(clipboard::clipboard_router());

  auto context = build_context_or_end();
  startup_trace::mark("configuration built");
  auto app = builder.build(std::move(context));
  if (!app) program::fatal(program::StartFailure::run, app.error());
  const int status = app->run();
  // The window is gone. The name goes first, so that a launch from now on
  // starts a new instance instead of handing over to this ending one. The
  // scheme's registration starts now if the window was closed before its
  // start was over; meanwhile update work that may still run (an
  // installation) ends and its files go. A termination request cuts both
  // waits short.
  if (launch.give_up_single_instance) launch.give_up_single_instance();
  const std::stop_token interrupted = app->termination_requested();
  auth::register_with_desktop(*app);
  updates.finish(interrupted);
  auth::wait_for_registration(interrupted);
  return status;
}

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) int quillon_app_main(const quillon::launch::Launch* launch) {
  return quillon::run_app(*launch);
}
