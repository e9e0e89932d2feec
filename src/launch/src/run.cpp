#include "launch/run.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gl_driver_list.hpp"
#include "launch/launch.hpp"
#include "quillon/build_settings.hpp"
#include "single_instance_hook.hpp"
#include "startup_trace/startup_trace.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillon {
namespace {

// The command line is at most ARG_MAX bytes; reading stops there.
constexpr std::size_t max_command_line_bytes = 2 * 1024 * 1024;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "quillon-native-app: error while running Quillon native app shell: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::vector<std::string> command_line_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw;
  char buffer[4096];
  while (in && raw.size() < max_command_line_bytes) {
    in.read(buffer, sizeof buffer);
    raw.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program's own name
  return args;
}

std::string working_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string executable_directory() {
  char buffer[PATH_MAX];
  auto length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

void* load_app_library() {
  std::string dir = executable_directory();
  std::string candidates[] = {
      dir + "/" + launch::app_library_name,
      dir + "/../lib/" + std::string(build::package_name) + "/" + launch::app_library_name,
  };
  std::string errors;
  for (const auto& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    errors += dlerror();
  }
  stop(errors.empty() ? std::string("cannot find ") + launch::app_library_name : errors);
}

}  // namespace

void run() {
  startup_trace::mark("launcher started");
  launch::Launch launch{.args = command_line_arguments(), .working_directory = working_directory()};
  // While this is the only thread: the environment may change for a moment.
  launch::keep_no_gl_driver();

  // A later launch hands its command line to the running instance and ends
  // inside this call, before anything heavy is loaded.
  launch.serve_hand_overs = launch::claim_single_instance(launch);
  if (launch.serve_hand_overs) {
    launch.give_up_single_instance = [] { launch::release_single_instance(); };
    launch.take_back_single_instance = [] { return launch::reclaim_single_instance(); };
  }

  startup_trace::mark("single instance settled");

  void* library = load_app_library();
  auto entry = reinterpret_cast<launch::AppEntry>(dlsym(library, launch::app_entry_symbol));
  if (!entry) stop(dlerror());
  startup_trace::mark("application library loaded");
  int status = entry(&launch);
  launch::release_single_instance();
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // Leaving with _Exit skips the leak check that a sanitizer build runs at
  // exit, so it runs here: what the program lost during its run is reported
  // (and ends it with the checker's status) before it goes.
  __lsan_do_leak_check();
#endif
  // The web engine's threads may still be running; leave without running
  // global destructors under them.
  std::_Exit(status);
}

}  // namespace quillon
