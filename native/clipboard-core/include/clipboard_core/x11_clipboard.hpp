// The clipboard of an X11 desktop: the CLIPBOARD selection, reached over
// display connections of this library's own, separate from any toolkit's.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "clipboard_core/connection.hpp"

namespace quillon::clipboard {

// Long enough for an owner to encode a 16-megapixel image before it answers,
// short enough that an owner that never answers does not stall a paste.
inline constexpr std::chrono::milliseconds selection_reply_timeout{4000};
// The longest pause between two pieces of an incremental transfer, in either
// direction, before the transfer is abandoned.
inline constexpr std::chrono::milliseconds incremental_step_timeout{3000};
// A round trip to the local X server; only a stuck server takes longer.
inline constexpr std::chrono::milliseconds server_reply_timeout{3000};

// Opens connections to the display named by DISPLAY, or to `display` when
// given. Every connection answers other applications' requests from a
// thread of its own and may be used from any thread.
[[nodiscard]] ClipboardOpener x11_opener(std::optional<std::string> display = std::nullopt);

}  // namespace quillon::clipboard
