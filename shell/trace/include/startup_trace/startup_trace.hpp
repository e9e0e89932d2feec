// The start-up trace. With QUILLON_TRACE_STARTUP=1 in the environment, each
// start phase, the first time it is reached, prints one line to standard
// error:
//
//   quillon-startup:    123.4 ms display open
//
// with the time since the process started (the kernel's start time of the
// process, which it keeps in clock ticks: every figure may be late by up to
// one tick, 10 ms, and all by the same amount). Off by default; then a mark
// costs one load of a flag read once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::startup_trace {

// The environment variable that turns the trace on, and the prefix of its lines.
inline constexpr const char* variable = "QUILLON_TRACE_STARTUP";
inline constexpr std::string_view line_prefix = "quillon-startup: ";

// Whether the trace is on: the variable is "1". Read once per process.
[[nodiscard]] bool enabled();

// Any thread. Prints the phase with its time when the trace is on and the
// phase has not been printed before in this process.
void mark(std::string_view phase);

// The parts, exposed for their tests.
// Whether a value of the variable turns the trace on.
[[nodiscard]] bool turns_on(const char* value);
// The start time (field 22, clock ticks since boot) of a /proc/<pid>/stat
// text, or nothing when the text is not one.
[[nodiscard]] std::optional<std::uint64_t> start_ticks(std::string_view stat);
// One trace line, with its newline.
[[nodiscard]] std::string line(double milliseconds, std::string_view phase);

}  // namespace quillon::startup_trace
