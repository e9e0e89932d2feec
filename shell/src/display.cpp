// Opening the toolkit's display on the backend that display_backend.hpp
// chooses, and saying which one it is.
#include "display.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "shell/display_backend.hpp"

namespace quillon::shell::detail {
namespace {

OpenedBackend backend_of(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) return OpenedBackend::x11;
  if (GDK_IS_WAYLAND_DISPLAY(display)) return OpenedBackend::wayland;
  return OpenedBackend::other;
}

}  // namespace

Result<void> open_display() {
  const DisplayVariables variables = DisplayVariables::from_environment();
  // Only the toolkit of this process is told; the environment that the
  // programs it starts inherit stays as the session set it.
  if (const auto allowed = allowed_display_backends(variables)) gdk_set_allowed_backends(allowed->c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail(cannot_open_display_message(variables));
  GdkDisplay* display = gdk_display_get_default();
  const std::string line = describe_opened_display(variables, backend_of(display), gdk_display_get_name(display));
  std::fprintf(stderr, "Quillon: %s\n", line.c_str());
  return {};
}

}  // namespace quillon::shell::detail
