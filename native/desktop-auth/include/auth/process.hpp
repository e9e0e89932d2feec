// Starting desktop programs by name through PATH, with an argument vector
// and never through a shell.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "standards/result.hpp"

namespace quillon::auth {

// Starts the program and waits for it to end, at most `limit`; a program
// still running then is killed. The exit status is not reported: only a
// failure to start the program is a failure.
[[nodiscard]] Result<void> run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Starts the program without waiting for it. It is reaped in the background
// when it ends, so it never lingers as a zombie.
[[nodiscard]] Result<void> start_detached(const std::vector<std::string>& argv);

}  // namespace quillon::auth
