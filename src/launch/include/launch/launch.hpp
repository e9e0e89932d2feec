// The boundary between the small launcher (GLib and GIO only) and the
// application library that it loads with dlopen. The launcher settles the
// single-instance question first, so a later launch never loads the window
// toolkit or the web engine at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillon::launch {

// A later launch's command line (without the program name), as handed over
// to the running instance.
struct HandOver {
  std::vector<std::string> args;
};
using HandOverCallback = std::function<void(HandOver)>;

struct Launch {
  std::vector<std::string> args;  // the command line without the program name
  // Present when this process owns the single-instance name: installs the
  // callback that serves hand-overs from later launches. Hand-overs that
  // arrive before it is installed are kept and delivered then.
  std::function<void(HandOverCallback)> serve_hand_overs;
  // Present when this process owns the single-instance name: gives the name
  // back to the bus at once. A relaunch calls it before it starts the new
  // process, which would otherwise find the name still taken, hand its
  // launch over to this ending process and leave no window at all.
  std::function<void()> give_up_single_instance;
  // Present with give_up_single_instance: asks for the name again after a
  // relaunch that could not start the new process, so later launches keep
  // coming to this one. False when the name could not be taken back.
  std::function<bool()> take_back_single_instance;
};

// The application library's one entry point: builds and runs the
// application, and answers the process's exit status.
inline constexpr const char* app_entry_symbol = "quillon_app_main";
using AppEntry = int (*)(const Launch* launch);

// The application library's file name, and where the launcher looks for it:
// next to the executable (a build tree), then in ../lib/<package name>/
// relative to it (an installed package).
inline constexpr const char* app_library_name = "libquillon-app.so";

}  // namespace quillon::launch
