// The page zoom levels that the keys and the wheel step through.
#pragma once

#include <array>

namespace quillon::shell::zoom {

// From a third of the size to three times it, in steps a reader can tell
// apart; 1 is the page's own size.
inline constexpr std::array<double, 14> levels = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                                  1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};
inline constexpr double normal = 1.0;

// The next level above `current`, or the largest.
[[nodiscard]] double larger(double current);
// The next level below `current`, or the smallest.
[[nodiscard]] double smaller(double current);
// `level` brought within the smallest and the largest level.
[[nodiscard]] double within_limits(double level);

}  // namespace quillon::shell::zoom
