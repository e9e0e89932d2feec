// The update flow's seam for its tests: whether a check is under way, which
// the program itself never needs to ask (a request while one is under way
// is simply dropped by trigger()).
#pragma once

#include "release_update/update_flow.hpp"

namespace quillon::release::internals {

// True from an accepted trigger until the flow has ended.
[[nodiscard]] bool checking(const UpdateFlow& flow);

}  // namespace quillon::release::internals
