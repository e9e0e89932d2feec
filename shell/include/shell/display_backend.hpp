// Which display the program's window opens on. The clipboard core speaks
// X11 over connections of its own, so whenever an X display is named (an X
// session, or XWayland in a Wayland session) the toolkit is asked to open
// that one first: the window, its focus, the selection timestamps and the
// clipboard then live on one X server, and a Wayland compositor bridges that
// clipboard to its Wayland clients as it does for any X11 application. With
// no X display the window opens on Wayland. A GDK_BACKEND the user set
// decides instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell {

// The session's variables that name displays; empty when unset.
struct DisplayVariables {
  std::string gdk_backend;      // GDK_BACKEND
  std::string x11_display;      // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY

  [[nodiscard]] static DisplayVariables from_environment();
};

// The toolkit backends to allow, in the order they are tried, in the
// toolkit's own notation ("x11,wayland"); nullopt when GDK_BACKEND decides.
// Only the program's own toolkit is told: the environment stays as it was,
// so programs it starts (the browser) choose for themselves.
[[nodiscard]] std::optional<std::string> allowed_display_backends(const DisplayVariables& variables);

enum class OpenedBackend { x11, wayland, other };

// The line the program writes to its standard error once the display is
// open: which display, and why that one.
[[nodiscard]] std::string describe_opened_display(const DisplayVariables& variables, OpenedBackend backend,
                                                  std::string_view name);

// The start-up failure when no display could be opened, naming what was tried.
[[nodiscard]] std::string cannot_open_display_message(const DisplayVariables& variables);

}  // namespace quillon::shell
