/*
 * Turns a set of built package files into the JSON text of a release manifest. Each path first
 * goes through classify_package, which fixes the format and architecture from the file name; that
 * format string then decides how version_in_file_name cuts the name apart and where the package
 * lands in the order. write_manifest checks the version, the downloads origin and the list before
 * it opens a package, then hashes the files one by one. Nothing is kept between calls, and a
 * failed check returns an error instead of a partial manifest.
 */
#include "manifest_writer.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "quillon/build_settings.hpp"
#include "standards/semver.hpp"
#include "standards/sha256.hpp"
#include "standards/url.hpp"

namespace quillon::release_tool {
namespace {

// Package file names go into URLs as they are, so they are held to
// characters that need no escaping in a path.
bool is_plain_file_name(const std::string& name) {
  // all_of is true for an empty range, so the empty name has to be refused separately.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+' || c == '~';
  });
}

// Hashes the file in blocks of 1 MiB, so memory use does not grow with the package size.
Result<std::string> sha256_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  digest::Sha256 hasher;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // still count. gcount gives the real number, and the loop condition is tested only after they
    // are hashed. A file of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB.
    const auto n = static_cast<std::size_t>(in.gcount());
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), n));
  }
  // Reaching the end sets the eof and fail bits but not the bad bit, so only a real read error is
  // reported here.
  if (in.bad()) return fail("cannot read " + path.string());
  return hasher.finish_hex();
}

// The name must end with the suffix; this is not checked here. classify_package sets a format only
// after seeing its suffix, which keeps the rule.
std::string_view without_suffix(std::string_view name, std::string_view suffix) {
  return name.substr(0, name.size() - suffix.size());
}

// The part of `text` between its last two occurrences of `separator`
// (nothing when there are fewer than two), and where that part begins.
std::optional<std::string_view> second_to_last_field(std::string_view text, char separator) {
  const auto last = text.rfind(separator);
  // A separator at position 0 has nothing before it, and last - 1 would wrap round and search the
  // whole text again.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const auto before = text.rfind(separator, last - 1);
  if (before == std::string_view::npos) return std::nullopt;
  // For "quillon_0.1.5-1_amd64" and '_', last is 15 and before is 7, so this takes 7 characters
  // from position 8: "0.1.5-1".
  return text.substr(before + 1, last - before - 1);
}

// Sort rank for write_manifest: the lowest comes first and becomes the primary artifact.
int preference(const std::string& format) {
  if (format == "AppImage") return 0;
  if (format == "deb") return 1;
  return 2;
}

}  // namespace

// An empty result compares unequal to every version, so write_manifest refuses a name that does
// not follow its kind's pattern.
std::optional<std::string> version_in_file_name(const PackageFile& package) {
  const std::string name = package.path.filename().string();
  if (package.format == "deb") {
    // name_version_architecture.deb; the version field may end in a Debian
    // revision ("-1"), which belongs to the packaging, not to the release.
    const std::string_view stem = without_suffix(name, ".deb");
    // Exactly two underscores guarantee that second_to_last_field finds a field, which is why the
    // next line may dereference it unchecked.
    if (std::count(stem.begin(), stem.end(), '_') != 2) return std::nullopt;
    std::string_view field = *second_to_last_field(stem, '_');
    // Only the part from the last hyphen on is dropped: "0.1.5-1" becomes "0.1.5".
    if (const auto revision = field.rfind('-'); revision != std::string_view::npos) field = field.substr(0, revision);
    return std::string(field);
  }
  if (package.format == "rpm") {
    // name-version-release.architecture.rpm
    std::string_view stem = without_suffix(name, ".rpm");
    // The architecture is cut off at the last dot first: "quillon-0.1.5-1.x86_64" becomes
    // "quillon-0.1.5-1", whose second-to-last hyphen field is "0.1.5".
    const auto arch = stem.rfind('.');
    if (arch == std::string_view::npos) return std::nullopt;
    const auto version = second_to_last_field(stem.substr(0, arch), '-');
    return version ? std::optional<std::string>(*version) : std::nullopt;
  }
  if (package.format == "AppImage") {
    // name-version-architecture.AppImage
    const auto version = second_to_last_field(without_suffix(name, ".AppImage"), '-');
    return version ? std::optional<std::string>(*version) : std::nullopt;
  }
  return std::nullopt;
}

Result<PackageFile> classify_package(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  PackageFile p{path, {}, {}};
  // The markers include the extension, so an architecture word that is not followed by it does not
  // count.
  auto has_arch = [&](std::initializer_list<const char*> markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](const char* m) { return name.find(m) != std::string::npos; });
  };
  if (name.ends_with(".deb")) {
    p.format = "deb";
    if (has_arch({"_amd64.deb"})) p.architecture = "x86_64";
    if (has_arch({"_all.deb"})) p.architecture = "universal";
  } else if (name.ends_with(".rpm")) {
    p.format = "rpm";
    if (has_arch({".x86_64.rpm"})) p.architecture = "x86_64";
    if (has_arch({".noarch.rpm"})) p.architecture = "universal";
  } else if (name.ends_with(".AppImage")) {
    p.format = "AppImage";
    if (has_arch({"x86_64.AppImage", "amd64.AppImage"})) p.architecture = "x86_64";
  } else {
    return fail(name + ": not a package this program installs (.AppImage, .deb or .rpm)");
  }
  // An empty architecture means that no marker matched. A name ending in "_arm64.deb" is
  // recognised as a Debian package but stops here.
  if (p.architecture.empty())
    return fail(name + ": the file name does not say the architecture (x86_64/amd64, all or noarch)");
  return p;
}

Result<std::string> write_manifest(const std::vector<PackageFile>& packages, const std::string& version,
                                   const std::string& downloads_base) {
  const auto parsed_version = semver::parse(version);
  if (!parsed_version) return fail("version \"" + version + "\" is not a Semantic Versioning 2.0.0 version");
  if (parsed_version->has_pre_release())
    return fail("version \"" + version + "\" is a pre-release, which the stable channel never offers");

  const auto base = url::parse(downloads_base);
  if (!base || base->scheme != "https" || !base->host || base->port || base->has_credentials() ||
      base->pathname() != "/" || base->query || base->fragment)
    return fail("downloads base \"" + downloads_base + "\" must be an https origin such as https://downloads.example");
  // The primary artifact is taken from the front of the list below, which needs at least one
  // entry.
  if (packages.empty()) return fail("no packages given");

  std::vector<PackageFile> ordered = packages;
  // The sort is stable, so packages of the same format keep the order in which the caller gave
  // them.
  std::stable_sort(ordered.begin(), ordered.end(), [](const PackageFile& a, const PackageFile& b) {
    return preference(a.format) < preference(b.format);
  });

  // ordered_json writes keys in the order they are assigned, where the plain json type would sort
  // them by name.
  nlohmann::ordered_json artifacts = nlohmann::ordered_json::array();
  for (const auto& package : ordered) {
    const std::string file = package.path.filename().string();
    if (!is_plain_file_name(file)) return fail(file + ": file name has characters that would need escaping in a URL");
    // The whole version field, not a part of it: 0.1.5 must not take 0.1.50.
    if (version_in_file_name(package) != version)
      return fail(file + ": the file name does not carry the version " + version);
    const std::string digest = QUILLON_TRY(sha256_of_file(package.path));
    nlohmann::ordered_json artifact;
    artifact["versionedUrl"] = base->origin() + "/native/stable/releases/" + version + "/linux/" + file;
    artifact["architecture"] = package.architecture;
    artifact["sha256"] = digest;
    artifact["format"] = package.format;
    artifacts.push_back(std::move(artifact));
  }
  nlohmann::ordered_json linux_platform;
  // The first artifact is copied out before it is erased, so it appears only as the primary one.
  // With a single package, "artifacts" is an empty array.
  linux_platform["primaryArtifact"] = artifacts.front();
  artifacts.erase(artifacts.begin());
  linux_platform["artifacts"] = std::move(artifacts);

  nlohmann::ordered_json manifest;
  manifest["appId"] = build::package_name;
  manifest["channel"] = "stable";
  manifest["version"] = version;
  manifest["platforms"]["linux"] = std::move(linux_platform);
  return manifest.dump(2) + "\n";
}

}  // namespace quillon::release_tool
