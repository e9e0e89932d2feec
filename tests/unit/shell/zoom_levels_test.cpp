// The steps of the page zoom.
#include <gtest/gtest.h>

#include "shell/zoom_levels.hpp"

namespace quillon::shell::zoom {
namespace {

TEST(ZoomLevels, steps_through_the_levels_and_stops_at_both_ends) {
  struct Case {
    double current;
    double larger;
    double smaller;
  };
  for (const Case& c : {
           Case{1.0, 1.1, 0.9},
           Case{0.3, 0.5, 0.3},
           Case{3.0, 3.0, 2.4},
           Case{1.3300000001, 1.5, 1.2},
           Case{1.25, 1.33, 1.2},
           Case{0.1, 0.3, 0.3},
           Case{5.0, 3.0, 3.0},
       }) {
    EXPECT_DOUBLE_EQ(larger(c.current), c.larger) << c.current;
    EXPECT_DOUBLE_EQ(smaller(c.current), c.smaller) << c.current;
  }
  EXPECT_DOUBLE_EQ(within_limits(0.05), 0.3);
  EXPECT_DOUBLE_EQ(within_limits(1.25), 1.25);
  EXPECT_DOUBLE_EQ(within_limits(9.0), 3.0);
}

}  // namespace
}  // namespace quillon::shell::zoom
