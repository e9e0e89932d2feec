// Release manifests as the download host publishes them, for the tests that
// script that host: one place that knows the manifest's shape.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quillon::testing_world {

// Where the download host publishes a package of a release.
inline std::string release_package_path(const std::string& version, const std::string& file_name) {
  return "/native/stable/releases/" + version + "/linux/" + file_name;
}

inline std::string release_package_url(const std::string& version, const std::string& file_name) {
  return "https://downloads.quillon.example" + release_package_path(version, file_name);
}

// One package of a release: its address, digest, kind and processor.
inline nlohmann::json release_artifact(const std::string& url, const std::string& sha256,
                                       const std::string& format = "deb", const std::string& architecture = "x86_64") {
  return {{"versionedUrl", url}, {"architecture", architecture}, {"sha256", sha256}, {"format", format}};
}

// The manifest of `version` for this program's channel, with `primary` as
// the Linux platform's primary artifact and, when given, a list of other
// artifacts beside it.
inline nlohmann::json release_manifest(const std::string& version, nlohmann::json primary,
                                       nlohmann::json artifacts = nullptr) {
  nlohmann::json linux_platform = {{"primaryArtifact", std::move(primary)}};
  if (!artifacts.is_null()) linux_platform["artifacts"] = std::move(artifacts);
  return {{"appId", "quillon-native-app"},
          {"channel", "stable"},
          {"version", version},
          {"platforms", {{"linux", std::move(linux_platform)}}}};
}

}  // namespace quillon::testing_world
