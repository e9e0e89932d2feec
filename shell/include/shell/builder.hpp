// Assembly of the application: ordered components, the command router and
// the setup hook, collected before anything runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

  // Opens the display, registers the private schemes, adds the shell's core
  // components after the program's own and initialises every component in
  // order. The first failing init step ends the build with its message.
  [[nodiscard]] Result<App> build(std::shared_ptr<const config::AppContext> context);

 private:
  std::vector<Component> components_;
  std::optional<CommandRouter> router_;
  SetupHook setup_;
};

}  // namespace quillon::shell
