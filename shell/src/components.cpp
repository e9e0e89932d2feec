// The ready-made components and the shell's core commands.
#include "shell/components.hpp"

#include <utility>

#include "app_state.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"
#include "shell_config/names.hpp"

namespace quillon::shell {

Component message_dialog_component() {
  return Component{
      .name = "message-dialog",
      .init = [](App& app) -> Result<void> {
        app.internals().page_dialogs = true;
        return {};
      },
  };
}

Component link_opener_component() {
  return Component{
      .name = "link-opener",
      .init = [](App& app) -> Result<void> {
        app.internals().link_launcher = open_url;
        return {};
      },
  };
}

namespace detail {

namespace names = config::commands;

// Small, read-only questions about the application and the calling window.
// The access policy grants them to own pages in the main window only; they
// run on the main thread, where the bridge delivers requests.
std::vector<Component> core_components() {
  Component app_info{.name = "app"};
  app_info.commands.emplace(names::app_name,
                            [](Invocation call) { call.responder.resolve(call.app.context().identity.product_name); });
  app_info.commands.emplace(names::app_version,
                            [](Invocation call) { call.responder.resolve(call.app.context().identity.version_text); });
  app_info.commands.emplace(names::app_identifier,
                            [](Invocation call) { call.responder.resolve(call.app.context().identity.identifier); });

  Component windows{.name = "window"};
  windows.commands.emplace(names::window_label,
                           [](Invocation call) { call.responder.resolve(call.request.window_label); });
  windows.commands.emplace(names::window_title, [](Invocation call) {
    call.responder.settle(Window(call.app, call.request.window_label).title());
  });

  Component web_views{.name = "webview"};
  web_views.commands.emplace(names::webview_url, [](Invocation call) {
    call.responder.settle(Window(call.app, call.request.window_label).url());
  });

  std::vector<Component> core;
  core.push_back(std::move(app_info));
  core.push_back(std::move(windows));
  core.push_back(std::move(web_views));
  return core;
}

}  // namespace detail
}  // namespace quillon::shell
