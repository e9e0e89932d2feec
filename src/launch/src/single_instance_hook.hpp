// The launcher's call into the single-instance hand-over.
#pragma once

#include <functional>

#include "launch/launch.hpp"

namespace quillon::launch {

// Claims the program's single-instance name on the session bus. When another
// instance already owns it, hands `launch` over to that instance and ends
// the process with status 0. Otherwise answers how to serve later launches
// (or nothing, when no session bus is reachable).
[[nodiscard]] std::function<void(HandOverCallback)> claim_single_instance(const Launch& launch);

// Gives the single-instance name back to the bus, when this process owns it.
// Called when the application has ended, before the process exits.
void release_single_instance();

// Takes the name back after release_single_instance; see Launch.
bool reclaim_single_instance();

}  // namespace quillon::launch
