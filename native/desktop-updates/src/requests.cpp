// The two ways the user or the workspace asks for a check: the menu item
// and the reserved address.
#include <optional>
#include <string>

#include "desktop_updates/updates.hpp"
#include "shell_config/names.hpp"
#include "standards/url.hpp"

namespace quillon::updates {

shell::Submenu menu() {
  return shell::Submenu{
      .text = "Software Updates",
      .enabled = true,
      .items = {shell::MenuItem{.id = std::string(check_for_updates_id),
                                .text = "Check for Updates\u2026",
                                .enabled = true,
                                .accelerator = std::nullopt}},
  };
}

void on_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == check_for_updates_id) trigger(app, /*interactive=*/true);
}

bool is_check_for_updates_url(std::string_view text) {
  // Both sides go through the URL parser, so letter case of the scheme and
  // host and an explicit default port do not matter; anything added (a
  // query, a fragment, a trailing slash) makes it another address.
  auto parsed = url::parse(text);
  if (!parsed) return false;
  return parsed->href() == config::check_for_updates_url();
}

}  // namespace quillon::updates
