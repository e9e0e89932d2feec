// Assembly of the application: ordered components, managed state, the
// command router and the setup hook, collected before anything runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace quillon::shell {

// A desktop component. Its page script runs at the start of every page of
// the main web view (in registration order), its init step runs when the
// application is built, and its commands answer page requests that the
// access policy admits.
struct Component {
  std::string name;
  std::optional<std::string> page_script;
  std::function<Result<void>(App&)> init;
  std::map<std::string, CommandHandler, std::less<>> commands;
};

using SetupHook = std::function<Result<void>(App&)>;

class AppBuilder {
 public:
  AppBuilder& component(Component component);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& router(CommandRouter router);

  // At most one value per type; a second registration stops the program
  // with "state for type '{}' is already being managed".
  template <class T, class... Args>
  AppBuilder& manage(Args&&... args) {
    return manage_value(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }

  // Opens the display, registers the private schemes, adds the shell's core
  // components after the program's own and initialises every component in
  // order. The first failing init step ends the build with its message.
  [[nodiscard]] Result<App> build(std::shared_ptr<const config::AppContext> context);

 private:
  AppBuilder& manage_value(std::type_index type, std::shared_ptr<void> value);

  std::vector<Component> components_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::optional<CommandRouter> router_;
  SetupHook setup_;
};

// The message that a second registration of the same type stops with.
[[nodiscard]] std::string already_managed_message(const std::type_index& type);

}  // namespace quillon::shell
