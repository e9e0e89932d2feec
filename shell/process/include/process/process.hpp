// Starting other programs. Every program the shell starts goes through here:
//
// - the program and its arguments are an argument vector, never a shell
//   command line; a name without "/" is looked up through PATH;
// - the child starts with no blocked signals and every signal at its default
//   disposition, whatever the starting thread has blocked or ignored (the
//   runtime's threads block every signal, and a package tool or its
//   maintainer scripts must still be stoppable);
// - the caller picks where each standard stream goes;
// - the child leads a process group of its own, unless the caller keeps it
//   in ours;
// - a time limit, where the caller gives one, kills the child and the rest
//   of its process group, and reaps the child;
// - the task runtime reaps every child when it ends: no thread waits in
//   waitpid, nothing polls, and a runtime shutdown ends the waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "standards/result.hpp"

namespace quillon::process {

class Stream;
namespace internals {
[[nodiscard]] Stream descriptor(int fd);
}

// Where one standard stream of the child goes.
class Stream {
 public:
  [[nodiscard]] static Stream inherit() { return Stream(Kind::inherit, -1); }
  [[nodiscard]] static Stream null() { return Stream(Kind::null, -1); }

  enum class Kind { inherit, null, descriptor };
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  // Only the tests read a child's output (process_internals.hpp).
  friend Stream internals::descriptor(int fd);
  Stream(Kind kind, int fd) : kind_(kind), fd_(fd) {}
  Kind kind_;
  int fd_;
};

struct Command {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up through PATH
  Stream input = Stream::inherit();
  Stream output = Stream::inherit();
  Stream error = Stream::inherit();
  // When set, a child still running after this long is killed (SIGKILL),
  // with every other process of its process group.
  std::optional<std::chrono::milliseconds> time_limit;
  // The child starts a process group of its own, so that its time limit
  // reaches what it starts in turn (xdg-mime is a shell script whose own
  // children would otherwise run on), and a Ctrl-C or hang-up of the
  // terminal that this program was started from is not sent to it. False
  // keeps it in this program's group, for a child that may have to talk to
  // the user on that terminal, which only its foreground group may do:
  // pkexec asks for the password there when no graphical agent runs. A time
  // limit then reaches the child alone.
  bool own_process_group = true;
};

// How a child ended.
struct Ending {
  int wait_status = 0;
  bool timed_out = false;  // killed at the command's time limit

  [[nodiscard]] bool succeeded() const;
  // The exit code as a decimal number, or "signal N" when a signal ended the
  // program and there is no exit code.
  [[nodiscard]] std::string text() const;
};

// Starts the program and suspends the calling task until the program has
// ended. Fails with the operating system's text ("No such file or
// directory") when the program cannot be started.
[[nodiscard]] rt::Task<Result<Ending>> run(Command command);

// Starts the program without waiting for it; the runtime reaps it when it
// ends. Fails as run() does when the program cannot be started.
[[nodiscard]] Result<void> start(Command command);

}  // namespace quillon::process
