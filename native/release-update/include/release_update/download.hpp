// Downloading an offered package into the temporary directory and checking
// its SHA-256 digest while the bytes arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release {

// Bounds one package download from the start of connecting until the whole
// body has been read: a stalled or crawling server must not keep the update
// flow (and its one-at-a-time flag) busy for ever.
inline constexpr std::chrono::milliseconds download_time_limit = std::chrono::seconds(300);

// The longest format that is taken as the file-name extension.
inline constexpr std::size_t max_format_extension_length = 16;

// The file-name extension of the downloaded package: the format when it is
// 1 to 16 ASCII letters and digits (a format like "../x" must not move the
// path), else by how the url ends (case-sensitive), else "bin".
[[nodiscard]] std::string package_extension(std::string_view url, std::string_view format);

// The folder for temporary package files: TMPDIR made absolute, or /tmp
// when it is unset or empty.
[[nodiscard]] std::filesystem::path temporary_folder();

// Fetches url into a new file "quillon-update-{random}.{ext}" of the
// temporary folder and yields its path if the body's digest equals sha256
// (letter case ignored). The file is created exclusively with mode 0600 and
// never through a symbolic link, under a name no one can guess; every
// failure after its creation deletes it, and the process's record of
// temporary packages knows it until the installation deletes it. Blocks the
// calling thread for up to time_limit, less when the program begins to end;
// the asynchronous form runs it on the runtime's blocking pool.
[[nodiscard]] Result<std::filesystem::path> download_and_verify_artifact_blocking(
    std::string_view url, std::string_view sha256, std::string_view format,
    std::chrono::milliseconds time_limit = download_time_limit);

}  // namespace quillon::release
