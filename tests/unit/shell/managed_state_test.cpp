/*
 * Managing a second Counter in one AppBuilder ends the program with exit code 101 and a message
 * naming the type; a death test checks both.
 */
#include <gtest/gtest.h>

#include "shell/builder.hpp"

namespace quillon::shell {
namespace {

struct Counter {
  int value = 0;
};

TEST(ManagedStateDeathTest, stops_the_program_when_a_type_is_managed_twice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AppBuilder builder;
        builder.manage<Counter>();
        builder.manage<Counter>(Counter{2});
      },
      testing::ExitedWithCode(101), "state for type 'quillon::shell::\\(anonymous namespace\\)::Counter' is already being managed");
}

}  // namespace
}  // namespace quillon::shell
