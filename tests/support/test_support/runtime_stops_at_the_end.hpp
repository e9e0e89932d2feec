#pragma once

#include <gtest/gtest.h>

#include "runtime/runtime_internals.hpp"

namespace quillon::test {

// The runtime's threads end before the test program does. The libraries
// they used keep state per thread (OpenSSL's, through libcurl) and free it
// when the thread ends; left running, those threads would hand the leak
// check at exit memory that nothing lost. Including this header registers
// the stop once per test program.
class RuntimeStopsAtTheEnd : public ::testing::Environment {
  void TearDown() override { rt::shutdown(); }
};
inline const auto* const runtime_stops_at_the_end = ::testing::AddGlobalTestEnvironment(new RuntimeStopsAtTheEnd);

}  // namespace quillon::test
