#include "shell/zoom_levels.hpp"

#include <algorithm>

namespace quillon::shell::zoom {
namespace {

// Levels closer than this are one level: a zoom read back from the engine
// or the state file may differ from ours in the last bits.
constexpr double same_level = 0.001;

}  // namespace

double larger(double current) {
  for (const double level : levels) {
    if (level > current + same_level) return level;
  }
  return levels.back();
}

double smaller(double current) {
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (*level < current - same_level) return *level;
  }
  return levels.front();
}

double within_limits(double level) { return std::clamp(level, levels.front(), levels.back()); }

}  // namespace quillon::shell::zoom
