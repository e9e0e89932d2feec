/*
 * Reports one failure twice: to the page through the callback, which must not be empty, then to
 * stderr.
 */
#include "auth/browser.hpp"

#include <cstdio>

namespace quillon::auth {

void report_browser_failure(const std::string& failure, const std::function<void()>& deliver_error) {
  deliver_error();
  std::fprintf(stderr, "Could not open the system browser for sign-in: %s\n", failure.c_str());
  std::fflush(stderr);
}

}  // namespace quillon::auth
