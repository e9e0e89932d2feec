#include "release_update/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "http_client.hpp"
#include "release_update/leftovers.hpp"
#include "standards/ascii.hpp"
#include "standards/sha256.hpp"
#include "standards/url.hpp"

namespace quillon::release {
namespace {

// A download refused or stopped because the program is ending; no one sees
// it, as the update flow's dialogs end with the program.
constexpr std::string_view closing_download_message = "Download request failed: the program is closing";

std::string os_error_text(int error) { return std::system_category().message(error); }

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

// Letters and digits for the unpredictable part of a temporary name.
constexpr std::string_view name_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Sixteen of them carry about 95 bits from the kernel's random source: no
// other user of the shared folder can guess the next name and plant a link
// or a file there to make the download fail.
constexpr std::size_t random_name_length = 16;
// A name that exists already is drawn again; so many collisions in a row
// mean the folder is unusable rather than unlucky.
constexpr int name_attempts = 100;

std::optional<std::string> random_name_part() {
  std::string part;
  while (part.size() < random_name_length) {
    std::array<unsigned char, 32> bytes{};
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    for (ssize_t i = 0; i < got && part.size() < random_name_length; ++i) {
      // Only bytes below a multiple of the alphabet's size, so that every
      // character is equally likely.
      if (bytes[i] < 248) part += name_characters[bytes[i] % name_characters.size()];
    }
  }
  return part;
}

// Hands the progress on, at most once per progress_report_interval except
// for the first and the last report.
class ProgressReports {
 public:
  explicit ProgressReports(const std::function<void(const DownloadProgress&)>& report) : report_(report) {}

  void started(std::optional<std::uint64_t> total) {
    progress_.total = total;
    send();
  }
  void arrived(std::size_t bytes) {
    progress_.received += bytes;
    if (std::chrono::steady_clock::now() - last_sent_ >= progress_report_interval) send();
  }
  void finished() { send(); }

 private:
  void send() {
    if (!report_) return;
    last_sent_ = std::chrono::steady_clock::now();
    report_(progress_);
  }
  const std::function<void(const DownloadProgress&)>& report_;
  DownloadProgress progress_;
  std::chrono::steady_clock::time_point last_sent_;
};

// One transfer: the file it fills and the digest it feeds, with the first
// local failure that stopped it.
class PackageTransfer : public http::ResponseSink {
 public:
  PackageTransfer(std::string extension, ProgressReports& progress)
      : extension_(std::move(extension)), progress_(progress) {}
  ~PackageTransfer() override { discard(); }

  // The head has arrived and is not an error: create the file now, so that a
  // refused request leaves nothing behind.
  bool on_head(const http::Head& head) override {
    if (head.status >= 400 && head.status <= 599) {
      failure_ = "Download server returned error: " + std::string(head.status_text);
      return false;
    }
    const std::filesystem::path folder = temporary_folder();
    int error = EEXIST;
    for (int attempt = 0; attempt < name_attempts && error == EEXIST; ++attempt) {
      const auto part = random_name_part();
      if (!part) {
        error = errno;
        break;
      }
      const std::filesystem::path path = folder / ("quillon-update-" + *part + "." + extension_);
      // Exclusive creation that never follows a symbolic link: the folder
      // is shared, and the file is later read by a root-run installer.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        path_ = path;
        TemporaryPackages::of_process().created(path_);
        progress_.started(head.content_length);
        return true;
      }
      error = errno;
    }
    failure_ = "Failed to create temporary update file: " + os_error_text(error);
    return false;
  }

  bool on_body(std::span<const char> piece) override {
    if (auto error = write_all(fd_, piece.data(), piece.size())) {
      failure_ = "Failed to write update chunk: " + *error;
      return false;
    }
    digest_.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    progress_.arrived(piece.size());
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
    if (!path_.empty()) TemporaryPackages::of_process().remove(path_);
    path_.clear();
  }

  std::filesystem::path release() { return std::exchange(path_, {}); }
  std::string digest_hex() { return digest_.finish_hex(); }
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::string extension_;
  ProgressReports& progress_;
  std::filesystem::path path_;
  int fd_ = -1;
  digest::Sha256 digest_;
  std::optional<std::string> failure_;
};

}  // namespace

namespace {

bool usable_as_extension(std::string_view format) {
  if (format.empty() || format.size() > max_format_extension_length) return false;
  for (const char c : format) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace

std::string package_extension(std::string_view url, std::string_view format) {
  if (usable_as_extension(format)) return std::string(format);
  for (std::string_view suffix : {".dmg", ".exe", ".deb", ".rpm", ".AppImage"}) {
    if (url.ends_with(suffix)) return std::string(suffix.substr(1));
  }
  return "bin";
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == '\0') return "/tmp";
  // pkexec runs the package tool in another working directory, so the path
  // handed to it must not depend on ours.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(tmpdir, error);
  return error ? std::filesystem::path("/tmp") : folder;
}

Result<std::filesystem::path> download_and_verify_artifact_blocking(std::string_view url, std::string_view sha256,
                                                                    std::string_view format,
                                                                    const DownloadOptions& options) {
  // Contact exactly the URL our parser serialised, which is the one whose
  // host and path were checked; never the raw text.
  auto parsed = url::parse(url);
  if (!parsed) return fail("Download request failed: " + parsed.error());

  // Counted as work in progress, so a program that ends meanwhile stops
  // the transfer and waits for the file to be deleted.
  auto& packages = TemporaryPackages::of_process();
  auto work = packages.begin();
  if (!work) return fail(std::string(closing_download_message));

  auto client = http::Client::create(options.time_limit);
  if (!client) return fail("Could not initialize download client: " + client.error());

  // Stopped by the caller or by the program's end, whichever comes first.
  std::stop_source stop;
  const std::stop_callback stopped_by_caller(options.stop, [&stop] { stop.request_stop(); });
  const std::stop_callback stopped_by_ending(packages.ending_token(), [&stop] { stop.request_stop(); });

  ProgressReports progress(options.on_progress);
  PackageTransfer transfer(package_extension(url, format), progress);
  const http::Outcome outcome = client->get(parsed->href(), transfer, stop.get_token());
  if (stop.stop_requested()) {
    // Also when the last bytes came in meanwhile: a stopped download hands
    // nothing on.
    transfer.discard();
    if (options.stop.stop_requested()) return fail(std::string(cancelled_download_message));
    return fail(std::string(closing_download_message));
  }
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
  progress.finished();
  const std::string computed = transfer.digest_hex();
  if (!ascii::equals_ignoring_case(computed, sha256)) {
    transfer.discard();
    return fail("Integrity error: checksum mismatch (expected " + std::string(sha256) + ", got " + computed + ")");
  }
  return transfer.release();
}

}  // namespace quillon::release
