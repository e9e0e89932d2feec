#include "startup_trace/startup_trace.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace quillon::startup_trace {
namespace {

TEST(StartupTrace, is_on_only_for_the_value_1) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {"1", true},    {nullptr, false}, {"", false},   {"0", false},
      {"yes", false}, {"true", false},  {"10", false}, {" 1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(turns_on(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(StartupTrace, reads_the_start_time_after_the_command_name) {
  // Fields 3 to 21 are numbered 3..21 so that a wrong count shows; field 22
  // is the start time.
  std::string fields;
  for (int field = 3; field <= 21; ++field) fields += std::to_string(field) + " ";
  struct Case {
    std::string stat;
    std::optional<std::uint64_t> ticks;
  };
  const Case cases[] = {
      {"42 (quillon-native) " + fields + "1234567 99 100\n", 1234567},
      // A command name may hold spaces and parentheses of its own.
      {"42 (a) b (c) d) " + fields + "5 99\n", 5},
      {"42 ()) " + fields + "77", 77},
      // Not a stat line: no name, too few fields, no number where the start is.
      {"42 quillon " + fields + "5 99", std::nullopt},
      {"42 (quillon) 3 4 5", std::nullopt},
      {"42 (quillon) " + fields + "x5 99", std::nullopt},
      {"42 (quillon) " + fields + "-5 99", std::nullopt},
      {"42 (quillon) " + fields + " 99", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_ticks(c.stat), c.ticks) << c.stat;
  }
}

TEST(StartupTrace, reads_this_process_start_from_proc) {
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto ticks = start_ticks(stat);
  ASSERT_TRUE(ticks.has_value()) << stat;
  EXPECT_GT(*ticks, 0u);
}

TEST(StartupTrace, writes_one_line_with_the_time_in_milliseconds) {
  EXPECT_EQ(line(0.04, "launcher started"), "quillon-startup:       0.0 ms launcher started\n");
  EXPECT_EQ(line(123.456, "display open"), "quillon-startup:     123.5 ms display open\n");
  EXPECT_EQ(line(98765.4, "workspace loaded"), "quillon-startup:   98765.4 ms workspace loaded\n");
}

}  // namespace
}  // namespace quillon::startup_trace
