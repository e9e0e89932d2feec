/*
 * Works out from the environment which display backends the toolkit may try, and words what was
 * opened or why nothing was. The variables are read once into a DisplayVariables, and the choice
 * and both messages are derived from that same copy, so the messages explain the choice that was
 * really made. A GDK_BACKEND that is set overrides the program's own order in all of them.
 */
#include "shell/display_backend.hpp"

#include <cstdlib>
#include <vector>

#include "concat.hpp"

namespace quillon::shell {
namespace {

// An unset variable and an empty one both become the empty string, so the code below treats them
// alike.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string quoted(std::string_view text) { return detail::cat("\"", text, "\""); }

}  // namespace

DisplayVariables DisplayVariables::from_environment() {
  return {.gdk_backend = variable("GDK_BACKEND"),
          .x11_display = variable("DISPLAY"),
          .wayland_display = variable("WAYLAND_DISPLAY")};
}

// No value means the caller sets no restriction, and the toolkit follows GDK_BACKEND by itself.
std::optional<std::string> allowed_display_backends(const DisplayVariables& variables) {
  if (!variables.gdk_backend.empty()) return std::nullopt;
  // The X display first whenever one is named. Wayland comes after it only
  // in a Wayland session, for an X display that cannot be opened; with no X
  // display at all it is the one choice (a Wayland client without
  // WAYLAND_DISPLAY tries the compositor's default socket).
  std::string allowed;
  if (!variables.x11_display.empty()) allowed = "x11";
  // With both displays named the result is "x11,wayland", with only DISPLAY it is "x11", and with
  // only WAYLAND_DISPLAY or neither it is "wayland".
  if (!variables.wayland_display.empty() || variables.x11_display.empty()) {
    allowed += allowed.empty() ? "wayland" : ",wayland";
  }
  return allowed;
}

std::string describe_opened_display(const DisplayVariables& variables, OpenedBackend backend, std::string_view name) {
  const std::string shown = backend == OpenedBackend::x11       ? detail::cat("X11 ", quoted(name))
                            : backend == OpenedBackend::wayland ? detail::cat("Wayland ", quoted(name))
                                                                : quoted(name);
  const std::string line = detail::cat("display: ", shown);
  // This has to come before the switch, whose explanations hold only for the order that
  // allowed_display_backends chose.
  if (!variables.gdk_backend.empty())
    return detail::cat(line, ", as GDK_BACKEND=", quoted(variables.gdk_backend), " asks");
  switch (backend) {
    case OpenedBackend::x11:
      if (variables.wayland_display.empty()) return line;
      return detail::cat(line, ", before Wayland ", quoted(variables.wayland_display),
                         ", so that the window and the clipboard share one X server");
    case OpenedBackend::wayland:
      if (variables.x11_display.empty()) return detail::cat(line, "; no X11 display is set");
      // X11 is tried first whenever it is named, so ending up on Wayland here means that the X11
      // display failed to open.
      return detail::cat(line, "; the X11 display ", quoted(variables.x11_display), " could not be opened");
    case OpenedBackend::other:
      break;
  }
  return line;
}

std::string cannot_open_display_message(const DisplayVariables& variables) {
  if (!variables.gdk_backend.empty()) {
    return detail::cat("cannot open the display GDK_BACKEND=", quoted(variables.gdk_backend), " asks for");
  }
  // Returning here leaves at least one name set, so the list below holds one or two entries and
  // tried[0] exists.
  if (variables.x11_display.empty() && variables.wayland_display.empty()) {
    return "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::vector<std::string> tried;
  if (!variables.x11_display.empty()) tried.push_back(detail::cat("X11 ", quoted(variables.x11_display)));
  if (!variables.wayland_display.empty()) tried.push_back(detail::cat("Wayland ", quoted(variables.wayland_display)));
  return tried.size() == 1 ? detail::cat("cannot open the display ", tried[0])
                           : detail::cat("cannot open the display ", tried[0], " or ", tried[1]);
}

}  // namespace quillon::shell
