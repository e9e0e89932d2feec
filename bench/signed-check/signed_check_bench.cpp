// What checking the manifest's signature adds to an update check: the
// median of 20 signed checks (manifest, then its .sig over the same
// connection, then the Ed25519 verification) against the median of 20
// unsigned checks (the manifest alone), each a whole check with a fresh
// HTTPS connection to the test world's loopback download host, as the
// program makes one per check. The two kinds alternate, so drift in the
// machine's load touches both alike. Also prints the verification alone.
//
// Run it inside a world:  bench/signed-check/run  (or tests/world/run-world -- this binary)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_update/check.hpp"
#include "release_update/manifest_signing.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillon::release::CheckOptions;
using quillon::release::PublicKey;

namespace {

constexpr int rounds = 20;
constexpr int warm_up_rounds = 2;
constexpr int verifications = 2000;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void add_route(const fs::path& world, const std::string& name, const nlohmann::json& route) {
  fs::create_directories(world / "routes");
  std::ofstream(world / "routes" / (name + ".json")) << route.dump();
}

// Runs one check and returns its wall time in milliseconds; stops the
// program when the check does not offer the release.
double timed_check(const CheckOptions& options) {
  const auto started = Clock::now();
  const auto result = quillon::release::check_blocking("0.1.49", "linux", "x86_64", options);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!result || !std::holds_alternative<quillon::release::AvailableUpdate>(*result)) {
    std::fprintf(stderr, "the check did not offer the release: %s\n", result ? "up to date" : result.error().c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main() {
  const char* world_env = std::getenv("QUILLON_WORLD_DIR");
  if (world_env == nullptr) {
    std::fprintf(stderr, "run this inside the test world: tests/world/run-world -- %s\n", "signed_check_bench");
    return 2;
  }
  const fs::path world(world_env);
  ::unsetenv("APPIMAGE");

  const auto key = quillon::release::generate_signing_key();
  if (!key) {
    std::fprintf(stderr, "no key: %s\n", key.error().c_str());
    return 1;
  }
  const std::string base = "https://downloads.quillon.example/native/stable/releases/0.1.50/linux/";
  const auto artifact = [&](const std::string& name, const char* format) {
    return nlohmann::json{{"versionedUrl", base + name},
                          {"architecture", "x86_64"},
                          {"sha256", std::string(64, 'a')},
                          {"format", format}};
  };
  // A manifest of the size the release tool writes for three packages.
  const std::string manifest =
      nlohmann::json{{"appId", "quillon-native-app"},
                     {"channel", "stable"},
                     {"version", "0.1.50"},
                     {"platforms",
                      {{"linux",
                        {{"primaryArtifact", artifact("quillon-native-app-0.1.50-x86_64.AppImage", "AppImage")},
                         {"artifacts",
                          {artifact("quillon-native-app_0.1.50_amd64.deb", "deb"),
                           artifact("quillon-native-app-0.1.50-1.x86_64.rpm", "rpm")}}}}}}}
          .dump(2);
  const auto signature = quillon::release::sign_manifest(manifest, key->private_pem);
  if (!signature) {
    std::fprintf(stderr, "no signature: %s\n", signature.error().c_str());
    return 1;
  }
  add_route(world, "bench-manifest",
            {{"host", "downloads.quillon.example"},
             {"path", "/native/stable/latest/download-manifest.json"},
             {"body", manifest}});
  add_route(world, "bench-signature",
            {{"host", "downloads.quillon.example"},
             {"path", "/native/stable/latest/download-manifest.json.sig"},
             {"body", signature->file_text}});

  // No package tools: the primary artifact is taken as published.
  CheckOptions unsigned_check;
  unsigned_check.bin_dir = world / "signed-check-bench-bin";
  unsigned_check.public_keys = std::vector<PublicKey>{};
  CheckOptions signed_check = unsigned_check;
  signed_check.public_keys = std::vector<PublicKey>{key->public_key};

  for (int i = 0; i < warm_up_rounds; ++i) {
    timed_check(unsigned_check);
    timed_check(signed_check);
  }
  std::vector<double> plain;
  std::vector<double> with_signature;
  for (int i = 0; i < rounds; ++i) {
    plain.push_back(timed_check(unsigned_check));
    with_signature.push_back(timed_check(signed_check));
  }

  const std::vector<PublicKey> keys{key->public_key};
  const auto started = Clock::now();
  for (int i = 0; i < verifications; ++i) {
    if (!quillon::release::verify_manifest_signature(manifest, signature->file_text, keys)) return 1;
  }
  const double verify_us = std::chrono::duration<double, std::micro>(Clock::now() - started).count() / verifications;

  const double a = median(plain);
  const double b = median(with_signature);
  std::printf("update check, median of %d each (manifest of %zu bytes, loopback HTTPS):\n", rounds, manifest.size());
  std::printf("  unsigned: %.2f ms\n", a);
  std::printf("  signed:   %.2f ms\n", b);
  std::printf("  extra:    %+.2f ms; ratio signed / unsigned: %.2f x\n", b - a, b / a);
  std::printf("  of which the Ed25519 verification alone: %.1f us (mean of %d)\n", verify_us, verifications);
  return 0;
}
