#include "auth/browser.hpp"

#include <cstdio>
#include <cstdlib>

#include "auth/process.hpp"

namespace quillon::auth {
namespace {

bool under_wsl() { return std::getenv("WSL_DISTRO_NAME") != nullptr || std::getenv("WSL_INTEROP") != nullptr; }

}  // namespace

std::vector<std::vector<std::string>> browser_launchers(std::string_view url) {
  const std::string target(url);
  std::vector<std::vector<std::string>> launchers;
  // Under WSL the user's browser lives on the Windows side.
  if (under_wsl()) launchers.push_back({"wslview", target});
  launchers.push_back({"xdg-open", target});
  launchers.push_back({"gio", "open", target});
  launchers.push_back({"gnome-open", target});
  // "--" keeps a URL that starts with "-" from being read as an option.
  launchers.push_back({"kde-open", "--", target});
  return launchers;
}

Result<void> launch_system_browser(std::string_view url) {
  std::string last_failure = "no launcher to try";
  for (const auto& launcher : browser_launchers(url)) {
    auto started = start_detached(launcher);
    if (started) return {};
    last_failure = std::move(started).error();
  }
  return fail(last_failure);
}

void report_browser_failure(const std::string& failure, const std::function<void()>& deliver_error) {
  deliver_error();
  std::fprintf(stderr, "Could not open the system browser for sign-in: %s\n", failure.c_str());
  std::fflush(stderr);
}

}  // namespace quillon::auth
