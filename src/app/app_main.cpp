// The application library's entry: assembles the application in its fixed
// order, builds the configuration on a thread of its own and runs the
// window shell's event loop.
#include <errno.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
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
#include "shell/builder.hpp"
#include "shell/components.hpp"
#include "shell/window.hpp"

namespace quillon {
namespace {

// The configuration is built on a thread with an 8 MiB stack, whatever the
// main thread's limit: the embedded tables are built in one deep call.
constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;

struct ContextSlot {
  std::unique_ptr<config::AppContext> context;
  std::string error;
};

void* build_context_on_thread(void* data) {
  auto* slot = static_cast<ContextSlot*>(data);
  try {
    auto built = config::build_context();
    if (built) {
      slot->context = std::make_unique<config::AppContext>(std::move(*built));
    } else {
      slot->error = built.error();
    }
  } catch (const std::exception& error) {
    slot->error = error.what();
  } catch (...) {
    slot->error = "an unknown exception";
  }
  return nullptr;
}

std::shared_ptr<const config::AppContext> build_context_with_large_stack() {
  ContextSlot slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_thread_stack_bytes);
  pthread_t thread;
  int failed = pthread_create(&thread, &attributes, build_context_on_thread, &slot);
  pthread_attr_destroy(&attributes);
  if (failed) shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed));
  pthread_join(thread, nullptr);
  if (!slot.context) {
    std::fprintf(stderr, "quillon-native-app: the generated application context failed during creation: %s\n",
                 slot.error.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::shared_ptr<const config::AppContext>(std::move(slot.context));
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
        serve([app](launch::HandOver hand_over) {
          auth::on_hand_over(app, with_program_path(hand_over.args));
        });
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
  updates::set_restart_hooks({.give_up_name = launch.give_up_single_instance,
                              .take_back_name = launch.take_back_single_instance});
  shell::AppBuilder builder;
  builder.component(single_instance_component(launch))
      .component(deep_link_component(launch))
      .component(shell::message_dialog_component())
      .component(shell::link_opener_component())
      .setup(app::setup)
      .router(clipboard::clipboard_router());

  auto context = build_context_with_large_stack();
  auto app = builder.build(std::move(context));
  if (!app) shell::fatal("error while running Quillon native app shell: " + app.error());
  const int status = app->run();
  // The window is gone. The name goes first, so that a launch from now on
  // starts a new instance instead of handing over to this ending one; then
  // update work that may still run (an installation) ends and its files go.
  if (launch.give_up_single_instance) launch.give_up_single_instance();
  updates::finish_update_work();
  return status;
}

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) int quillon_app_main(const quillon::launch::Launch* launch) {
  return quillon::run_app(*launch);
}
