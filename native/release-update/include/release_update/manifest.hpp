// The release manifest that the download host publishes, and its strict reader.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::release {

struct Artifact {
  std::string versionedUrl;
  std::string architecture;
  std::string sha256;
  std::string format;  // empty when the manifest leaves it out
};

struct Platform {
  Artifact primaryArtifact;
  std::vector<Artifact> artifacts;  // in document order; empty when left out
};

struct Manifest {
  std::string appId;
  std::string channel;
  std::string version;
  std::map<std::string, Platform> platforms;
};

// The one message for a body that is not a valid manifest.
inline constexpr std::string_view invalid_manifest_message = "The release service returned invalid update information.";

// Reads a manifest strictly: one UTF-8 JSON document with nothing but white
// space after it; every listed key at most once per object, with its JSON
// type (null is never accepted) and the required ones present; keys that are
// not listed are skipped at every level, whatever they hold. When a platform
// key occurs twice, the later record counts (both must be valid records).
// Fails with invalid_manifest_message.
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view body);

}  // namespace quillon::release
