// The choice of display backend from the session's variables, what the
// program says about the display it opened, and the start-up failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/display_backend.hpp"

namespace quillon::shell {
namespace {

// Fields left out of a row are empty strings, which here mean that the variable is not set.
TEST(DisplayBackend, puts_an_x11_display_first_and_lets_a_set_gdk_backend_decide) {
  struct Case {
    DisplayVariables variables;
    // The backends in the order in which they are to be tried. No value means that no list is
    // imposed, so GDK_BACKEND keeps the decision; this holds even for a name such as "broadway"
    // that the function itself would not pick.
    std::optional<std::string> allowed;
  };
  const Case cases[] = {
      // A Wayland session with XWayland: X11, then Wayland should the X
      // display not open.
      {{.x11_display = ":0", .wayland_display = "wayland-0"}, "x11,wayland"},
      // An X session.
      {{.x11_display = ":1"}, "x11"},
      {{.x11_display = "localhost:10.0"}, "x11"},
      // A Wayland session without XWayland, and no session variable at all
      // (a Wayland client then tries the default socket).
      {{.wayland_display = "wayland-1"}, "wayland"},
      {{}, "wayland"},
      // The user's GDK_BACKEND decides, whatever else is set.
      {{.gdk_backend = "wayland", .x11_display = ":0", .wayland_display = "wayland-0"}, std::nullopt},
      {{.gdk_backend = "x11"}, std::nullopt},
      {{.gdk_backend = "broadway", .x11_display = ":0"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowed_display_backends(c.variables), c.allowed)
        << "GDK_BACKEND=" << c.variables.gdk_backend << " DISPLAY=" << c.variables.x11_display
        << " WAYLAND_DISPLAY=" << c.variables.wayland_display;
  }
}

TEST(DisplayBackend, says_which_display_opened_and_why) {
  struct Case {
    DisplayVariables variables;
    OpenedBackend backend;
    const char* name;
    const char* line;
  };
  // The reason depends on the variables and on what really opened. With DISPLAY ":7" set but
  // Wayland opened, the line says that X11 failed; with DISPLAY empty it says that none is set. A
  // set GDK_BACKEND replaces both explanations.
  const Case cases[] = {
      {{.x11_display = ":0", .wayland_display = "wayland-0"},
       OpenedBackend::x11,
       ":0",
       "display: X11 \":0\", before Wayland \"wayland-0\", so that the window and the clipboard share one X server"},
      {{.x11_display = ":1"}, OpenedBackend::x11, ":1", "display: X11 \":1\""},
      {{.wayland_display = "wayland-1"},
       OpenedBackend::wayland,
       "wayland-1",
       "display: Wayland \"wayland-1\"; no X11 display is set"},
      {{.x11_display = ":7", .wayland_display = "wayland-0"},
       OpenedBackend::wayland,
       "wayland-0",
       "display: Wayland \"wayland-0\"; the X11 display \":7\" could not be opened"},
      {{.gdk_backend = "wayland", .x11_display = ":0", .wayland_display = "wayland-0"},
       OpenedBackend::wayland,
       "wayland-0",
       "display: Wayland \"wayland-0\", as GDK_BACKEND=\"wayland\" asks"},
      {{.gdk_backend = "broadway"},
       OpenedBackend::other,
       "Broadway",
       "display: \"Broadway\", as GDK_BACKEND=\"broadway\" asks"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_opened_display(c.variables, c.backend, c.name), c.line);
}

TEST(DisplayBackend, names_what_it_tried_when_no_display_opens) {
  struct Case {
    DisplayVariables variables;
    const char* message;
  };
  // The message names just what was tried: both displays joined by "or" when both are set. In the
  // last row ":9" is left out, because GDK_BACKEND overrides it and that display was not the one
  // asked for.
  const Case cases[] = {
      {{}, "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {{.x11_display = ":9"}, "cannot open the display X11 \":9\""},
      {{.wayland_display = "wayland-9"}, "cannot open the display Wayland \"wayland-9\""},
      {{.x11_display = ":9", .wayland_display = "wayland-9"},
       "cannot open the display X11 \":9\" or Wayland \"wayland-9\""},
      {{.gdk_backend = "quartz", .x11_display = ":9"}, "cannot open the display GDK_BACKEND=\"quartz\" asks for"},
  };
  for (const Case& c : cases) EXPECT_EQ(cannot_open_display_message(c.variables), c.message);
}

TEST(DisplayBackend, reads_the_three_variables_and_takes_unset_as_empty) {
  // The last argument overwrites an existing value, so the result is the same inside a running
  // desktop session. The environment belongs to the whole process, which is why both names are
  // removed again at the end.
  setenv("GDK_BACKEND", "x11", 1);
  setenv("DISPLAY", ":3", 1);
  unsetenv("WAYLAND_DISPLAY");
  const DisplayVariables read = DisplayVariables::from_environment();
  EXPECT_EQ(read.gdk_backend, "x11");
  EXPECT_EQ(read.x11_display, ":3");
  // getenv gives a null pointer for an unset name, and a string must not be built from that; the
  // empty string takes its place.
  EXPECT_EQ(read.wayland_display, "");
  unsetenv("GDK_BACKEND");
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quillon::shell
