#include "process/browser.hpp"

#include <cstdlib>

#include "process/process.hpp"

namespace quillon::process {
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

Result<void> open_in_browser(std::string_view url) {
  std::string last_failure = "no launcher to try";
  for (auto& launcher : browser_launchers(url)) {
    std::string name = launcher.front();
    // The launcher's complaints reach standard error; it has no use for
    // our input, and its chatter does not belong in our output.
    auto started = start({.argv = std::move(launcher), .input = Stream::null(), .output = Stream::null()});
    if (started) return {};
    last_failure = name + ": " + started.error();
  }
  return fail(last_failure);
}

}  // namespace quillon::process
