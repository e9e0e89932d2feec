// Which package kind matches this installation, and whether a manifest
// offers a newer release that this program may download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "release_update/manifest.hpp"
#include "standards/result.hpp"

namespace quillon::release {

// The fixed inputs of this build's update check.
inline constexpr std::string_view linux_platform = "linux";
inline constexpr std::string_view this_architecture = "x86_64";

// The release that evaluate offers: texts exactly as the manifest gives them.
struct AvailableUpdate {
  std::string version;
  std::string url;
  std::string sha256;
  std::string format;  // possibly empty
  friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

struct UpToDate {
  friend bool operator==(UpToDate, UpToDate) = default;
};

using Decision = std::variant<UpToDate, AvailableUpdate>;

// The package kind this installation was made from: none when it runs as an
// AppImage (program::running_copy()), "deb" when dpkg exists in bin_dir
// (symbolic links followed), "rpm" when rpm does, else none. The program
// probes /usr/bin; tests give a folder of their own.
[[nodiscard]] std::optional<std::string> preferred_package_format(const std::filesystem::path& bin_dir = "/usr/bin");

// Makes the first artifact of the given format the platform's primary one,
// unless the primary one already has it. Leaves the manifest unchanged when
// it fails.
[[nodiscard]] Result<void> prefer_format(Manifest& manifest, std::string_view platform, std::string_view format);

// Decides from a manifest whether a newer release can be offered. The checks
// run in a fixed order and the first failing one gives the message.
[[nodiscard]] Result<Decision> evaluate(Manifest manifest, std::string_view running_version, std::string_view platform,
                                        std::string_view architecture);

// The whole decision of an update check once the manifest is read: for the
// "linux" platform the preferred package format (if any) is applied first,
// so its messages come before every check of evaluate.
[[nodiscard]] Result<Decision> decide_update(Manifest manifest, const std::optional<std::string>& preferred_format,
                                             std::string_view running_version, std::string_view platform,
                                             std::string_view architecture);

// The package's file: https on the download host, default port, no
// credentials, query or fragment, under /native/stable/releases/{version}/{platform}/.
[[nodiscard]] bool is_trusted_release_url(std::string_view url, std::string_view version, std::string_view platform);

}  // namespace quillon::release
