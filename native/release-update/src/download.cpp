#include "release_update/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "http_client.hpp"
#include "standards/sha256.hpp"
#include "standards/url.hpp"

namespace quillon::release {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Writes all of bytes, repeating a write that a signal interrupted. A write
// that accepts nothing is a failure, or this loop could spin for ever.
std::optional<std::string> write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    if (written == 0) return std::string("the file accepted no bytes");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

std::uint64_t epoch_milliseconds() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// One transfer: the file it fills and the digest it feeds, with the first
// local failure that stopped it.
class PackageTransfer : public http::ResponseSink {
 public:
  explicit PackageTransfer(std::string extension) : extension_(std::move(extension)) {}
  ~PackageTransfer() override { discard(); }

  // The head has arrived and is not an error: create the file now, so that a
  // refused request leaves nothing behind.
  bool on_head(long status, std::string_view status_text) override {
    if (status >= 400 && status <= 599) {
      failure_ = "Download server returned error: " + std::string(status_text);
      return false;
    }
    path_ = temporary_folder() / ("quillon-update-" + std::to_string(epoch_milliseconds()) + "." + extension_);
    // Exclusive creation that never follows a symbolic link: the folder is
    // shared and the name predictable, so an existing entry may be planted
    // by someone else, and the file is later read by a root-run installer.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      failure_ = "Failed to create temporary update file: " + os_error_text(errno);
      path_.clear();
      return false;
    }
    return true;
  }

  bool on_body(std::span<const char> piece) override {
    if (auto error = write_all(fd_, piece.data(), piece.size())) {
      failure_ = "Failed to write update chunk: " + *error;
      return false;
    }
    digest_.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    return true;
  }

  // Closes the file; yields the failure text when the last bytes could not
  // be stored.
  std::optional<std::string> close_file() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return os_error_text(errno);
    return std::nullopt;
  }

  // Deletes the file unless it has been handed on.
  void discard() {
    (void)close_file();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  std::filesystem::path release() { return std::exchange(path_, {}); }
  std::string digest_hex() { return digest_.finish_hex(); }
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::string extension_;
  std::filesystem::path path_;
  int fd_ = -1;
  digest::Sha256 digest_;
  std::optional<std::string> failure_;
};

}  // namespace

std::string package_extension(std::string_view url, std::string_view format) {
  if (!format.empty()) return std::string(format);
  for (std::string_view suffix : {".dmg", ".exe", ".deb", ".rpm", ".AppImage"}) {
    if (url.ends_with(suffix)) return std::string(suffix.substr(1));
  }
  return "bin";
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

Result<std::filesystem::path> download_and_verify_artifact_blocking(std::string_view url, std::string_view sha256,
                                                                    std::string_view format,
                                                                    std::chrono::milliseconds time_limit) {
  // Contact exactly the URL our parser serialised, which is the one whose
  // host and path were checked; never the raw text.
  auto parsed = url::parse(url);
  if (!parsed) return fail("Download request failed: " + parsed.error());

  auto client = http::Client::create(time_limit);
  if (!client) return fail("Could not initialize download client: " + client.error());

  PackageTransfer transfer(package_extension(url, format));
  const http::Outcome outcome = client->get(parsed->href(), transfer);
  if (transfer.failure()) {
    transfer.discard();
    return fail(*transfer.failure());
  }
  if (!outcome.ok()) {
    transfer.discard();
    if (!outcome.head_received) return fail("Download request failed: " + outcome.error);
    return fail("Error during download: " + outcome.error);
  }
  if (auto error = transfer.close_file()) {
    transfer.discard();
    return fail("Failed to write update chunk: " + *error);
  }
  const std::string computed = transfer.digest_hex();
  if (!equal_ignoring_ascii_case(computed, sha256)) {
    transfer.discard();
    return fail("Integrity error: checksum mismatch (expected " + std::string(sha256) + ", got " + computed + ")");
  }
  return transfer.release();
}

}  // namespace quillon::release
