// How much memory this process holds, as the kernel counts it in
// /proc/self/status: for the tests and benchmarks that bound what a piece
// of work may hold at its peak.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace quillon::test {

// One "Vm…:" line of /proc/self/status in KiB, or -1 when it is missing.
inline long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The resident set now.
inline long resident_kib() { return status_kib("VmRSS"); }

// The highest resident set since the process started or the peak was last
// started over.
inline long peak_resident_kib() { return status_kib("VmHWM"); }

// The peak of the resident set over a stretch of work, counted from what
// the process holds when the stretch begins: made at the start of the work,
// it starts the kernel's peak over (writing 5 to /proc/self/clear_refs).
class ResidentPeak {
 public:
  ResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    before_kib_ = resident_kib();
  }

  long before_kib() const { return before_kib_; }
  long peak_kib() const { return peak_resident_kib(); }
  // How far the peak rose above the resident set at the start.
  long growth_kib() const { return peak_kib() - before_kib_; }

 private:
  long before_kib_ = 0;
};

}  // namespace quillon::test
