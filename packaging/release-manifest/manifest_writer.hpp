// Writing the release manifest for a set of built packages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "standards/result.hpp"

namespace quillon::release_tool {

struct PackageFile {
  std::filesystem::path path;
  std::string format;        // "AppImage", "deb" or "rpm"
  std::string architecture;  // "x86_64" or "universal"
};

// Tells the kind and architecture of a package from its file name:
// name_version_amd64.deb, name-version-1.x86_64.rpm, name-version-x86_64.AppImage
// ("all" and "noarch" packages are "universal").
[[nodiscard]] Result<PackageFile> classify_package(const std::filesystem::path& path);

// The version field of a package's file name by its kind's naming:
// name_version_arch.deb (without a Debian revision "-N"),
// name-version-release.arch.rpm and name-version-arch.AppImage. Nothing when
// the name does not follow that naming.
[[nodiscard]] std::optional<std::string> version_in_file_name(const PackageFile& package);

// The manifest text for `version` with one artifact per package, each at
// {downloads_base}/native/stable/releases/{version}/linux/{file name} with
// the SHA-256 of the file. The primary artifact is the AppImage if there is
// one (an AppImage installation takes the primary artifact as published),
// else the Debian package, else the RPM; the others follow in `artifacts`.
[[nodiscard]] Result<std::string> write_manifest(const std::vector<PackageFile>& packages, const std::string& version,
                                                 const std::string& downloads_base);

}  // namespace quillon::release_tool
