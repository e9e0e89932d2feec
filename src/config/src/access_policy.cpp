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
  const std::string main_window(main_window_label);
  // One grant for both clipboard commands; the clipboard's own trust check
  // asks the policy again with the window's URL at the moment of the work.
  UrlPattern sessions = QUILLON_TRY(UrlPattern::parse(std::string(build::workspace_origin) + "/session/*"));
  const Grant session_pages{sessions, {main_window}};
  policy.allow(std::string(commands::clipboard_read), session_pages);
  policy.allow(std::string(commands::clipboard_write), session_pages);

  for (std::string_view command : commands::core) policy.allow(std::string(command), Grant{OwnPages{}, {main_window}});
  return policy;
}

}  // namespace quillon::config
