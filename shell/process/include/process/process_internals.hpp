// The process module's seam for its tests: a child's stream sent to a
// descriptor of this process, which the program itself never needs.
#pragma once

#include "process/process.hpp"

namespace quillon::process::internals {

// A descriptor of this process, duplicated into the child; it must stay
// open until the start has returned.
[[nodiscard]] inline Stream descriptor(int fd) { return Stream(Stream::Kind::descriptor, fd); }

}  // namespace quillon::process::internals
