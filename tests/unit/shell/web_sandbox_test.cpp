// The start-up check of the web content's sandbox: the variable that turns
// it off, the reasons given, and the namespace probe against the real kernel
// in a user namespace whose limits the test sets.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/web_sandbox.hpp"
#include "test_support/scoped_env.hpp"

namespace quillon::shell {
namespace {

// Reaps the probe's child at once: the test has no main loop to do it.
void reap_now(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

TEST(WebSandbox, only_the_value_1_turns_the_sandbox_off) {
  struct Case {
    const char* value;
    bool off;
  };
  const Case cases[] = {{nullptr, false}, {"1", true},     {"", false},   {"0", false},
                        {"yes", false},   {"true", false}, {"1 ", false}, {"11", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(turns_sandbox_off(c.value), c.off) << (c.value ? c.value : "(unset)");
  }
}

TEST(WebSandbox, names_the_variable_when_it_turns_the_sandbox_off) {
  test_support::ScopedEnv off(sandbox_off_variable, "1");
  EXPECT_EQ(reason_to_run_unconfined(reap_now), "QUILLON_DISABLE_SANDBOX=1 is set");
  EXPECT_EQ(unconfined_line("QUILLON_DISABLE_SANDBOX=1 is set"),
            "Quillon: the web content runs without its sandbox: QUILLON_DISABLE_SANDBOX=1 is set");
}

TEST(WebSandbox, says_why_the_kernel_refused_the_namespaces) {
  using Step = NamespaceRefusal::Step;
  struct Case {
    NamespaceRefusal refusal;
    std::string reason;
  };
  const Case cases[] = {
      {{Step::make, ENOSPC},
       "the system refuses to make the namespaces it needs (No space left on device); "
       "user.max_user_namespaces allows no more user namespaces"},
      {{Step::make, EPERM},
       "the system refuses to make the namespaces it needs (Operation not permitted); "
       "unprivileged user namespaces are turned off, or a security module refuses them"},
      {{Step::make, EACCES},
       "the system refuses to make the namespaces it needs (Permission denied); "
       "unprivileged user namespaces are turned off, or a security module refuses them"},
      {{Step::make, EUSERS}, "the system refuses to make the namespaces it needs (Too many users)"},
      {{Step::mount, EPERM},
       "the system refuses mounts in a new user namespace (Operation not permitted); "
       "a security module may restrict unprivileged user namespaces"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namespace_refusal_reason(c.refusal), c.reason);
  }
}

// What the probe answered in the child below, as its exit status.
constexpr int probe_allowed = 0;
constexpr int probe_refused_with_enospc = 1;
constexpr int probe_refused_otherwise = 2;
constexpr int no_user_namespace_here = 77;

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Runs the user-namespace probe in a child that is root of a user namespace
// of its own, where `max_user_namespaces` (when given) limits how many more
// it may make, as the kernel setting of that name does on a machine.
int probe_in_a_user_namespace(std::optional<int> max_user_namespaces) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWUSER) != 0) _exit(no_user_namespace_here);
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      _exit(no_user_namespace_here);
    }
    if (max_user_namespaces &&
        !write_file("/proc/sys/user/max_user_namespaces", std::to_string(*max_user_namespaces))) {
      _exit(no_user_namespace_here);
    }
    const auto refusal = probe_namespaces(NamespaceRoute::user_namespace, reap_now);
    if (!refusal) _exit(probe_allowed);
    _exit(refusal->step == NamespaceRefusal::Step::make && refusal->error == ENOSPC ? probe_refused_with_enospc
                                                                                    : probe_refused_otherwise);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WebSandbox, the_probe_finds_what_the_kernel_allows) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer starts a thread of its own in every forked child, and
  // a process with two threads cannot enter a new user namespace.
  GTEST_SKIP() << "needs a single-threaded child, which ThreadSanitizer does not leave";
#endif
  const int unlimited = probe_in_a_user_namespace(std::nullopt);
  if (unlimited == no_user_namespace_here) GTEST_SKIP() << "this machine gives the test no user namespace";
  EXPECT_EQ(unlimited, probe_allowed);
  EXPECT_EQ(probe_in_a_user_namespace(0), probe_refused_with_enospc);
}

}  // namespace
}  // namespace quillon::shell
