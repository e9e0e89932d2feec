// Opening links with the desktop's default handler.
#pragma once

#include <string>

#include "standards/result.hpp"

namespace quillon::shell {

// Opens a URL with the desktop's default handler, through the launcher chain
// of the process module (xdg-open, gio open, gnome-open, kde-open), without
// waiting for it. Fails with the last launcher's failure when none starts.
[[nodiscard]] Result<void> open_url(const std::string& url);

}  // namespace quillon::shell
