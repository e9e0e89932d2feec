#include "startup_trace/startup_trace.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillon::startup_trace {
namespace {

// /proc/self/stat is one line of a few hundred bytes; the command name in it
// is at most 64.
constexpr std::size_t stat_bytes = 1024;

// Field 22 of /proc/<pid>/stat counted from the first field after the
// command name, which is field 3.
constexpr int start_time_index = 22 - 3;

std::int64_t boottime_ns() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// When the process started, on the CLOCK_BOOTTIME scale; the time of the
// first mark when /proc cannot tell.
std::int64_t process_start_ns() {
  char buffer[stat_bytes];
  ssize_t got = -1;
  if (const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
  }
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (got > 0 && ticks_per_second > 0) {
    if (auto ticks = start_ticks(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return static_cast<std::int64_t>(*ticks) * (1'000'000'000 / ticks_per_second);
    }
  }
  return boottime_ns();
}

}  // namespace

bool turns_on(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

bool enabled() {
  static const bool on = turns_on(std::getenv(variable));
  return on;
}

std::optional<std::uint64_t> start_ticks(std::string_view stat) {
  // The command name is in parentheses and may itself hold spaces and
  // parentheses: the fields go on after the last ") ".
  const auto name_end = stat.rfind(") ");
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 2);
  for (int index = 0; index < start_time_index; ++index) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  const auto end = rest.find_first_of(" \n");
  const std::string_view field = rest.substr(0, end);
  std::uint64_t ticks = 0;
  const auto [next, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc{} || next != field.data() + field.size() || field.empty()) return std::nullopt;
  return ticks;
}

std::string line(double milliseconds, std::string_view phase) {
  char time[32];
  const int length = std::snprintf(time, sizeof time, "%9.1f ms ", milliseconds);
  std::string out(line_prefix);
  out.append(time, static_cast<std::size_t>(length));
  out.append(phase);
  out.push_back('\n');
  return out;
}

void mark(std::string_view phase) {
  if (!enabled()) return;
  static const std::int64_t origin = process_start_ns();
  const std::int64_t now = boottime_ns();
  static std::mutex lock;
  static std::vector<std::string> printed;
  std::lock_guard hold(lock);
  for (const auto& seen : printed) {
    if (seen == phase) return;
  }
  printed.emplace_back(phase);
  const std::string text = line(static_cast<double>(now - origin) / 1e6, phase);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quillon::startup_trace
