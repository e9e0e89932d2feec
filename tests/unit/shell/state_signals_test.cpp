// Handlers connected with the application's state as data keep that state
// alive for as long as the instance can still call them.
#include <gtest/gtest.h>

#include <memory>

#include <gio/gio.h>

#include "app_state.hpp"
#include "state_signals.hpp"

namespace quillon::shell {
namespace {

struct Called {
  static inline App::State* data = nullptr;
  static void on_activate(GSimpleAction*, GVariant*, gpointer state) { data = static_cast<App::State*>(state); }
};

TEST(StateSignals, the_state_lives_until_the_instance_lets_go_of_the_handler) {
  auto state = std::make_shared<App::State>();
  state->self = state;
  App::State* const address = state.get();
  const std::weak_ptr<App::State> watched = state;
  GSimpleAction* action = g_simple_action_new("act", nullptr);
  detail::connect_holding_state(action, "activate", G_CALLBACK(Called::on_activate), *state);

  // The maker lets go first: the connection still holds the state, and
  // the handler gets it as its data.
  state.reset();
  ASSERT_FALSE(watched.expired());
  Called::data = nullptr;
  g_action_activate(G_ACTION(action), nullptr);
  EXPECT_EQ(Called::data, address);

  g_object_unref(action);
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace quillon::shell
