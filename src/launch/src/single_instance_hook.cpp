#include "single_instance_hook.hpp"

namespace quillon::launch {

// SINGLE-INSTANCE CALL SITE: the single-instance module (native/
// single-instance) plugs in here. Until it does, every launch is a first
// instance and no later launch is served.
std::function<void(HandOverCallback)> claim_single_instance(const Launch&) { return {}; }

}  // namespace quillon::launch
