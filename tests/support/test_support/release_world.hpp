// Scripting the test world's download host from a test: routes are JSON
// files that the world's HTTPS server reads on every request.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace quillon::testing_world
