#include <string>

#include "embedded_config/build_context.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"

namespace quillon::config {

// Who may call which page command. The workspace's session pages in the main
// window get the two clipboard commands; the shell's own pages in the main
// window get the small read-only core set. Nothing else is granted.
Result<AccessPolicy> build_access_policy() {
  AccessPolicy policy;
  const std::string main_window(main_window_label);
  // One grant for both clipboard commands. The clipboard commands ask it
  // again with the window's page at the moment of the work: this grant is
  // the only statement of which pages may use the clipboard.
  UrlPattern sessions = QUILLON_TRY(UrlPattern::parse(std::string(build::workspace_origin) + "/session/*"));
  const Grant session_pages{sessions, {main_window}};
  policy.allow(std::string(commands::clipboard_read), session_pages);
  policy.allow(std::string(commands::clipboard_write), session_pages);

  for (std::string_view command : commands::core) policy.allow(std::string(command), Grant{OwnPages{}, {main_window}});
  return policy;
}

}  // namespace quillon::config
