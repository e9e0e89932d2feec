/*
 * Checks the status and the exact error output of fatal for each way a start can fail. As fatal
 * ends the process, every case runs as a GoogleTest death test in a child process, and its
 * standard error is matched against a regular expression.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/fatal.hpp"
#include "quillon/build_settings.hpp"

namespace quillon::program {
namespace {

// The whole line that each failure of a start writes before the process
// ends with status 101.
TEST(Fatal, ends_with_status_101_after_one_line_that_says_what_failed_and_why) {
  // The line is a pattern, not plain text, hence the escaped dot in the library name.
  struct Case {
    StartFailure failure;
    std::string line;
  };
  const std::string program(build::package_name);
  const Case cases[] = {
      {StartFailure::run,
       program + ": error while running Quillon native app shell: cannot find libquillon-app\\.so\n"},
      {StartFailure::context,
       program + ": the generated application context failed during creation: cannot find libquillon-app\\.so\n"},
      {StartFailure::setup, program + ": Failed to setup app: error encountered during setup hook: cannot find "
                                      "libquillon-app\\.so\n"},
  };
  for (const Case& c : cases) {
    // The anchors and the line feed in the pattern make it cover the whole output, so extra text
    // before or after the line fails the case.
    EXPECT_EXIT(fatal(c.failure, "cannot find libquillon-app.so"), testing::ExitedWithCode(101), "^" + c.line + "$")
        << c.line;
  }
}

}  // namespace
}  // namespace quillon::program
