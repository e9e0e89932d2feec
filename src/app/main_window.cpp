#include "main_window.hpp"

#include <optional>
#include <string>

#include "auth/auth.hpp"
#include "desktop_updates/updates.hpp"
#include "page_script/page_script.hpp"
#include "shell/menu.hpp"
#include "startup_trace/startup_trace.hpp"

namespace quillon::app {

// The steps run in a fixed order: the sign-in module prepares itself first
// (its pending result goes into the page script), the window opens with the
// composed script, and only then do the menu and the schedule start. The
// scheme's desktop registration starts in the background once the window's
// start is over.
Result<void> setup(shell::App& app, updates::Updates& updates) {
  // 1-2. The sign-in module installs its listener and offers
  // the result of a callback this launch carried; its scheme is kept for
  // the navigation hook.
  std::optional<std::string> pending_auth_script = auth::setup(app);
  std::optional<std::string> auth_scheme = auth::scheme(app);

  // 3-4. The native-information object and the composed page script.
  std::string script = page_script::compose_page_script(auth_scheme, pending_auth_script);

  // 5-6. The first window of the configuration, on the launch page.
  const auto& windows = app.context().windows;
  if (windows.empty()) return fail("the configuration has no window");
  shell::WindowOptions options{
      .description = windows.front(),
      .init_script = std::move(script),
      .navigation_hook = [app, auth_scheme, &updates](
                             const std::string& url) { return decide_navigation(app, auth_scheme, updates, url); },
  };
  // The scheme's registration with the desktop runs once the window's start
  // is over, so that the desktop's programs do not compete with the web
  // engine's start; nothing waits for it.
  options.after_start = [app] { auth::register_with_desktop(app); };
  (void)QUILLON_TRY(app.create_window(options));

  // 7. The default menu with the update module's menu after its submenus.
  auto menu = shell::Menu::default_menu();
  menu.append(updates::menu());
  QUILLON_TRY(app.set_menu(menu));

  // 8. The menu handler: only the update module's item means anything.
  app.on_menu_event([&updates](shell::App&, const shell::MenuEvent& event) { updates.on_menu_event(event); });

  // 9. Checks may start from now on, and the automatic ones begin.
  updates.start(app);
  startup_trace::mark("main window set up");
  return {};
}

}  // namespace quillon::app
