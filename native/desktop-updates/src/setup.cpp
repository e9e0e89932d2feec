#include <optional>
#include <string>

#include "auth/auth.hpp"
#include "desktop_updates/updates.hpp"
#include "page_script/page_script.hpp"
#include "shell/menu.hpp"
#include "shell/window.hpp"

namespace quillon::updates {

// The steps run in a fixed order: the sign-in module prepares itself first
// (its pending result goes into the page script), the window opens with the
// composed script, and only then do the menu and the schedule start.
Result<void> setup(shell::App& app) {
  // 1-2. The sign-in module registers its scheme and listener and offers
  // the result of a callback this launch carried; its scheme is kept for
  // the navigation hook.
  std::optional<std::string> pending_auth_script = auth::setup(app);
  std::optional<std::string> auth_scheme = auth::scheme(app);

  // 3-4. The native-information object and the composed page script.
  std::string script = page_script::compose_page_script(auth_scheme, pending_auth_script);

  // 5-6. The first window of the configuration, on the launch page.
  const auto& windows = app.context().windows;
  if (windows.empty()) shell::fatal("the configuration has no window");
  shell::WindowOptions options{
      .description = windows.front(),
      .init_script = std::move(script),
      .navigation_hook = [app, auth_scheme](const std::string& url) {
        return decide_navigation(app, auth_scheme, url);
      },
  };
  (void)QUILLON_TRY(app.create_window(options));

  // 7. The default menu with "Software Updates" after its submenus.
  shell::Submenu updates_menu{
      .text = "Software Updates",
      .enabled = true,
      .items = {shell::MenuItem{.id = std::string(check_for_updates_id),
                                .text = "Check for Updates\u2026",
                                .enabled = true,
                                .accelerator = std::nullopt}},
  };
  auto menu = shell::Menu::default_menu();
  menu.append(std::move(updates_menu));
  QUILLON_TRY(app.set_menu(menu));

  // 8. The menu handler: only the update item means anything to us.
  app.on_menu_event([](shell::App& app, const shell::MenuEvent& event) {
    if (event.id == check_for_updates_id) trigger(app, /*interactive=*/true);
  });

  // 9. The background checks; the handle is not kept.
  start_background_checks(app);
  return {};
}

}  // namespace quillon::updates
