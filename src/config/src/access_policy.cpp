#include <string>

#include "embedded_config/build_context.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"

namespace quillon::config {

// Who may call which page command. The workspace's session pages in the main
// window get the two clipboard commands; the shell's own pages in the main
// window get the small read-only core set. Nothing else is granted: in
// particular no page reaches the commands of the URL-scheme component, which
// serve the program's native code only.
Result<AccessPolicy> build_access_policy() {
  AccessPolicy policy;
  const std::string read(commands::clipboard_read);
  const std::string write(commands::clipboard_write);
  QUILLON_TRY(policy.declare({"allow-clipboard-read", read, Effect::allow}));
  QUILLON_TRY(policy.declare({"allow-clipboard-write", write, Effect::allow}));
  // Declared so that a capability could take the commands away; no
  // capability uses them.
  QUILLON_TRY(policy.declare({"deny-clipboard-read", read, Effect::deny}));
  QUILLON_TRY(policy.declare({"deny-clipboard-write", write, Effect::deny}));

  const std::string main_window(main_window_label);
  UrlPattern sessions = QUILLON_TRY(UrlPattern::parse(std::string(build::workspace_origin) + "/session/*"));
  QUILLON_TRY(policy.grant(Capability{sessions, {main_window}, {"allow-clipboard-read", "allow-clipboard-write"}}));

  for (std::string_view command : commands::core) policy.allow(std::string(command), Grant{OwnPages{}, {main_window}});
  return policy;
}

}  // namespace quillon::config
