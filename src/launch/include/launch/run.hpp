#pragma once

namespace quillon {

// Starts the program: settles the single instance, loads the application
// library and runs it. Ends the process with the application's status.
[[noreturn]] void run();

}  // namespace quillon
