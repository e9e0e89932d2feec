// Putting a verified package in place, and starting the program anew.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/runtime.hpp"
#include "standards/result.hpp"

namespace quillon::release {

// Installs the package at path the way the running copy was installed
// (program::running_copy()): over the AppImage by a rename, else through
// dpkg or rpm, elevated with pkexec unless USER is exactly "root". The package tool gets this program's standard
// streams; the task suspends until it ends, with no time limit: the user may be sitting in the authentication prompt.
[[nodiscard]] rt::Task<Result<void>> install_platform_artifact(std::filesystem::path path, std::string format);

// The Debian or RPM part of install_platform_artifact. The kind comes from
// the format ("deb", "rpm") or else the path's ending, case-sensitively.
[[nodiscard]] rt::Task<Result<void>> install_linux_artifact(std::filesystem::path path, std::string format);

// The installation of the update flow: installs, then deletes the file
// whatever the outcome (it is gone already after an AppImage replacement).
[[nodiscard]] rt::Task<Result<void>> run_installation(std::filesystem::path path, std::string format);

// Starts the program anew, from the file that starts the running copy
// (program::RunningCopy::launch_file(): the AppImage, else the executable,
// the new one after a package upgrade), with no arguments and the standard
// streams inherited, without waiting for it. Fails with the file and the system's
// reason ("/opt/Quillon.AppImage: Exec format error") when it cannot be
// started; ending this process is the caller's business.
[[nodiscard]] Result<void> start_new_instance();

}  // namespace quillon::release
