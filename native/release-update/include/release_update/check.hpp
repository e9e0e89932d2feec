// One update check: fetch the release manifest from the download host and
// decide whether a newer release can be offered.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "release_update/evaluate.hpp"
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

struct CheckOptions {
  std::chrono::milliseconds time_limit = check_time_limit;
  // Where the package tools are looked for; the program probes /usr/bin.
  std::filesystem::path bin_dir = "/usr/bin";
};

// Fetches and reads the manifest, applies the installation's package-format
// preference (for "linux") and evaluates it. Blocks its thread for up to the
// time limit; the update flow runs it on the runtime's blocking pool.
[[nodiscard]] Result<Decision> check_blocking(std::string_view running_version, std::string_view platform,
                                              std::string_view architecture, const CheckOptions& options = {});

}  // namespace quillon::release
