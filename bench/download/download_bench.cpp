// Downloads and verifies a 1 GiB package from the test world's loopback
// download host, and compares the time with the two-step reference
// `curl -o F URL && sha256sum F` run against the same host in the same world.
// Prints the median times, their ratio and this process's peak resident set.
//
// Run it inside a world:  bench/download/run  (or tests/world/run-world -- this binary)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_update/download.hpp"
#include "standards/sha256.hpp"
#include "test_support/resident_memory.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t package_bytes = 1ull << 30;
// Odd, so that median finds a single middle value: the second smallest of 3.
constexpr int rounds = 3;
constexpr const char* path = "/native/stable/releases/0.1.50/linux/bench.deb";

// Takes its argument by value, so sorting leaves the caller's list in round order. For an even
// count it would return the upper of the two middle values.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const char* world = std::getenv("QUILLON_WORLD_DIR");
  if (world == nullptr) {
    std::fprintf(stderr, "run this inside the test world: tests/world/run-world -- %s\n", "download_bench");
    return 2;
  }
  const fs::path dir = fs::path(world) / "download-bench";
  fs::create_directories(dir / "tmp");
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);

  // A sparse file of zeros, served from the page cache; its digest is known.
  const fs::path served = dir / "package.bin";
  // Creates the file empty first, since resize_file only works on a path that exists.
  std::ofstream(served).close();
  fs::resize_file(served, package_bytes);
  quillon::digest::Sha256 expected;
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  // The package is 1024 blocks of 1 MiB, so the loop hashes exactly its length. A package_bytes
  // that is not a multiple of the block size would hash too many zeros and give the wrong digest.
  for (std::uint64_t done = 0; done < package_bytes; done += zeros.size()) expected.update(zeros);
  const std::string digest = expected.finish_hex();
  {
    // The route uses the same path constant as the URL below, so the two cannot drift apart.
    const nlohmann::json route = {{"host", "downloads.quillon.example"}, {"path", path}, {"file", served.string()}};
    fs::create_directories(fs::path(world) / "routes");
    std::ofstream(fs::path(world) / "routes" / "download-bench.json") << route.dump();
  }
  const std::string url = std::string("https://downloads.quillon.example") + path;
  const fs::path reference_file = dir / "reference.deb";
  // --fail turns an HTTP error status into a failed command, and && passes on a failure of either
  // step, so the exit status covers both. The digest text is thrown away.
  const std::string reference = "curl -sS --fail -o " + reference_file.string() + " " + url + " && sha256sum " +
                                reference_file.string() + " >/dev/null";

  std::vector<double> ours;
  std::vector<double> theirs;
  long peak_growth_kb = 0;
  for (int round = 0; round < rounds; ++round) {
    // A new object each round measures growth for that download alone, and the largest of the
    // rounds is kept.
    const quillon::test::ResidentPeak peak;
    const auto started = Clock::now();
    const auto result = quillon::release::download_and_verify_artifact_blocking(url, digest, "deb");
    // The clock stops before the result is examined and the file removed, so neither counts
    // towards the time.
    ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    peak_growth_kb = std::max(peak_growth_kb, peak.growth_kib());
    if (!result) {
      std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
      return 1;
    }
    // Removes the finished package outside both timed spans, so copies of 1 GiB do not pile up
    // over the rounds.
    fs::remove(*result);

    const auto reference_started = Clock::now();
    // std::system waits for the shell to end, so the span covers the download and then the
    // hashing, one after the other.
    if (std::system(reference.c_str()) != 0) {
      std::fprintf(stderr, "the reference command failed: %s\n", reference.c_str());
      return 1;
    }
    theirs.push_back(std::chrono::duration<double>(Clock::now() - reference_started).count());
    fs::remove(reference_file);
    std::printf("round %d: download_and_verify %.2f s, curl + sha256sum %.2f s\n", round + 1, ours.back(),
                theirs.back());
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Below 1 means ours is faster: 1.8 s against 2.0 s gives 0.90.
  const double ratio = median(ours) / median(theirs);
  // The package is 1024 MiB, so a median of 2 s prints as 512 MiB/s.
  std::printf("1 GiB, median of %d: download_and_verify %.2f s (%.0f MiB/s); curl -o F URL && sha256sum F %.2f s\n",
              rounds, median(ours), 1024.0 / median(ours), median(theirs));
  std::printf("ratio (ours / reference): %.2f x (target <= 0.90 x)\n", ratio);
  // On Linux ru_maxrss is in KiB and is the high-water mark since the process started, set-up
  // included. RUSAGE_SELF leaves out curl and sha256sum, which run as children.
  std::printf("peak resident set of this process: %ld KiB (target < 32768 KiB); growth during a download: %ld KiB\n",
              usage.ru_maxrss, peak_growth_kb);
  fs::remove_all(dir);
  return 0;
}
