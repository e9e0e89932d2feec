#include "single_instance/single_instance.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quillon::single_instance {
namespace {

// A later launch waits this long for the running instance to take its
// command line. The running instance answers once it has handed the launch
// to its window, which takes milliseconds; past this bound it is stuck, and
// the later launch must not linger on the desktop because of it.
constexpr int hand_over_reply_limit_ms = 10'000;

// Releasing the name at exit is one round trip to the bus daemon; a bus that
// does not answer in this time must not keep the program from ending.
constexpr int release_reply_limit_ms = 2'000;

// The name request is one round trip to the bus daemon, which answers at
// once unless it is stuck; then the program starts without the service.
constexpr int request_name_reply_limit_ms = 5'000;

// After a restart that could not start the new process, the name is asked
// for again until it is ours or this long has passed: the bus may be slow
// to answer, and a launch made while the name was free may hold it for a
// moment. Past this the name counts as lost, and the user is told.
constexpr auto reclaim_window = std::chrono::seconds(3);
// The pause between two requests for the name within that window.
constexpr auto reclaim_pause = std::chrono::milliseconds(200);

// Flags and answers of the bus daemon's RequestName.
constexpr guint32 name_flag_do_not_queue = 4;
constexpr guint32 reply_primary_owner = 1;
constexpr guint32 reply_exists = 3;
constexpr guint32 reply_already_owner = 4;

// The published interface: the one method and its argument types.
std::string introspection_xml() {
  std::string xml = "<node><interface name='";
  xml += bus_interface;
  xml += "'><method name='";
  xml += bus_method;
  xml += "'><arg type='as' name='argv' direction='in'/><arg type='s' name='cwd' direction='in'/>";
  xml += "</method></interface></node>";
  return xml;
}

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Connection =
    std::unique_ptr<GDBusConnection, Deleter<GDBusConnection, [](GDBusConnection* c) { g_object_unref(c); }>>;
using Context = std::unique_ptr<GMainContext, Deleter<GMainContext, g_main_context_unref>>;
using Loop = std::unique_ptr<GMainLoop, Deleter<GMainLoop, g_main_loop_unref>>;
using NodeInfo = std::unique_ptr<GDBusNodeInfo, Deleter<GDBusNodeInfo, g_dbus_node_info_unref>>;
using Reply = std::unique_ptr<GVariant, Deleter<GVariant, g_variant_unref>>;

// A private connection, so that nothing else in the process shares it and
// closing it at exit cannot end the process.
Connection connect_to_session_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return Connection(connection);
}

// Never queue for the name and never let a later owner take it over: the
// answer tells at once whether another instance owns it. 0 when the bus did
// not answer.
guint32 request_name_answer(GDBusConnection* connection, const std::string& name,
                            int reply_limit_ms = request_name_reply_limit_ms) {
  Reply reply(
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), name_flag_do_not_queue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, reply_limit_ms, nullptr, nullptr));
  guint32 answer = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &answer);
  return answer;
}

bool request_name(GDBusConnection* connection, const std::string& name, int reply_limit_ms) {
  const guint32 answer = request_name_answer(connection, name, reply_limit_ms);
  return answer == reply_primary_owner || answer == reply_already_owner;
}

}  // namespace

struct Service::State {
  Connection connection;
  std::string bus_name;
  Context context{g_main_context_new()};
  Loop loop{g_main_loop_new(context.get(), FALSE)};
  NodeInfo node;
  guint registration = 0;
  std::thread thread;

  // Held while a launch is handed to the handler, so launches are handled
  // one at a time and early launches are replayed before later ones.
  std::mutex serving;
  std::mutex releasing;
  std::string released_name;  // guarded by releasing; the name release_name gave back
  LaunchHandler handler;
  std::deque<std::vector<std::string>> early;

  void serve(std::vector<std::string> launch) {
    std::lock_guard lock(serving);
    if (handler) {
      handler(launch);
      return;
    }
    if (early.size() == max_early_launches) early.pop_front();
    early.push_back(std::move(launch));
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // The bus library has already checked the body against the published
    // signature and answered a call of other types with its own error.
    // The working directory, the body's second value, is of no use here.
    if (method != nullptr && method == bus_method) {
      gchar** argv = nullptr;
      g_variant_get_child(parameters, 0, "^as", &argv);
      std::vector<std::string> launch;
      for (gchar** arg = argv; arg != nullptr && *arg != nullptr; ++arg) launch.emplace_back(*arg);
      g_strfreev(argv);
      static_cast<State*>(data)->serve(std::move(launch));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Exports the object with method calls dispatched to this service's own
  // context, which its thread runs once the name is ours.
  bool export_object(const std::string& object_path) {
    node.reset(g_dbus_node_info_new_for_xml(introspection_xml().c_str(), nullptr));
    if (!node) return false;
    static const GDBusInterfaceVTable vtable = {&State::on_method_call, nullptr, nullptr, {}};
    g_main_context_push_thread_default(context.get());
    registration = g_dbus_connection_register_object(connection.get(), object_path.c_str(), node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context.get());
    return registration != 0;
  }

  void start_serving() {
    thread = std::thread([this] {
      g_main_context_push_thread_default(context.get());
      g_main_loop_run(loop.get());
      g_main_context_pop_thread_default(context.get());
    });
  }

  ~State() {
    if (thread.joinable()) {
      g_main_context_invoke(
          context.get(),
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop.get());
      thread.join();
    }
    if (registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
    release_name();
    if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  }

  // Releases the name explicitly, so that the next launch becomes the first
  // instance at once rather than when the bus notices this process left.
  void release_name() {
    std::string name;
    {
      std::lock_guard lock(releasing);
      name.swap(bus_name);
      released_name = name.empty() ? released_name : name;
    }
    if (name.empty()) return;
    Reply reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, release_reply_limit_ms, nullptr, nullptr));
  }
};

Service::Service(std::unique_ptr<State> state) : state_(std::move(state)) {}
Service::~Service() = default;

void Service::set_handler(LaunchHandler handler) {
  std::lock_guard lock(state_->serving);
  state_->handler = std::move(handler);
  while (!state_->early.empty()) {
    const std::vector<std::string> launch = std::move(state_->early.front());
    state_->early.pop_front();
    state_->handler(launch);
  }
}

void Service::release_name() { state_->release_name(); }

bool Service::reclaim_name() {
  std::string name;
  {
    std::lock_guard lock(state_->releasing);
    if (!state_->bus_name.empty()) return true;  // never given back
    name = state_->released_name;
  }
  if (name.empty()) return false;
  // The object is still exported on this connection, so once the name is
  // ours again later launches reach the handler as before.
  const auto deadline = std::chrono::steady_clock::now() + reclaim_window;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (request_name(state_->connection.get(), name, static_cast<int>(std::max<long long>(left, 1)))) break;
    if (std::chrono::steady_clock::now() + reclaim_pause >= deadline) return false;
    std::this_thread::sleep_for(reclaim_pause);
  }
  std::lock_guard lock(state_->releasing);
  state_->bus_name = name;
  return true;
}

Claim claim_or_hand_over(std::string_view bus_name, std::span<const std::string> argv) {
  const std::string name(bus_name);
  const std::string object_path = object_path_for(name);

  auto state = std::make_unique<Service::State>();
  state->connection = connect_to_session_bus();
  if (!state->connection || !state->export_object(object_path)) {
    return Claim{Claim::Outcome::no_bus, nullptr};
  }

  const guint32 answer = request_name_answer(state->connection.get(), name);
  if (answer == reply_primary_owner || answer == reply_already_owner) {
    state->bus_name = name;
    state->start_serving();
    return Claim{Claim::Outcome::first_instance, std::make_unique<Service>(std::move(state))};
  }
  if (answer != reply_exists) return Claim{Claim::Outcome::no_bus, nullptr};

  // A later launch: hand the command line over on the same connection, with
  // the working directory that the method's signature asks for. The reply
  // and any error are of no consequence; the launch ends either way.
  const std::vector<std::string> args = forwardable_arguments(argv);
  const std::string cwd = forwardable_working_directory();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& arg : args) g_variant_builder_add(&builder, "s", arg.c_str());
  Reply handed(g_dbus_connection_call_sync(state->connection.get(), name.c_str(), object_path.c_str(),
                                           bus_interface.data(), bus_method.data(),
                                           g_variant_new("(ass)", &builder, cwd.c_str()), nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, hand_over_reply_limit_ms, nullptr, nullptr));
  return Claim{Claim::Outcome::handed_over, nullptr};
}

}  // namespace quillon::single_instance
