// The two ways the user or the workspace asks for a check: the menu item
// and the reserved address.
#include <optional>
#include <string>

#include "desktop_updates/updates.hpp"
#include "release_update/check_address.hpp"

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

void Updates::on_menu_event(const shell::MenuEvent& event) {
  if (event.id == check_for_updates_id) trigger(/*interactive=*/true);
}

bool Updates::take_navigation(std::string_view url) {
  if (!release::is_check_for_updates_url(url)) return false;
  trigger(/*interactive=*/true);
  return true;
}

}  // namespace quillon::updates
