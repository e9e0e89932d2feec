// SHA-256 of a 256 MiB file: our incremental hasher reading the file in
// chunks, against the system's `sha256sum` started on the same file in the
// same run. Both must agree on the digest.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "standards/sha256.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets our environment.
extern char** environ;

namespace {

// Has to stay a multiple of chunk_size, because InputFile writes whole chunks only: 256 of them
// here.
constexpr std::size_t file_size = 256u * 1024 * 1024;
constexpr std::size_t chunk_size = 1024 * 1024;

// The input file, written once and removed when the program ends.
struct InputFile {
  std::string path;
  InputFile() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-bench-sha256-XXXXXX";
    // mkstemp creates the file and overwrites the X characters inside path, which from then on
    // holds the real name.
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    // The fixed seed gives the same file contents on every run.
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> block(chunk_size / sizeof(std::uint64_t));
    for (std::size_t written = 0; written < file_size; written += chunk_size) {
      for (auto& w : block) w = rng();
      // A short write aborts as well, so the file can never be smaller than file_size.
      if (write(fd, block.data(), chunk_size) != static_cast<ssize_t>(chunk_size)) std::abort();
    }
    close(fd);
  }
  ~InputFile() { unlink(path.c_str()); }
};

// The first call writes the file and later calls return the same path. The benchmarks call it
// ahead of their loops, which keeps the writing out of the timing.
const std::string& input_path() {
  static const InputFile file;
  return file.path;
}

// Returns an empty string when the file cannot be opened or a read fails.
std::string hash_with_ours(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<std::uint8_t> buffer(chunk_size);
  quillon::digest::Sha256 hasher;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    // Only the n bytes just read are hashed, since a short read leaves older data in the rest of
    // the buffer.
    hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
  close(fd);
  return n < 0 ? std::string{} : hasher.finish_hex();
}

// Starts `sha256sum path` and returns the digest it prints.
std::string hash_with_sha256sum(const std::string& path) {
  int pipe_fds[2];
  // Close-on-exec shuts both pipe ends in the child, while the copy that dup2 puts on standard
  // output stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::string arg0 = "sha256sum";
  std::string arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number directly, with 0 for success, and looks the program up in
  // PATH.
  const int rc = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or the loop below would never see end of
  // file.
  close(pipe_fds[1]);
  std::string output;
  if (rc == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed or was killed gives an empty result, even if it had already printed
    // something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output.clear();
  }
  close(pipe_fds[0]);
  // Keeps the text before the first space, which is the digest. Empty output has no space and
  // stays empty.
  return output.substr(0, output.find(' '));
}

// Computed by our hasher, so sha256sum_file is where two separate implementations are compared.
const std::string& expected_digest() {
  static const std::string digest = hash_with_ours(input_path());
  return digest;
}

void quillon_sha256_file(benchmark::State& state) {
  const std::string& path = input_path();
  for (auto _ : state) {
    if (hash_with_ours(path) != expected_digest()) state.SkipWithError("digest differs");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void sha256sum_file(benchmark::State& state) {
  const std::string& path = input_path();
  for (auto _ : state) {
    // An empty string from a failed child never equals a 64-digit digest, so failures are reported
    // here too.
    if (hash_with_sha256sum(path) != expected_digest()) state.SkipWithError("sha256sum failed or disagrees");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

// The child's work is only visible in real time.
BENCHMARK(quillon_sha256_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
// Iterations and UseRealTime become part of the reported name, as in
// sha256sum_file/iterations:4/real_time.
BENCHMARK(sha256sum_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

// These names must match the registrations exactly. If the iteration count changes in one place
// only, print_ratio finds no measurement and the program exits with 1.
QUILLON_BENCH_MAIN_WITH_RATIO("quillon_sha256_file/iterations:4/real_time", "sha256sum_file/iterations:4/real_time",
                              "quillon/sha256sum", true)
