// Helpers for the tests of started programs: a pipe read with a bound, the
// children of this process that are still unreaped, and a bounded wait for
// a state to come about.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace quillon::process::testing_support {

// Bounds every wait on a started program, so that a fault fails the test
// instead of hanging it; generous for sanitizer builds.
inline constexpr int read_bound_ms = 30'000;

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~Pipe() {
    close_write_end();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] int read_end() const { return fds_[0]; }
  [[nodiscard]] int write_end() const { return fds_[1]; }
  void close_write_end() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  // Everything until every writer has closed its end.
  std::string read_all() {
    return read_until([](const std::string&) { return false; }, 256);
  }
  // Up to and including the first line feed, and not a byte more.
  std::string read_line() {
    return read_until([](const std::string& text) { return text.ends_with('\n'); }, 1);
  }

 private:
  std::string read_until(const std::function<bool(const std::string&)>& enough, std::size_t chunk) {
    std::string text;
    while (!enough(text)) {
      pollfd ready{.fd = fds_[0], .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, read_bound_ms) <= 0) {
        ADD_FAILURE() << "nothing more to read after " << read_bound_ms << " ms; so far: " << text;
        break;
      }
      char buffer[256];
      const ssize_t n = ::read(fds_[0], buffer, chunk);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  int fds_[2] = {-1, -1};
};

// Children of this process that have not been reaped yet, zombies included,
// as the kernel lists them.
inline std::string unreaped_children() {
  std::string all;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* task = ::readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    ::closedir(tasks);
  }
  return all;
}

// Waits, within the bound, until `done` holds; the state it watches changes
// in another thread, which gives no event to wait on.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_bound_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillon::process::testing_support
