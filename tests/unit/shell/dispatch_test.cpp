// Page requests that passed the bridge's own checks, sent through the
// program's real access policy to components and the router.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "embedded_config/build_context.hpp"
#include "quillon/build_settings.hpp"

namespace quillon::shell {
namespace {

// Sends requests through detail::dispatch with a real build context but with handlers that only
// record. Separate lists for the component and the router show which side served a command, and
// empty lists show that a refusal came before either. gtest builds a new fixture for each test, so
// the lists start empty.
class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    auto context = config::build_context();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a state_
    // that is still null.
    ASSERT_TRUE(context.has_value()) << context.error();
    state_ = std::make_shared<App::State>();
    state_->self = state_;
    state_->context = std::make_shared<config::AppContext>(std::move(*context));
    Component core{.name = "app"};
    // This command belongs to a component and is not added to the router, so the two ways of
    // serving a command can be told apart.
    core.commands.emplace("shell_app_name", [this](Invocation call) {
      component_calls_.push_back(call.request.command);
      call.responder.resolve("Quillon");
    });
    state_->components.push_back(std::move(core));
    CommandRouter router;
    for (const char* name : {"clipboard_read", "clipboard_write"}) {
      // Only clipboard_write declares that it takes an attachment. With clipboard_read refusing
      // one, the same bytes can be tried against both settings.
      const Attachment attachment =
          std::string_view(name) == "clipboard_write" ? Attachment::taken : Attachment::refused;
      router.add(
          name,
          [this](Invocation call) {
            router_calls_.push_back(call.request.command);
            // The attachment is recorded even when absent, so this list keeps step with
            // router_calls_.
            attachments_.push_back(call.request.attachment);
            call.responder.resolve(nullptr);
          },
          attachment);
    }
    state_->router = std::move(router);
  }

  // Sends one request and answers how it was settled.
  Result<nlohmann::json> send(std::string command, std::string url, bool own_page = false, std::string window = "main",
                              std::optional<std::vector<std::uint8_t>> attachment = std::nullopt) {
    // The callback writes to this local by reference, so the request has to be settled before
    // dispatch returns. The recording handlers answer at once; one that kept its responder for
    // later would not fit this helper.
    std::optional<Result<nlohmann::json>> outcome;
    detail::dispatch(App(state_),
                     PageRequest{.command = std::move(command),
                                 .args = nlohmann::json::object(),
                                 .window_label = window,
                                 .url = std::move(url),
                                 .own_page = own_page,
                                 .attachment = std::move(attachment)},
                     Responder([&](Result<nlohmann::json> result) { outcome = std::move(result); }));
    // ASSERT cannot be used in a function that returns a value. The check therefore records the
    // failure, and the placeholder error below lets the caller carry on.
    EXPECT_TRUE(outcome.has_value()) << "the request was left unsettled";
    return outcome.value_or(fail("unsettled"));
  }

  std::shared_ptr<App::State> state_;
  std::vector<std::string> component_calls_;
  std::vector<std::string> router_calls_;
  std::vector<std::optional<std::vector<std::uint8_t>>> attachments_;
};

// Built from the configured workspace origin, so the test pages follow that setting.
const std::string session_page = std::string(build::workspace_origin) + "/session/abc";
const std::string launch_page = "quillon-app://app.invalid/index.html";

TEST_F(Dispatch, hands_the_clipboard_commands_of_a_session_page_to_the_router) {
  EXPECT_TRUE(send("clipboard_read", session_page).has_value());
  // The query and the fragment must not affect whether the address counts as a session page.
  EXPECT_TRUE(send("clipboard_write", session_page + "?q=1#f").has_value());
  EXPECT_EQ(router_calls_, (std::vector<std::string>{"clipboard_read", "clipboard_write"}));
}

TEST_F(Dispatch, refuses_by_the_policy_before_the_router_or_a_component_sees_the_request) {
  struct Case {
    std::string command;
    std::string url;
    bool own_page;
    std::string window;
  };
  // The address and the own-page flag are given separately here, since dispatch takes both as
  // already determined. The path "/sessions/x" guards against matching the bare prefix "/session",
  // which would let it through.
  const Case cases[] = {
      {"shell_app_name", session_page, false, "main"},  // core commands are for own pages
      {"notice_alert", session_page, false, "main"},    // page dialogs and links need no command
      {"notice_confirm", launch_page, true, "main"},
      {"link_launch", session_page, false, "main"},
      {"no_such_command", session_page, false, "main"},  // unknown names never reach the router
      {"no_such_command", launch_page, true, "main"},
      {"Clipboard_read", session_page, false, "main"},  // names match byte for byte
      {"clipboard_read ", session_page, false, "main"},
      {"clipboard_read", launch_page, true, "main"},  // own pages get no clipboard
      {"clipboard_read", std::string(build::workspace_origin) + "/", false, "main"},
      {"clipboard_read", std::string(build::workspace_origin) + "/sessions/x", false, "main"},
      {"clipboard_read", session_page, false, "other"},  // only the main window
      {"shell_app_name", launch_page, true, "other"},
  };
  for (const auto& c : cases) {
    auto outcome = send(c.command, c.url, c.own_page, c.window);
    ASSERT_FALSE(outcome.has_value()) << c.command << " " << c.url;
    // Unknown names get the same refusal as known but forbidden ones, not the "not found" text,
    // because the policy answers before any lookup.
    EXPECT_EQ(outcome.error(), "Command " + c.command + " not allowed by ACL") << c.url;
  }
  // Checked once after the loop: the lists gather calls over the whole table, so a single leak
  // from any row would show.
  EXPECT_TRUE(router_calls_.empty());
  EXPECT_TRUE(component_calls_.empty());
}

TEST_F(Dispatch, serves_core_commands_to_own_pages_in_the_main_window) {
  auto outcome = send("shell_app_name", launch_page, true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "Quillon");
  EXPECT_EQ(component_calls_, (std::vector<std::string>{"shell_app_name"}));
}

TEST_F(Dispatch, hands_an_attachment_only_to_a_command_that_takes_one) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  struct Case {
    std::string command;
    std::string url;
    bool own_page;
    std::string refusal;  // empty: served
  };
  // The second and third rows pass the policy and fail on the attachment alone, one in the router
  // and one in a component. The last row names a command that does take attachments, so its
  // refusal can only come from the policy.
  const Case cases[] = {
      {"clipboard_write", session_page, false, ""},
      {"clipboard_read", session_page, false, "Command clipboard_read takes no attachment"},
      {"shell_app_name", launch_page, true, "Command shell_app_name takes no attachment"},
      // The access policy answers first.
      {"clipboard_write", launch_page, true, "Command clipboard_write not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.url);
    auto outcome = send(c.command, c.url, c.own_page, "main", bytes);
    if (c.refusal.empty()) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error();
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), c.refusal);
    }
  }
  // Only the first row reaches a handler. A refused attachment stops the whole command; it is not
  // run with the bytes left out.
  EXPECT_EQ(router_calls_, (std::vector<std::string>{"clipboard_write"}));
  EXPECT_EQ(attachments_, (std::vector<std::optional<std::vector<std::uint8_t>>>{bytes}));
  EXPECT_TRUE(component_calls_.empty());
}

TEST_F(Dispatch, answers_not_found_for_a_granted_command_that_nothing_serves) {
  // Taking the router away leaves the policy as it was. The command is still granted, so the error
  // changes from "not allowed" to "not found".
  state_->router.reset();
  auto outcome = send("clipboard_read", session_page);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Command clipboard_read not found");
}

}  // namespace
}  // namespace quillon::shell
