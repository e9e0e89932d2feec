#include "shell/opener.hpp"

#include "concat.hpp"

#include <glib.h>

#include "gobject_ptr.hpp"

namespace quillon::shell {

Result<void> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD, GLib starts the program through an
  // intermediate child, so it is detached and never left as a zombie.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, args.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string message = detail::cat("could not start ", argv.front(), ": ", error->message);
    g_error_free(error);
    return fail(std::move(message));
  }
  return {};
}

Result<void> open_url(const std::string& url) {
  const std::vector<std::vector<std::string>> openers = {
      {"xdg-open", url}, {"gio", "open", url}, {"gnome-open", url}, {"kde-open", url}};
  for (const auto& argv : openers) {
    detail::GCharPtr found(g_find_program_in_path(argv.front().c_str()));
    if (found) return launch_detached(argv);
  }
  return fail("no program to open links with was found (xdg-open, gio, gnome-open, kde-open)");
}

}  // namespace quillon::shell
