// The shell's display, opened once before anything else touches the toolkit.
#pragma once

#include "standards/result.hpp"

namespace quillon::shell::detail {

// Chooses the toolkit's display backend, opens the display and writes which
// one it is to standard error; fails with the text that names what was tried.
[[nodiscard]] Result<void> open_display();

}  // namespace quillon::shell::detail
