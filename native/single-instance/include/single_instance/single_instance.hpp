// One running instance per desktop session, over the D-Bus session bus.
//
// The first instance owns a well-known name (the build settings'
// single_instance_bus_name) and serves one method there; a later launch finds the name
// taken, forwards its command line through that method and ends. The names
// and types are a wire contract between builds of the program.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::single_instance {

inline constexpr std::string_view bus_interface = "org.SingleInstance.DBus";
inline constexpr std::string_view bus_method = "ExecuteCallback";

// The object that serves the method on the bus name: every "." of the bus name turned into "/", then every "-" into
// "_", with a leading "/" added when missing.
[[nodiscard]] std::string object_path_for(std::string_view bus_name);

// A launch's arguments as they travel on the bus, where every string must be
// UTF-8: an argument that is not valid UTF-8 travels as the empty string, in
// its place, so the receiver still sees how many arguments there were and
// never mistakes the rest for a lone URL.
[[nodiscard]] std::vector<std::string> forwardable_arguments(std::span<const std::string> argv);
// The working directory as UTF-8 text, or "" when it cannot be determined or
// is not valid UTF-8. A later launch sends it beside its arguments, because
// every build's method takes both; no build does anything with it.
[[nodiscard]] std::string forwardable_working_directory();

// What the running instance does with a forwarded launch: its argument list
// (program path first). The working directory that came with it is dropped.
using LaunchHandler = std::function<void(const std::vector<std::string>& argv)>;

// Given to the application once it is loaded, so that it can take over the
// launches forwarded to it.
class ForwardedLaunches {
 public:
  virtual ~ForwardedLaunches() = default;
  // Installs the handler; call once. Launches that arrived before are handed
  // to it first, in order, on the calling thread; later ones on the bus
  // service's thread, one at a time.
  virtual void set_handler(LaunchHandler handler) = 0;
};

// The bus service of the first instance: owns the name, serves the method on
// a thread of its own and releases the name when destroyed.
class Service final : public ForwardedLaunches {
 public:
  struct State;
  explicit Service(std::unique_ptr<State> state);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void set_handler(LaunchHandler handler) override;
  // Gives the name back to the bus at once, so the next launch becomes the
  // first instance. Safe while a launch is being served; done once.
  void release_name();
  // Asks for the name again after release_name (a restart that could not
  // start the new process), and again, for up to a few seconds, while
  // another process holds it or the bus does not answer. True when this
  // process owns it again; false when it stays lost. Blocks the caller
  // meanwhile.
  bool reclaim_name();

 private:
  std::unique_ptr<State> state_;
};

// Launches that come in before a handler is installed are kept, up to this
// many; the oldest is dropped beyond it.
inline constexpr std::size_t max_early_launches = 16;

struct Claim {
  enum class Outcome {
    first_instance,  // go on with start-up; `service` is set
    no_bus,          // no session bus: go on with start-up, unprotected
    handed_over,     // another instance has the launch; end with status 0
  };
  Outcome outcome;
  // Null without a service; the application takes its launches through
  // its ForwardedLaunches side.
  std::unique_ptr<Service> service;
};

// Claims `bus_name`, or forwards `argv` (this launch's arguments as
// the system gave them, program path first) and the working directory to its
// owner. Prints nothing either way.
[[nodiscard]] Claim claim_or_hand_over(std::string_view bus_name, std::span<const std::string> argv);

}  // namespace quillon::single_instance
