/*
 * Runs real programs through run, which waits for the end, and start, which does not, and checks
 * how they end, what they inherit and that they are reaped. Output comes back through a Pipe whose
 * write end goes to the child; a test closes its own copy before read_all, which reads until no
 * writer is left. Programs that must not end by themselves read from a pipe whose write end the
 * test keeps open. The fixture shuts the runtime down after each test.
 */
#include "process/process_internals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "process_test_support.hpp"
#include "runtime/runtime_internals.hpp"
#include "test_support/desktop_stand_ins.hpp"

namespace quillon::process {
namespace {

using namespace std::chrono_literals;
using auth::testing::TempDir;
using auth::testing::write_text;
using testing_support::Pipe;
using testing_support::unreaped_children;

// Blocks the calling thread until the program ends. If it could not be started, the failure is
// recorded here and a default Ending is returned, so the caller's checks still run.
Ending run_to_end(Command command) {
  auto ended = rt::block_on(run(std::move(command)));
  if (!ended) {
    ADD_FAILURE() << "could not start: " << ended.error();
    return {};
  }
  return *ended;
}

Command shell(std::string script) { return Command{.argv = {"/bin/sh", "-c", std::move(script)}}; }

class Process : public ::testing::Test {
 protected:
  // A later test uses the runtime again, so it has to start anew after a shutdown. The shutdown
  // test has already called this itself, so a second call must do no harm.
  void TearDown() override { rt::shutdown(); }
};

TEST_F(Process, reports_how_the_program_ended) {
  struct Case {
    const char* script;
    bool succeeded;
    const char* text;
  };
  // In the last three scripts the shell sends the signal to itself, since $$ is its own process
  // ID. The text then names the signal, not an exit status.
  for (const Case& c : {
           Case{"exit 0", true, "0"},
           Case{"exit 1", false, "1"},
           Case{"exit 126", false, "126"},
           Case{"exit 255", false, "255"},
           Case{"kill -s TERM $$", false, "signal 15"},
           Case{"kill -s KILL $$", false, "signal 9"},
           Case{"kill -s SEGV $$", false, "signal 11"},
       }) {
    const Ending ending = run_to_end(shell(c.script));
    EXPECT_EQ(ending.succeeded(), c.succeeded) << c.script;
    EXPECT_EQ(ending.text(), c.text) << c.script;
    EXPECT_FALSE(ending.timed_out) << c.script;
  }
  EXPECT_EQ(unreaped_children(), "");
}

TEST_F(Process, fails_with_the_systems_text_when_the_program_cannot_be_started) {
  TempDir dir;
  // Gets no execute permission, unlike the next file, so the start is refused before the content
  // matters.
  write_text(dir.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  // Begins with the ELF magic number but has no valid header after it, so the kernel refuses to
  // load it. The literal is split because "E" would otherwise be read as part of the hex escape.
  write_text(dir.path() / "not-a-program",
             "\x7f"
             "ELF but not really");
  ::chmod((dir.path() / "not-a-program").c_str(), 0755);
  struct Case {
    std::vector<std::string> argv;
    const char* failure;
  };
  for (const Case& c : {
           // A name without a slash is looked up along PATH; the next case names a file directly.
           Case{{"quillon-no-such-program"}, "No such file or directory"},
           Case{{(dir.path() / "missing").string()}, "No such file or directory"},
           Case{{(dir.path() / "not-executable").string()}, "Permission denied"},
           Case{{(dir.path() / "not-a-program").string()}, "Exec format error"},
           Case{{}, "no program to start"},
       }) {
    // front() on an empty vector is undefined, so the case without arguments needs a label of its
    // own.
    const std::string what = c.argv.empty() ? "(nothing)" : c.argv.front();
    auto waited = rt::block_on(run({.argv = c.argv}));
    ASSERT_FALSE(waited) << what;
    EXPECT_EQ(waited.error(), c.failure) << what;
    // Both ways of starting a program must report the same failure text.
    auto started = start({.argv = c.argv});
    ASSERT_FALSE(started) << what;
    EXPECT_EQ(started.error(), c.failure) << what;
  }
}

TEST_F(Process, passes_each_argument_as_it_is_and_never_through_a_shell) {
  Pipe out;
  // The printf program repeats its format for each remaining argument, so the brackets show where
  // each one begins and ends. A split at the space in "a b" would give [a][b], and a shell would
  // have expanded $HOME and *.
  const Ending ending = run_to_end({.argv = {"printf", "[%s]", "a b", "$HOME", ";echo x", "'q'", "*"},
                                    .output = internals::descriptor(out.write_end())});
  out.close_write_end();
  EXPECT_TRUE(ending.succeeded());
  EXPECT_EQ(out.read_all(), "[a b][$HOME][;echo x]['q'][*]");
}

TEST_F(Process, gives_the_child_the_streams_the_caller_chose) {
  Pipe own_input;  // stands for this process's input, which never ends
  Pipe out;
  const int saved_input = ::dup(STDIN_FILENO);
  // Makes the open pipe this process's own input. If cat inherited it instead of getting
  // /dev/null, it would wait for ever, as nothing closes the write end before the run is over.
  ASSERT_GE(::dup2(own_input.read_end(), STDIN_FILENO), 0);
  const Ending from_null = run_to_end({.argv = {"cat"},
                                       .input = Stream::null(),
                                       .output = internals::descriptor(out.write_end()),
                                       .error = Stream::null()});
  ::dup2(saved_input, STDIN_FILENO);
  ::close(saved_input);
  out.close_write_end();
  EXPECT_TRUE(from_null.succeeded());  // cat saw the end of /dev/null at once
  EXPECT_EQ(out.read_all(), "");
}

// Ignores SIGTERM, SIGPIPE and SIGUSR1 in this process and blocks every
// signal on the calling thread, as the runtime's threads do, until the end
// of the scope.
class HostileSignalState {
 public:
  HostileSignalState() {
    struct sigaction ignore {};
    // An ignored signal stays ignored across exec, while a handler is reset to the default, so
    // SIG_IGN is the setting that could reach a child.
    ignore.sa_handler = SIG_IGN;
    for (int i = 0; i < 3; ++i) ::sigaction(signals_[i], &ignore, &saved_[i]);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &mask_);
  }
  // The mask is restored while the three signals are still ignored, so one of them that arrived in
  // the meantime is dropped instead of ending the test program.
  ~HostileSignalState() {
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (int i = 0; i < 3; ++i) ::sigaction(signals_[i], &saved_[i], nullptr);
  }

 private:
  // Entry i of saved_ belongs to entry i here.
  const int signals_[3] = {SIGTERM, SIGPIPE, SIGUSR1};
  struct sigaction saved_[3]{};
  sigset_t mask_{};
};

TEST_F(Process, starts_the_child_with_no_blocked_or_ignored_signals) {
  // Blocked and ignored signals survive exec, so grep, reading its own status, shows what the
  // shell was started with.
  const std::string script = "exec grep -E '^Sig(Blk|Ign):' /proc/self/status";
  // Each mask is a hexadecimal number with bit n-1 for signal n. If the three ignored signals came
  // through, 15, 13 and 10 would add up to 0x4000 + 0x1000 + 0x200 and show as 5200 at the end of
  // SigIgn.
  const std::string clean = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
  {
    // Waited for: started from a runtime worker, whose signals are blocked.
    HostileSignalState state;
    Pipe out;
    Command command = shell(script);
    command.output = internals::descriptor(out.write_end());
    EXPECT_TRUE(run_to_end(std::move(command)).succeeded());
    out.close_write_end();
    EXPECT_EQ(out.read_all(), clean);
  }
  {
    // Not waited for: started from this thread, with everything blocked.
    HostileSignalState state;
    Pipe out;
    Command command = shell(script);
    command.output = internals::descriptor(out.write_end());
    ASSERT_TRUE(start(std::move(command)));
    out.close_write_end();
    // Also serves as the wait for the child, which start does not provide: reading ends once the
    // child has closed its output.
    EXPECT_EQ(out.read_all(), clean);
  }
  {
    // A signal the parent ignores still ends the child.
    HostileSignalState state;
    EXPECT_EQ(run_to_end(shell("kill -s TERM $$")).text(), "signal 15");
  }
}

TEST_F(Process, kills_and_reaps_a_program_still_running_at_its_time_limit) {
  Pipe never;  // cat waits on it for ever: its write end stays open here
  Command command{.argv = {"cat"}, .input = internals::descriptor(never.read_end()), .time_limit = 100ms};
  const Ending ending = run_to_end(std::move(command));
  EXPECT_TRUE(ending.timed_out);
  // The limit is enforced with SIGKILL, which a program can neither catch nor ignore.
  EXPECT_EQ(ending.text(), "signal 9");
  EXPECT_EQ(unreaped_children(), "");

  // A program that ends in time is not marked.
  const Ending quick = run_to_end({.argv = {"true"}, .time_limit = 30s});
  EXPECT_TRUE(quick.succeeded());
  EXPECT_FALSE(quick.timed_out);
}

// Whether a process other than our child has ended: gone, or a zombie that
// its parent has yet to reap.
bool has_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  // The name in parentheses may itself hold spaces or brackets, so the last ") " marks its end. In
  // "42 (sleep) Z 1" that is position 9, and the state letter is at 9 + 2 = 11.
  const auto end_of_name = line.rfind(") ");
  return end_of_name != std::string::npos && line.compare(end_of_name + 2, 1, "Z") == 0;
}

TEST_F(Process, the_time_limit_also_ends_what_the_program_started) {
  Pipe out;
  // A script that starts a long command of its own, names it and waits, as
  // xdg-mime waits for the programs it runs.
  Command command = shell("sleep 600 & echo $!; wait");
  command.output = internals::descriptor(out.write_end());
  command.time_limit = 200ms;
  const Ending ending = run_to_end(std::move(command));
  out.close_write_end();
  EXPECT_TRUE(ending.timed_out);
  // Reads just the one line, because sleep holds the write end too and would keep read_all waiting
  // if it were still running.
  const pid_t started = std::stoi(out.read_line());
  // The command is a grandchild, so waitpid cannot be used on it, and it may take a moment to go
  // after the script has been reaped.
  EXPECT_TRUE(testing_support::eventually([&] { return has_ended(started); }))
      << "the script's own command " << started << " still runs";
  ::kill(started, SIGKILL);  // whatever the outcome, nothing is left running
}

TEST_F(Process, starts_the_child_in_a_process_group_of_its_own_unless_asked_to_keep_it_in_ours) {
  for (const bool own : {true, false}) {
    Pipe out;
    // The fifth field of the stat line is the process group: "42 (sh) S 7 42" gives group 42. The
    // shell's name has no space, so splitting at blanks is enough here.
    Command command = shell("read -r _ _ _ _ group _ < /proc/$$/stat; echo $$ $group");
    command.output = internals::descriptor(out.write_end());
    command.own_process_group = own;
    EXPECT_TRUE(run_to_end(std::move(command)).succeeded());
    out.close_write_end();
    std::istringstream line(out.read_all());
    pid_t pid = 0;
    pid_t group = 0;
    line >> pid >> group;
    // The leader of a new group has a group ID equal to its process ID; otherwise the child shares
    // the group of the test program.
    EXPECT_EQ(group, own ? pid : ::getpgrp()) << "own group: " << own;
  }
}

TEST_F(Process, reaps_a_program_it_does_not_wait_for) {
  Pipe out;
  ASSERT_TRUE(start({.argv = {"/bin/sh", "-c", "echo $$"}, .output = internals::descriptor(out.write_end())}));
  out.close_write_end();
  const pid_t pid = std::stoi(out.read_all());
  ASSERT_TRUE(testing_support::eventually([&] { return unreaped_children().empty(); }))
      << "left unreaped: " << unreaped_children();
  // With WNOHANG, 0 would mean that the child still runs and its process ID that it was a zombie
  // left for us. An error with ECHILD means that it is no longer our child.
  EXPECT_LT(::waitpid(pid, nullptr, WNOHANG), 0);  // already reaped, by the runtime
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, a_runtime_shutdown_ends_the_wait_for_a_program_that_runs_on) {
  Pipe never;
  Pipe out;
  // Waits on a thread of its own, since block_on does not return before the shutdown further down.
  auto waited = std::async(std::launch::async, [&] {
    return rt::block_on(run({.argv = {"/bin/sh", "-c", "echo $$; exec cat"},
                             .input = internals::descriptor(never.read_end()),
                             .output = internals::descriptor(out.write_end())}));
  });
  // Having this line proves that the program runs before the shutdown begins. The shell then execs
  // cat, which keeps the process ID that was printed.
  const std::string first_line = out.read_line();
  const pid_t pid = std::stoi(first_line);
  rt::shutdown();  // returns although the program still runs
  EXPECT_EQ(waited.wait_for(30s), std::future_status::ready);
  // The program itself is not ours to end; the test ends it.
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace quillon::process
