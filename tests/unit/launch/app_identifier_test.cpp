#include <gtest/gtest.h>

#include "embedded_config/build_context.hpp"
#include "single_instance_hook.hpp"

namespace quillon::launch {
namespace {

// The launcher claims the single-instance name before the configuration is
// loaded, so it reads the identifier from the build settings itself.
TEST(LauncherIdentifier, equals_the_identifier_of_the_embedded_configuration) {
  const auto context = config::build_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(app_identifier, context->identity.identifier);
}

}  // namespace
}  // namespace quillon::launch
