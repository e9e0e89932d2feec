#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "single_instance/single_instance.hpp"
#include "test_support/scoped_env.hpp"

// GLib and GIO are not built with ThreadSanitizer, so the hand-over of
// memory between the caller and GDBus's worker thread happens through
// synchronisation it cannot see, and it reports races inside those
// libraries. Races with a frame of our own code outside them still count.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\n";
}

namespace quillon::single_instance {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;

// A name of the test's own on its private bus.
constexpr std::string_view test_bus_name = "org.example.QuillonTest.SingleInstance";

// A private session bus for the test, ended with it.
class PrivateBus {
 public:
  PrivateBus() {
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << "dbus-daemon: " << error->message;
      g_error_free(error);
      return;
    }
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// Everything a handler saw, for the test thread to wait on.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> launches;
  std::vector<std::thread::id> threads;

  LaunchHandler handler() {
    return [this](const std::vector<std::string>& argv) {
      std::lock_guard lock(mutex);
      launches.push_back(argv);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return launches.size() >= count; });
  }
};

class SingleInstance : public ::testing::Test {
 protected:
  PrivateBus bus;
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};

  Claim claim(const std::vector<std::string>& args) { return claim_or_hand_over(test_bus_name, args); }
};

TEST(BusNames, derive_the_object_path_from_the_bus_name) {
  EXPECT_EQ(object_path_for("org.example.Tool.SingleInstance"), "/org/example/Tool/SingleInstance");
  EXPECT_EQ(object_path_for("org.my-app.Tool"), "/org/my_app/Tool");
  EXPECT_EQ(object_path_for("/already.rooted"), "/already/rooted");
}

TEST(ForwardedArguments, keep_their_places_with_non_utf8_ones_emptied) {
  const std::vector<std::string> strings{"/usr/bin/quillon-native-app", "quillon://auth/callback?code=a", "caf\xe9",
                                         "\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(forwardable_arguments(strings),
            (std::vector<std::string>{"/usr/bin/quillon-native-app", "quillon://auth/callback?code=a", "",
                                      "\xc3\xa9t\xc3\xa9"}));
}

TEST_F(SingleInstance, hands_a_later_launch_over_to_the_first_on_the_service_thread) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  Seen seen;
  first.service->set_handler(seen.handler());

  Claim later = claim({"/usr/bin/quillon-native-app", "quillon://auth/callback?code=abc"});
  EXPECT_EQ(later.outcome, Claim::Outcome::handed_over);
  EXPECT_EQ(later.service, nullptr);
  ASSERT_TRUE(seen.wait_for(1));
  EXPECT_EQ(seen.launches[0],
            (std::vector<std::string>{"/usr/bin/quillon-native-app", "quillon://auth/callback?code=abc"}));
  EXPECT_NE(seen.threads[0], std::this_thread::get_id());
}

TEST_F(SingleInstance, replays_launches_that_came_before_the_handler_in_order) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  ASSERT_EQ(claim({"q", "one"}).outcome, Claim::Outcome::handed_over);
  ASSERT_EQ(claim({"q", "two"}).outcome, Claim::Outcome::handed_over);

  Seen seen;
  first.service->set_handler(seen.handler());
  ASSERT_TRUE(seen.wait_for(2));
  EXPECT_EQ(seen.launches[0], (std::vector<std::string>{"q", "one"}));
  EXPECT_EQ(seen.launches[1], (std::vector<std::string>{"q", "two"}));
  EXPECT_EQ(seen.threads[0], std::this_thread::get_id());
}

TEST_F(SingleInstance, serves_one_launch_at_a_time) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  first.service->set_handler([&](const std::vector<std::string>&) {
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(50ms);
    --inside;
    ++done;
  });
  std::vector<std::thread> launches;
  for (int i = 0; i < 3; ++i) launches.emplace_back([&] { (void)claim({"q"}); });
  for (auto& t : launches) t.join();
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(most.load(), 1);
}

TEST_F(SingleInstance, answers_a_call_of_other_types_with_an_error_and_carries_on) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  Seen seen;
  first.service->set_handler(seen.handler());

  GDBusConnection* peer = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(peer, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(peer, test_bus_name.data(), "/org/example/QuillonTest/SingleInstance",
                                                "org.SingleInstance.DBus", "ExecuteCallback",
                                                g_variant_new("(ss)", "quillon://auth/callback?code=x", "/"), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  EXPECT_EQ(reply, nullptr);
  ASSERT_NE(error, nullptr);
  gchar* remote = g_dbus_error_get_remote_error(error);
  EXPECT_STREQ(remote, "org.freedesktop.DBus.Error.InvalidArgs");
  g_free(remote);
  g_error_free(error);
  g_object_unref(peer);

  ASSERT_EQ(claim({"q", "after"}).outcome, Claim::Outcome::handed_over);
  ASSERT_TRUE(seen.wait_for(1));
  EXPECT_EQ(seen.launches.size(), 1u);
  EXPECT_EQ(seen.launches[0], (std::vector<std::string>{"q", "after"}));
}

TEST_F(SingleInstance, releases_the_name_when_the_first_instance_ends) {
  {
    Claim first = claim({"quillon-native-app"});
    ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  }
  Claim next = claim({"quillon-native-app"});
  EXPECT_EQ(next.outcome, Claim::Outcome::first_instance);
}

TEST_F(SingleInstance, releases_the_name_on_request_before_the_service_ends) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  first.service->release_name();
  first.service->release_name();
  Claim next = claim({"quillon-native-app"});
  EXPECT_EQ(next.outcome, Claim::Outcome::first_instance);
}

// Another process's connection to the test's bus, as a launch made while
// the name was free has: it takes the name and may let it go again.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& address)
      : connection_(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}
  ~OtherProcess() {
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // The bus daemon's answer to RequestName, or to ReleaseName (1: done).
  guint32 call(const char* method, GVariant* parameters) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 answer = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    return answer;
  }
  bool take() { return call("RequestName", g_variant_new("(su)", test_bus_name.data(), 4u)) == 1; }
  bool let_go() { return call("ReleaseName", g_variant_new("(s)", test_bus_name.data())) == 1; }
  [[nodiscard]] GDBusConnection* connection() const { return connection_; }

 private:
  GDBusConnection* connection_;
};

TEST_F(SingleInstance, takes_the_name_back_once_another_process_that_held_it_for_a_moment_lets_it_go) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  Seen seen;
  first.service->set_handler(seen.handler());
  first.service->release_name();
  OtherProcess other(bus.address());
  ASSERT_TRUE(other.take());
  std::thread lets_go([&] {
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(other.let_go());
  });
  EXPECT_TRUE(first.service->reclaim_name());
  lets_go.join();
  // Later launches come to this process again.
  ASSERT_EQ(claim({"q", "after"}).outcome, Claim::Outcome::handed_over);
  ASSERT_TRUE(seen.wait_for(1));
  EXPECT_EQ(seen.launches[0], (std::vector<std::string>{"q", "after"}));
}

TEST_F(SingleInstance, tells_that_the_name_is_lost_when_another_process_keeps_it) {
  Claim first = claim({"quillon-native-app"});
  ASSERT_EQ(first.outcome, Claim::Outcome::first_instance);
  first.service->release_name();
  OtherProcess other(bus.address());
  ASSERT_TRUE(other.take());
  EXPECT_FALSE(first.service->reclaim_name());
  // The name stays the other process's.
  EXPECT_TRUE(other.let_go());
}

// The first instance of another build, on its own connection: it serves the
// method as every build publishes it and records the body of each call.
class OtherBuildsService {
 public:
  explicit OtherBuildsService(const std::string& address) : other_(address) {
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.SingleInstance.DBus'><method name='ExecuteCallback'>"
        "<arg type='as' name='argv' direction='in'/><arg type='s' name='cwd' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto& service = *static_cast<OtherBuildsService*>(self);
          service.types = g_variant_get_type_string(parameters);
          gchar** argv = nullptr;
          const gchar* cwd = nullptr;
          g_variant_get(parameters, "(^as&s)", &argv, &cwd);
          for (gchar** arg = argv; *arg != nullptr; ++arg) service.argv.emplace_back(*arg);
          service.cwd = cwd;
          g_strfreev(argv);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(other_.connection(), "/org/example/QuillonTest/SingleInstance",
                                                      node_->interfaces[0], &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  ~OtherBuildsService() {
    if (registration_ != 0) g_dbus_connection_unregister_object(other_.connection(), registration_);
    g_dbus_node_info_unref(node_);
    g_main_context_unref(context_);
  }
  OtherBuildsService(const OtherBuildsService&) = delete;
  OtherBuildsService& operator=(const OtherBuildsService&) = delete;

  bool take() { return registration_ != 0 && other_.take(); }
  // Serves calls on the calling thread until one has come, for at most 10 s.
  bool serve_one() {
    bool expired = false;
    GSource* limit = g_timeout_source_new_seconds(10);
    g_source_set_callback(
        limit,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(limit, context_);
    while (types.empty() && !expired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
    return !types.empty();
  }

  // The call's body: its types and its two values.
  std::string types;
  std::vector<std::string> argv;
  std::string cwd;

 private:
  OtherProcess other_;
  GMainContext* context_ = g_main_context_new();
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
};

TEST_F(SingleInstance, hands_a_later_launch_over_with_its_working_directory_as_every_build_expects) {
  // Builds before and after this one read (as, s): the working directory
  // still travels, although this program does nothing with it.
  OtherBuildsService running(bus.address());
  ASSERT_TRUE(running.take());
  std::thread later([this] {
    EXPECT_EQ(claim({"/usr/bin/quillon-native-app", "quillon://auth/callback?code=abc"}).outcome,
              Claim::Outcome::handed_over);
  });
  EXPECT_TRUE(running.serve_one());
  later.join();
  EXPECT_EQ(running.types, "(ass)");
  EXPECT_EQ(running.argv,
            (std::vector<std::string>{"/usr/bin/quillon-native-app", "quillon://auth/callback?code=abc"}));
  EXPECT_EQ(running.cwd, forwardable_working_directory());
  EXPECT_FALSE(running.cwd.empty());
}

TEST(SingleInstanceWithoutBus, starts_as_a_first_instance_without_the_service) {
  const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus");
  const std::vector<std::string> args{"quillon-native-app"};
  const Claim claim = claim_or_hand_over(test_bus_name, args);
  EXPECT_EQ(claim.outcome, Claim::Outcome::no_bus);
  EXPECT_EQ(claim.service, nullptr);
}

}  // namespace
}  // namespace quillon::single_instance
