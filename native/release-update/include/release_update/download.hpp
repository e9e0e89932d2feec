// Downloading an offered package into the temporary directory and checking
// its SHA-256 digest while the bytes arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release {

// Bounds one package download from the start of connecting until the whole
// body has been read: a stalled or crawling server must not keep the update
// flow (and its one-at-a-time flag) busy for ever.
inline constexpr std::chrono::milliseconds download_time_limit = std::chrono::seconds(300);

// How often a download reports its progress at most: ten reports a second
// move a progress bar smoothly, and a fast link does not flood the thread
// that draws it with one report per piece of the body.
inline constexpr std::chrono::milliseconds progress_report_interval{100};

// The longest format that is taken as the file-name extension.
inline constexpr std::size_t max_format_extension_length = 16;

// The file-name extension of the downloaded package: the format when it is
// 1 to 16 ASCII letters and digits (a format like "../x" must not move the
// path), else by how the url ends (case-sensitive), else "bin".
[[nodiscard]] std::string package_extension(std::string_view url, std::string_view format);

// The folder for temporary package files: TMPDIR made absolute, or /tmp
// when it is unset or empty.
[[nodiscard]] std::filesystem::path temporary_folder();

// How much of the package has arrived.
struct DownloadProgress {
  std::uint64_t received = 0;
  // The length the server announced; nothing when it sent none.
  std::optional<std::uint64_t> total;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

struct DownloadOptions {
  std::chrono::milliseconds time_limit = download_time_limit;
  // Called on the downloading thread once the head has arrived, then at most
  // every progress_report_interval while the body arrives, and once more
  // when the whole body is in.
  std::function<void(const DownloadProgress&)> on_progress;
  // Stops the transfer at once, whatever it is waiting for; the download
  // then fails with cancelled_download_message and leaves no file.
  std::stop_token stop;
};

// The failure of a download stopped through its stop token. The update flow
// knows that it asked for the stop and shows nothing.
inline constexpr std::string_view cancelled_download_message = "The download was cancelled.";

// Fetches url into a new file "quillon-update-{random}.{ext}" of the
// temporary folder and yields its path if the body's digest equals sha256
// (letter case ignored). The file is created exclusively with mode 0600 and
// never through a symbolic link, under a name no one can guess; every
// failure after its creation deletes it, and the process's record of
// temporary packages knows it until the installation deletes it. Blocks the
// calling thread for up to the time limit, less when it is stopped or the
// program begins to end; the asynchronous form runs it on the runtime's
// blocking pool.
[[nodiscard]] Result<std::filesystem::path> download_and_verify_artifact_blocking(std::string_view url,
                                                                                  std::string_view sha256,
                                                                                  std::string_view format,
                                                                                  const DownloadOptions& options = {});

}  // namespace quillon::release
