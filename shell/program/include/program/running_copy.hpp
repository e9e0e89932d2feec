// How this program was started: from an AppImage, or from its own
// executable (an installed package, a build tree). The update's
// installation and its choice of package kind, the restart after an update,
// the desktop entry of the URL scheme and the launcher's search for the
// application library all ask here, so they cannot disagree.
#pragma once

#include <filesystem>
#include <optional>

namespace quillon::program {

struct RunningCopy {
  // Present when the program runs from an AppImage, whose runtime names the
  // file in the environment variable APPIMAGE. The variable counts when it
  // is set to any value, an empty one included: the copy is then an
  // AppImage, so an update replaces that file (and, with an empty value,
  // fails to, for want of a name) instead of installing a package over
  // whatever package tools the system has. An empty value names no file to
  // start, so launch_file() falls back to the executable.
  std::optional<std::filesystem::path> appimage;
  // The running executable (inside an AppImage, the file in its mounted
  // image); empty when the system does not tell. After a package upgrade
  // replaced the file, the kernel names the old one "<path> (deleted)";
  // this is <path>, where the new one is.
  std::filesystem::path executable;

  [[nodiscard]] bool is_appimage() const { return appimage.has_value(); }
  // The file that starts this program again: the AppImage when one is
  // named, else the executable; empty when neither is known.
  [[nodiscard]] std::filesystem::path launch_file() const;
};

// Reads the environment and /proc/self/exe at the moment of the call.
[[nodiscard]] RunningCopy running_copy();

}  // namespace quillon::program
