// The ready-made components and the shell's core commands.
#include "shell/components.hpp"

#include <memory>

#include "app_state.hpp"
#include "concat.hpp"
#include "page_scripts.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"

namespace quillon::shell {
namespace {

namespace names = config::commands;

// The text argument `name` of a request, or the page-facing failure.
Result<std::string> text_arg(const PageRequest& request, std::string_view name) {
  auto found = request.args.is_object() ? request.args.find(name) : request.args.end();
  if (found == request.args.end()) {
    return fail(detail::cat("invalid args `", name, "` for command `", request.command, "`: ", "missing field"));
  }
  if (!found->is_string()) {
    return fail(detail::cat("invalid args `", name, "` for command `", request.command, "`: ", "expected a string"));
  }
  return found->get<std::string>();
}

void show_notice(Invocation call, bool ask) {
  auto message = text_arg(call.request, "message");
  if (!message) return call.responder.reject(message.error());
  MessageDialog dialog{.title = call.app.context().identity.product_name, .message = *message};
  if (!ask) {
    show_message_dialog(std::move(dialog));
    return call.responder.resolve(nullptr);
  }
  dialog.cancel_label = "Cancel";
  auto responder = std::make_shared<Responder>(std::move(call.responder));
  show_message_dialog(std::move(dialog), [responder](bool confirmed) { responder->resolve(confirmed); });
}

}  // namespace

Component message_dialog_component() {
  Component component{.name = "message-dialog", .page_script = std::string(page_scripts::dialog_js.data)};
  component.commands.emplace(names::dialog_message, [](Invocation call) { show_notice(std::move(call), false); });
  component.commands.emplace(names::dialog_confirm, [](Invocation call) { show_notice(std::move(call), true); });
  return component;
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

// Small, read-only questions about the application and the calling window.
// The access policy grants them to own pages in the main window only; they
// run on the main thread, where the bridge delivers requests.
std::vector<Component> core_components() {
  Component app_info{.name = "app"};
  app_info.commands.emplace(names::app_name, [](Invocation call) {
    call.responder.resolve(call.app.context().identity.product_name);
  });
  app_info.commands.emplace(names::app_version, [](Invocation call) {
    call.responder.resolve(call.app.context().identity.version_text);
  });
  app_info.commands.emplace(names::app_identifier, [](Invocation call) {
    call.responder.resolve(call.app.context().identity.identifier);
  });

  Component windows{.name = "window"};
  windows.commands.emplace(names::window_label, [](Invocation call) {
    call.responder.resolve(call.request.window_label);
  });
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
