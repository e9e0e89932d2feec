// libEGL's list of GL drivers, settled while the launcher is still the
// process's only thread.
#pragma once

namespace quillon::launch {

// Has libEGL read an empty list of GL drivers, which it keeps for the life
// of the process, and leaves the environment as the session set it. Call
// before any thread starts: the environment is changed for a moment.
void keep_no_gl_driver();

}  // namespace quillon::launch
