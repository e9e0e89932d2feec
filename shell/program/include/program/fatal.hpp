// How the program ends when it cannot start: one line on standard error and
// exit status 101. The launcher, the application's assembly and the window
// shell all end this way, so the line always has the same form and each
// failure its one text.
#pragma once

#include <string_view>

namespace quillon::program {

// What could not be done, which decides the text that comes before the
// reason.
enum class StartFailure {
  // The application library could not be loaded, or the application could
  // not be built from it: "error while running Quillon native app shell".
  run,
  // The embedded configuration could not be built: "the generated
  // application context failed during creation".
  context,
  // The window's setup hook failed: "Failed to setup app: error encountered
  // during setup hook".
  setup,
};

// Writes "<executable name>: <failure's text>: <reason>" and a line feed to
// standard error and ends the process with status 101 at once. No
// destructor runs: other threads (the web engine's among them) may still be
// running.
[[noreturn]] void fatal(StartFailure failure, std::string_view reason);

}  // namespace quillon::program
