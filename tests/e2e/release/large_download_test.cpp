// A package far larger than the memory the download may use.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "release_update/download.hpp"
#include "standards/sha256.hpp"
#include "test_support/release_versions.hpp"
#include "test_support/release_world.hpp"
#include "test_support/resident_memory.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;
using test::newer_version;

constexpr std::uint64_t package_bytes = 1ull << 30;

TEST(LargeDownload, verifies_a_1_gib_package_while_its_memory_stays_flat) {
  ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
  const fs::path dir = testing_world::world_dir() / "release-large";
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);

  // A sparse file of zeros: the server streams it without it taking disk
  // space, and its digest is known without downloading it.
  const fs::path served = dir / "package.bin";
  std::ofstream(served).close();
  fs::resize_file(served, package_bytes);
  digest::Sha256 expected;
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  for (std::uint64_t done = 0; done < package_bytes; done += zeros.size()) expected.update(zeros);
  const std::string digest = expected.finish_hex();

  const std::string path = "/native/stable/releases/" + newer_version + "/linux/large.deb";
  testing_world::add_route({{"host", "downloads.quillon.example"}, {"path", path}, {"file", served.string()}});

  const test::ResidentPeak peak;
  const auto result = download_and_verify_artifact_blocking("https://downloads.quillon.example" + path, digest, "deb");
  const long growth = peak.growth_kib();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(fs::file_size(*result), package_bytes);
  fs::remove(*result);
  fs::remove_all(dir);
  // The package is never held in memory: the growth stays a tiny fraction
  // of its size (TLS, the HTTP client and one receive buffer). Under
  // AddressSanitizer freed memory waits in its quarantine (256 MiB) before
  // it is used again, so the resident set says nothing about what the
  // download holds; that build checks the download's memory accesses, the
  // others its size.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(growth, 16 * 1024) << "peak " << peak.peak_kib() << " KiB, before " << peak.before_kib() << " KiB";
#else
  (void)growth;
#endif
}

}  // namespace
}  // namespace quillon::release
