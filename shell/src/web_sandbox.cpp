// The start-up check of the web engine's sandbox.
#include "shell/web_sandbox.hpp"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillon::shell {
namespace {

// The probe child runs a few system calls on a stack of its own.
constexpr std::size_t probe_stack_bytes = 64 * 1024;

struct ProbeState {
  int mount_error = 0;
};

// The child of the probe: it lives in the new namespaces, shares the
// parent's memory (the parent waits meanwhile) and only makes system calls.
// bubblewrap's first step in its namespaces is to make every mount a slave
// of the outside; a security module that lets an ordinary user make a user
// namespace but grants no capabilities in it refuses exactly this.
int probe_child(void* argument) {
  auto* state = static_cast<ProbeState*>(argument);
  if (syscall(SYS_mount, "none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
    state->mount_error = errno;
    return 1;
  }
  return 0;
}

bool is_executable_file(const char* path, struct stat& info) {
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

bool turns_sandbox_off(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

std::optional<NamespaceRefusal> probe_namespaces(NamespaceRoute route, const ChildReaper& reap) {
  ProbeState state;
  auto stack = std::make_unique<char[]>(probe_stack_bytes);
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | CLONE_NEWNS;
  if (route == NamespaceRoute::user_namespace) flags |= CLONE_NEWUSER;
  const pid_t child = clone(probe_child, stack.get() + probe_stack_bytes, flags, &state);
  if (child < 0) return NamespaceRefusal{.step = NamespaceRefusal::Step::make, .error = errno};
  // With CLONE_VFORK this thread resumed when the child let go of the
  // shared memory, as it ended: its answer is in `state`.
  reap(child);
  if (state.mount_error != 0)
    return NamespaceRefusal{.step = NamespaceRefusal::Step::mount, .error = state.mount_error};
  return std::nullopt;
}

std::string namespace_refusal_reason(const NamespaceRefusal& refusal) {
  std::string reason;
  if (refusal.step == NamespaceRefusal::Step::make) {
    reason = "the system refuses to make the namespaces it needs (" + error_text(refusal.error) + ")";
    if (refusal.error == ENOSPC) {
      reason += "; user.max_user_namespaces allows no more user namespaces";
    } else if (refusal.error == EPERM || refusal.error == EACCES) {
      reason += "; unprivileged user namespaces are turned off, or a security module refuses them";
    }
  } else {
    reason = "the system refuses mounts in a new user namespace (" + error_text(refusal.error) +
             "); a security module may restrict unprivileged user namespaces";
  }
  return reason;
}

std::optional<std::string> reason_to_run_unconfined(const ChildReaper& reap) {
  if (turns_sandbox_off(std::getenv(sandbox_off_variable))) {
    return std::string(sandbox_off_variable) + "=1 is set";
  }
  struct stat bubblewrap {};
  struct stat proxy {};
  if (!is_executable_file(bubblewrap_path, bubblewrap)) {
    return std::string("bubblewrap is not installed (") + bubblewrap_path + ")";
  }
  if (!is_executable_file(dbus_proxy_path, proxy)) {
    return std::string("xdg-dbus-proxy is not installed (") + dbus_proxy_path + ")";
  }
  // bubblewrap installed setuid root makes the namespaces with its own
  // privileges. Otherwise it makes them directly when it runs as root, and
  // inside a user namespace of its own for an ordinary user.
  const bool setuid_root = (bubblewrap.st_mode & S_ISUID) != 0 && bubblewrap.st_uid == 0;
  if (setuid_root && getuid() != 0) return std::nullopt;
  const auto route = getuid() == 0 ? NamespaceRoute::direct : NamespaceRoute::user_namespace;
  if (auto refusal = probe_namespaces(route, reap)) return namespace_refusal_reason(*refusal);
  return std::nullopt;
}

std::string unconfined_line(std::string_view reason) {
  std::string line = "Quillon: the web content runs without its sandbox: ";
  line += reason;
  return line;
}

}  // namespace quillon::shell
