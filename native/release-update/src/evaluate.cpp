/*
 * Decides whether a parsed manifest offers this program an update, and which package it would be.
 * decide_update first lets the local package format replace the platform's primary artifact, then
 * evaluate judges whatever is primary by then, so the swap has to come first. The manifest is
 * passed by value and altered on the way, which leaves the caller's copy alone. Any failed check
 * ends the decision with a message instead of an UpToDate answer.
 */
#include "release_update/evaluate.hpp"

#include <algorithm>
#include <system_error>

#include "program/running_copy.hpp"
#include "quillon/build_settings.hpp"
#include "standards/semver.hpp"
#include "standards/url.hpp"

namespace quillon::release {
namespace {

// An error during the lookup counts as absent, because this overload reports through ec instead of
// throwing.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);  // follows symbolic links
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits; either letter case passes, as the download
// compares them ignoring case.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The alias works one way: an offered x64 fits a wanted x86_64, but an offered x86_64 fits only
// that same name.
bool architecture_fits(std::string_view offered, std::string_view wanted) {
  return offered == "universal" || offered == wanted || (offered == "x64" && wanted == "x86_64");
}

}  // namespace

std::optional<std::string> preferred_package_format(const std::filesystem::path& bin_dir) {
  // An AppImage is replaced by the primary artifact as published.
  if (program::running_copy().is_appimage()) return std::nullopt;
  // The order decides on a system that has both tools: dpkg wins and the answer is deb.
  if (is_file(bin_dir / "dpkg")) return "deb";
  if (is_file(bin_dir / "rpm")) return "rpm";
  return std::nullopt;
}

Result<void> prefer_format(Manifest& manifest, std::string_view platform, std::string_view format) {
  auto entry = manifest.platforms.find(std::string(platform));
  if (entry == manifest.platforms.end()) return fail("No update is published for this platform.");
  Platform& record = entry->second;
  if (record.primaryArtifact.format == format) return {};
  auto match = std::ranges::find(record.artifacts, format, &Artifact::format);
  if (match == record.artifacts.end()) return fail("No update is published for this package format yet.");
  // Copied rather than moved, so the artifacts list stays whole; with duplicate formats the first
  // entry is taken.
  record.primaryArtifact = *match;
  return {};
}

bool is_trusted_release_url(std::string_view text, std::string_view version, std::string_view platform) {
  auto parsed = url::parse(text);
  if (!parsed) return false;
  const url::Url& u = *parsed;
  // The closing slash makes the last folder match whole: for 1.2.3 on linux, a path under
  // 1.2.3/linux-old/ is refused.
  const std::string prefix = "/native/stable/releases/" + std::string(version) + "/" + std::string(platform) + "/";
  return u.scheme == "https" && u.host == build::downloads_host && !u.port && u.username.empty() &&
         u.password.empty() && !u.query && !u.fragment && !u.opaque_path && u.pathname().starts_with(prefix);
}

Result<Decision> evaluate(Manifest manifest, std::string_view running_version, std::string_view platform,
                          std::string_view architecture) {
  if (manifest.appId != build::package_name || manifest.channel != "stable")
    return fail("The release service returned an unexpected application or channel.");
  const auto running = semver::parse(running_version);
  if (!running) return fail("The installed version is invalid.");
  const auto offered = semver::parse(manifest.version);
  if (!offered) return fail("The release version is invalid.");
  // Only the offered version is held to this: a running 1.3.0-beta.1 is accepted and can move up
  // to 1.3.0.
  if (!offered->pre_release.empty()) return fail("The stable release service returned a preview version.");

  // The artifact is checked before the versions are compared, so a bad entry is an error even when
  // the program is already current.
  auto entry = manifest.platforms.find(std::string(platform));
  if (entry == manifest.platforms.end())
    return fail("No published " + std::string(platform) + " update is available through this release channel yet.");
  Artifact& artifact = entry->second.primaryArtifact;
  if (!architecture_fits(artifact.architecture, architecture))
    return fail("No compatible update is published for this processor yet.");
  if (!url::parse(artifact.versionedUrl)) return fail("Invalid release download URL.");
  if (!is_trusted_release_url(artifact.versionedUrl, manifest.version, platform) || !is_hex_digest(artifact.sha256))
    return fail("The release download could not be verified.");

  // Build metadata breaks ties, so a rebuilt release of the same numbers is
  // offered; an equal or older release never leads to a downgrade.
  if (semver::compare(*offered, *running) != std::strong_ordering::greater) return UpToDate{};
  return AvailableUpdate{.version = std::move(manifest.version),
                         .url = std::move(artifact.versionedUrl),
                         .sha256 = std::move(artifact.sha256),
                         .format = std::move(artifact.format)};
}

Result<Decision> decide_update(Manifest manifest, const std::optional<std::string>& preferred_format,
                               std::string_view running_version, std::string_view platform,
                               std::string_view architecture) {
  if (platform == linux_platform && preferred_format) QUILLON_TRY(prefer_format(manifest, platform, *preferred_format));
  return evaluate(std::move(manifest), running_version, platform, architecture);
}

}  // namespace quillon::release
