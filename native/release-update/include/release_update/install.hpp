// Putting a verified package in place, and starting the program anew.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release {

// Installs the package at path the way the running copy was installed: over
// the AppImage named by "APPIMAGE" (set, even to an empty value) by a rename,
// else through dpkg or rpm, elevated with pkexec unless USER is exactly
// "root". Blocks until the package tool ends (no time limit: the user may be
// sitting in the authentication prompt).
[[nodiscard]] Result<void> install_platform_artifact(const std::filesystem::path& path, std::string_view format);

// The Debian or RPM part of install_platform_artifact. The kind comes from
// the format ("deb", "rpm") or else the path's ending, case-sensitively.
[[nodiscard]] Result<void> install_linux_artifact(const std::filesystem::path& path, std::string_view format);

// The installation job of the update flow: installs, then deletes the file
// whatever the outcome (it is gone already after an AppImage replacement).
[[nodiscard]] Result<void> run_installation_job(const std::filesystem::path& path, std::string_view format);

// What relaunch_app starts: the AppImage file when the program runs as one,
// otherwise the running executable's path. A package upgrade replaces that
// file, and the kernel then reports the old one as "<path> (deleted)"; the
// new file lives at <path>, so that is what is started. Empty when unknown.
[[nodiscard]] std::filesystem::path relaunch_target();

// Starts relaunch_target() with no arguments and the standard streams
// inherited, without waiting, then ends this process with status 0, also
// when the start failed.
[[noreturn]] void relaunch_app();

}  // namespace quillon::release
