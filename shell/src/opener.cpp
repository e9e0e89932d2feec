/*
 * Forwards a URL to the process layer and returns its result unchanged.
 */
#include "shell/opener.hpp"

#include "process/browser.hpp"

namespace quillon::shell {

Result<void> open_url(const std::string& url) { return process::open_in_browser(url); }

}  // namespace quillon::shell
