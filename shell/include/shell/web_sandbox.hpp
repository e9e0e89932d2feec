// Whether the web engine's sandbox can confine the web content on this
// machine. The engine runs each web process under bubblewrap in namespaces
// of its own; where the kernel or a security module refuses those
// namespaces, the web process could not start at all and the window would
// stay blank. So the program checks at start, cheaply, whether it may make
// them, and otherwise runs the web content unconfined and says why.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell {

// The environment variable that turns the sandbox off for diagnosis, with
// the value "1".
inline constexpr const char* sandbox_off_variable = "QUILLON_DISABLE_SANDBOX";

// The helper programs the engine starts by these paths (built into it):
// bubblewrap for the web process, and the D-Bus proxy through which the
// confined process reaches the accessibility bus and a filtered session bus.
inline constexpr const char* bubblewrap_path = "/usr/bin/bwrap";
inline constexpr const char* dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";

// Whether a value of sandbox_off_variable (null when unset) turns the
// sandbox off.
[[nodiscard]] bool turns_sandbox_off(const char* value);

// How bubblewrap will make its namespaces here: in a user namespace of its
// own (an ordinary user), or directly (root, or bubblewrap installed setuid).
enum class NamespaceRoute { user_namespace, direct };

// Where making the namespaces failed, and the system's error number.
struct NamespaceRefusal {
  enum class Step { make, mount } step;
  int error;
};

// Reaps the probe's child. The answer is known as soon as the child has
// let go of this process's memory, but the child ends only once the kernel
// has torn its namespaces down, which can take milliseconds on a busy
// machine; nothing needs to wait for that.
using ChildReaper = std::function<void(pid_t child)>;

// Tries, in a short-lived child, what bubblewrap does first: make the mount
// namespace (inside a new user namespace on that route) and change its
// mount propagation. Nothing when the kernel allows both. Costs one clone
// of this process that shares its memory: about 0.1 ms, the child's end
// left to `reap`.
[[nodiscard]] std::optional<NamespaceRefusal> probe_namespaces(NamespaceRoute route, const ChildReaper& reap);

// The reason, for the standard error line, that a refusal gives.
[[nodiscard]] std::string namespace_refusal_reason(const NamespaceRefusal& refusal);

// The start-up decision: nothing when the web content can be confined,
// otherwise the reason it runs unconfined. Reads the environment, looks for
// the two helper programs and probes the namespaces, in that order, and
// stops at the first reason; `reap` gets the probe's child.
[[nodiscard]] std::optional<std::string> reason_to_run_unconfined(const ChildReaper& reap);

// The one line the program writes to standard error when the web content
// runs unconfined.
[[nodiscard]] std::string unconfined_line(std::string_view reason);

}  // namespace quillon::shell
