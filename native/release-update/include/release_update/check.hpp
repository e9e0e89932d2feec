// One update check: fetch the release manifest from the download host and
// decide whether a newer release can be offered.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release_update/evaluate.hpp"
#include "release_update/manifest_signature.hpp"
#include "standards/result.hpp"

namespace quillon::release {

// Bounds one manifest request from the start of connecting until the body
// has been read, so a silent or crawling server ends the check with a
// message instead of leaving it running.
inline constexpr std::chrono::milliseconds check_time_limit = std::chrono::seconds(15);

// A manifest is about a kilobyte; a body beyond this bound cannot be one, and
// reading it whole would let a faulty or hostile server exhaust our memory.
inline constexpr std::size_t manifest_body_limit = 4 * 1024 * 1024;

// The address of the release manifest on the download host.
[[nodiscard]] std::string manifest_url();

// The address of the manifest's signature file, beside the manifest.
[[nodiscard]] std::string signature_url();

struct CheckOptions {
  std::chrono::milliseconds time_limit = check_time_limit;
  // Where the package tools are looked for; the program probes /usr/bin.
  std::filesystem::path bin_dir = "/usr/bin";
  // The keys one of which must have signed the manifest; nothing means this
  // build's (QUILLON_UPDATE_PUBLIC_KEYS). With no key at all the manifest is
  // taken unsigned and no signature is fetched.
  std::optional<std::vector<PublicKey>> public_keys;
};

// Fetches the manifest and, when keys are given, its signature, which must
// verify before the manifest is read at all: a missing, malformed or wrong
// signature fails like an invalid manifest, a server error on it like one on
// the manifest. Each request has the time limit of its own. Then reads the
// manifest, applies the installation's package-format
// preference (for "linux") and evaluates it. Blocks its thread for up to the
// time limit; the update flow runs it on the runtime's blocking pool.
[[nodiscard]] Result<Decision> check_blocking(std::string_view running_version, std::string_view platform,
                                              std::string_view architecture, const CheckOptions& options = {});

}  // namespace quillon::release
