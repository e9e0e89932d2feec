/*
 * Does the file work behind key generation, signing and signature checks, while the cryptography
 * itself is left to the release functions. Key files are created exclusively, so an existing one
 * is never overwritten; signatures are instead replaced by a rename. Both kinds of output go
 * through write_all, and all inputs come in through read_small_file with a size limit. Buffers
 * that hold the private key's PEM text are wiped as soon as they have been used, before the
 * outcome is looked at.
 */
#include "signing_files.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "release_update/manifest_signing.hpp"

namespace quillon::release_tool {
namespace fs = std::filesystem;
namespace {

// A PEM private key is a few hundred bytes; public key and signature files
// are one line. What is larger is certainly not such a file.
constexpr std::size_t key_file_limit = 64 * 1024;
constexpr std::size_t one_line_file_limit = 1024;

std::string system_error(const fs::path& path, int error) { return path.string() + ": " + std::strerror(error); }

std::string already_exists(const fs::path& path) {
  return path.string() + " already exists; keygen never replaces a file";
}

// Owns one file descriptor and closes it on every way out of a function. It cannot be copied,
// since two owners would close the same number twice. A negative value means that there is nothing
// to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, so that a failure to write back shows.
  [[nodiscard]] bool close() {
    // The member is cleared before the call, so the destructor cannot close the number again, even
    // when this close reports an error; by then the number may belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A single write may take only part of the text, so the loop drops what was taken and goes on with
// the rest. The path serves only for error messages.
Result<void> write_all(int fd, std::string_view text, const fs::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that returns 0 does not set errno, so EIO stands in for it.
    if (written <= 0) return fail(system_error(path, written < 0 ? errno : EIO));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Creates a file that must not exist yet, with its final mode from the start.
Result<void> create_new_file(const fs::path& path, std::string_view text, mode_t mode) {
  // O_EXCL makes the test for an existing file and the creation one step, so a file that appears
  // after an earlier check is still not overwritten.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    if (errno == EEXIST) return fail(already_exists(path));
    return fail(system_error(path, errno));
  }
  const auto written = write_all(fd.get(), text, path);
  if (!written || !fd.close()) {
    // errno is saved before unlink can change it. It matters only when closing failed; a failed
    // write already carries its own message.
    const int error = errno;
    ::unlink(path.c_str());
    return written ? fail(system_error(path, error)) : written;
  }
  return {};
}

// Reads a whole small file.
Result<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error(path, errno));
  // The one extra byte tells a file of exactly the limit from a larger one: with a limit of 1024,
  // reading 1025 bytes means too large, and the rest need not be read.
  std::string text(limit + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error(path, errno));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > limit) return fail(path.string() + " is too large for what it should hold");
  text.resize(size);
  return text;
}

bool is_plain_name(std::string_view name) {
  // Without a slash the name cannot lead out of the target folder, and refusing a leading dot also
  // rules out "." and "..".
  return !name.empty() && !name.starts_with('.') && !name.starts_with('-') &&
         name.find_first_of("/\n") == std::string_view::npos;
}

}  // namespace

Result<KeyFiles> write_key_pair(const fs::path& dir, std::string_view name) {
  if (!is_plain_name(name)) return fail("the key name must be a plain file name");
  // Only the last folder of the path is created; its parents must exist. A folder that is already
  // there keeps its mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error(dir, errno));
  // mkdir also reports EEXIST when the path is an ordinary file, so the kind is checked here.
  if (!fs::is_directory(dir)) return fail(dir.string() + " is not a folder");
  KeyFiles files{.private_key = dir / (std::string(name) + ".key"),
                 .public_key = dir / (std::string(name) + ".pub"),
                 .public_key_base64 = {}};
  for (const auto& path : {files.private_key, files.public_key}) {
    // symlink_status looks at the link itself, so a link that points nowhere also counts as
    // existing. Both names are checked before anything is written.
    if (fs::exists(fs::symlink_status(path))) return fail(already_exists(path));
  }
  auto pair = QUILLON_TRY(release::generate_signing_key());
  files.public_key_base64 = release::public_key_base64(pair.public_key);
  const auto wrote_key = create_new_file(files.private_key, pair.private_pem, 0600);
  // Wiped before the result is tested, so that the failure path is covered too. Unlike a plain
  // memset, this call is not optimised away.
  OPENSSL_cleanse(pair.private_pem.data(), pair.private_pem.size());
  if (!wrote_key) return fail(wrote_key.error());
  if (const auto wrote_pub = create_new_file(files.public_key, files.public_key_base64 + "\n", 0644); !wrote_pub) {
    // Never leave half a pair: the private key was made here a moment ago.
    ::unlink(files.private_key.c_str());
    return fail(wrote_pub.error());
  }
  return files;
}

// The suffix is added to the whole name and replaces no extension: download-manifest.json gives
// download-manifest.json.sig.
fs::path signature_path(const fs::path& manifest) { return fs::path(manifest.string() + ".sig"); }

Result<SignatureFile> write_signature(const fs::path& key_file, const fs::path& manifest, std::string_view bytes) {
  std::string pem = QUILLON_TRY(read_small_file(key_file, key_file_limit));
  auto signature = release::sign_manifest(bytes, pem);
  OPENSSL_cleanse(pem.data(), pem.size());
  if (!signature) return fail("cannot sign with " + key_file.string() + ": " + signature.error());

  // Written beside the manifest under a temporary name and renamed over the
  // old signature, so no reader ever sees half a file.
  const fs::path path = signature_path(manifest);
  // mkstemp overwrites the six X characters in place, so afterwards this string holds the real
  // name that the later steps need.
  std::string temporary = path.string() + ".XXXXXX";
  Fd fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) return fail(system_error(path, errno));
  auto written = write_all(fd.get(), signature->file_text, temporary);
  // mkstemp creates the file readable by its owner only, so the mode is widened here. Closing
  // comes before the rename so that a late write error leaves the old signature in place.
  if (written && (::fchmod(fd.get(), 0644) != 0 || !fd.close())) written = fail(system_error(path, errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(system_error(path, errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(written.error());
  }
  return SignatureFile{.path = path, .public_key_base64 = release::public_key_base64(signature->public_key)};
}

// Keys keep the order of the files, which lets check_command use the index from
// check_signature_file to name the matching file. One bad file fails the whole call.
Result<std::vector<release::PublicKey>> read_public_keys(const std::vector<std::string>& files) {
  std::vector<release::PublicKey> keys;
  for (const auto& file : files) {
    const std::string text = QUILLON_TRY(read_small_file(file, one_line_file_limit));
    const auto key = release::parse_public_key(release::without_line_end(text));
    if (!key) return fail(file + ": " + key.error());
    keys.push_back(*key);
  }
  return keys;
}

Result<std::size_t> check_signature_file(const fs::path& manifest, std::string_view bytes,
                                         const std::vector<release::PublicKey>& keys) {
  const fs::path path = signature_path(manifest);
  if (!fs::exists(path)) {
    return fail(path.string() +
                " is missing: sign the manifest (release-manifest sign) and publish the .sig beside it");
  }
  const std::string text = QUILLON_TRY(read_small_file(path, one_line_file_limit));
  if (const auto verified = release::verify_manifest_signature(bytes, text, keys); !verified) {
    return fail(path.string() + ": " + verified.error());
  }
  // The check above accepts the whole list but does not tell which key matched, so each is tried
  // alone. The loop has no bound and relies on that check having passed. If only the second of two
  // keys matches, index 0 fails and 1 is returned.
  std::size_t index = 0;
  while (!release::verify_manifest_signature(bytes, text, std::span(keys).subspan(index, 1))) ++index;
  return index;
}

}  // namespace quillon::release_tool
