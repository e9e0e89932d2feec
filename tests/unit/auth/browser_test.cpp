/*
 * Checks the order of a browser failure report: the callback writes to the same captured stream as
 * the message, so one comparison shows which came first.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "auth/browser.hpp"

namespace quillon::auth {
namespace {

TEST(BrowserFailure, is_delivered_to_the_page_before_it_is_written_to_standard_error) {
  ::testing::internal::CaptureStderr();
  report_browser_failure("kde-open: No such file or directory", [] { std::fputs("delivered\n", stderr); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "delivered\nCould not open the system browser for sign-in: kde-open: No such file or directory\n");
}

}  // namespace
}  // namespace quillon::auth
