// Scripting the test world's download host from a test: routes are JSON
// files that the world's HTTPS server reads on every request.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standards/sha256.hpp"

namespace quillon::testing_world {

inline std::filesystem::path world_dir() {
  const char* dir = std::getenv("QUILLON_WORLD_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

// Adds a route; later routes take precedence over earlier ones.
inline void add_route(nlohmann::json route) {
  static std::atomic<int> sequence{0};
  const auto routes = world_dir() / "routes";
  std::filesystem::create_directories(routes);
  char name[64];
  std::snprintf(name, sizeof name, "release-%d-%06d", ::getpid(), sequence.fetch_add(1));
  const auto staging = routes / (std::string(name) + ".tmp");
  std::ofstream(staging) << route.dump();
  // Renamed into place so the server never reads a half-written route.
  std::filesystem::rename(staging, routes / (std::string(name) + ".json"));
}

// The requests the server has logged for a path, in arrival order.
inline std::vector<nlohmann::json> requests_for(const std::string& path) {
  std::vector<nlohmann::json> found;
  std::ifstream log(world_dir() / "requests.jsonl");
  for (std::string line; std::getline(log, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("path", "") == path) found.push_back(std::move(entry));
  }
  return found;
}

// The bytes the server streams for a route's "package" key, in 64 KiB
// pieces (worldlib.package_bytes): a block of the SHA-256 digests of
// "<seed>:0", "<seed>:1" and so on, repeated and cut to the size.
inline std::string package_bytes(std::size_t size, const std::string& seed) {
  constexpr std::size_t block_size = 64 * 1024;
  std::string block;
  for (int counter = 0; block.size() < block_size; ++counter) {
    const std::string text = seed + ":" + std::to_string(counter);
    const std::string hex =
        digest::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    for (std::size_t i = 0; i < hex.size(); i += 2)
      block += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  block.resize(block_size);
  std::string bytes;
  while (bytes.size() < size) bytes += block.substr(0, std::min(block_size, size - bytes.size()));
  return bytes;
}

// Links that another user of a shared temporary folder plants at names that
// a package file could take, all pointing at `victim`: names of the package
// files' own shape ("quillon-update-", 16 letters and digits) and one named
// by the clock in milliseconds, as such files once were. Answers the links.
inline std::vector<std::filesystem::path> plant_links_at_package_names(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& victim,
                                                                       const std::string& extension) {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::vector<std::filesystem::path> links;
  const std::string stems[] = {"0000000000000000", "ZZZZZZZZZZZZZZZZ", "aB3dE5gH7jK9mN1p", std::to_string(now.count())};
  for (const std::string& stem : stems) {
    links.push_back(folder / ("quillon-update-" + stem + "." + extension));
    std::filesystem::create_symlink(victim, links.back());
  }
  return links;
}

}  // namespace quillon::testing_world
