/*
 * Checks which command lines count as opening the application with a URL. Each table row gives an
 * argv and the serialised URL expected from it, or nothing when the arguments must be ignored.
 */
#include <gtest/gtest.h>

#include "auth/schemes.hpp"

namespace quillon::auth {
namespace {

struct LaunchCase {
  std::vector<std::string> argv;
  std::optional<std::string> recognised;  // the URL's serialisation
};

class LaunchArguments : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchArguments, recognise_one_url_of_a_configured_scheme) {
  const auto& c = GetParam();
  const std::vector<std::string> schemes{"quillon", "quillon-dev"};
  const auto url = recognise_launch_arguments(c.argv, schemes);
  // Stops the test on a mismatch, so that c.recognised surely holds a value when it is read below.
  ASSERT_EQ(url.has_value(), c.recognised.has_value());
  if (url) {
    EXPECT_EQ(url->href(), *c.recognised);
  }
}

const std::string callback = "quillon://auth/callback?code=abc";

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchArguments,
    ::testing::Values(LaunchCase{{"quillon-native-app", callback}, callback},
                      LaunchCase{{"quillon-native-app", "QUILLON://auth/callback?code=abc"}, callback},
                      LaunchCase{{"quillon-native-app", "quillon-dev://x"}, "quillon-dev://x"},
                      LaunchCase{{"quillon-native-app", "quillon://login"}, "quillon://login"},
                      LaunchCase{{}, std::nullopt}, LaunchCase{{"quillon-native-app"}, std::nullopt},
                      LaunchCase{{"quillon-native-app", callback, "--verbose"}, std::nullopt},
                      LaunchCase{{"quillon-native-app", "--verbose", callback}, std::nullopt},
                      LaunchCase{{"quillon-native-app", "https://tech.quillon.example/"}, std::nullopt},
                      LaunchCase{{"quillon-native-app", "quillon://auth/callback?code=\xff"}, std::nullopt},
                      LaunchCase{{"quillon-native-app", "auth/callback?code=abc"}, std::nullopt},
                      LaunchCase{{"quillon-native-app", ""}, std::nullopt}));

}  // namespace
}  // namespace quillon::auth
