/*
 * Checks both halves of answering a command: CommandRouter finds a handler by its exact name, and
 * Responder delivers one answer to whoever waits. Settled plays the waiting side and counts the
 * answers. When the router knows no handler, the responder stays with the caller, who must settle
 * it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/command.hpp"

namespace quillon::shell {
namespace {

// Collects what a responder was settled with.
struct Settled {
  int calls = 0;
  std::optional<Result<nlohmann::json>> outcome;
  // The callback keeps a pointer to this object, and a responder dropped unanswered still calls
  // it. Declare Settled before its responder, so that it is destroyed later, and do not move it in
  // between.
  Responder responder() {
    return Responder([this](Result<nlohmann::json> result) {
      ++calls;
      outcome = std::move(result);
    });
  }
};

Invocation invocation_for(std::string command, Responder responder) {
  // The handlers in these tests use only the request and the responder, so the App needs no state
  // behind it.
  return Invocation{App(nullptr), PageRequest{.command = std::move(command)}, std::move(responder)};
}

TEST(CommandRouter, routes_only_names_that_match_byte_for_byte) {
  std::vector<std::string> started;
  CommandRouter router;
  router.add("clipboard_read", [&](Invocation call) {
    started.push_back(call.request.command);
    call.responder.resolve("text");
  });
  router.add("clipboard_write", [&](Invocation call) {
    started.push_back(call.request.command);
    call.responder.resolve(nullptr);
  });

  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"clipboard_read", true},
      {"clipboard_write", true},
      {"Clipboard_read", false},
      {"clipboard_read ", false},
      {" clipboard_read", false},
      {"clipboard", false},
      {"", false},
      {"shell_app_name", false},
  };
  for (const auto& c : cases) {
    Settled settled;
    auto call = invocation_for(c.name, settled.responder());
    // route receives the call as an lvalue and may take it over only on a match; otherwise the
    // responder used below would already be gone.
    EXPECT_EQ(router.route(call), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(settled.calls, 1) << c.name;
    } else {
      // The caller still holds the unsettled responder and answers itself.
      EXPECT_EQ(settled.calls, 0) << c.name;
      call.responder.reject(not_found_message(c.name));
      ASSERT_TRUE(settled.outcome.has_value());
      EXPECT_EQ(settled.outcome->error(), "Command " + c.name + " not found");
    }
  }
  EXPECT_EQ(started, (std::vector<std::string>{"clipboard_read", "clipboard_write"}));
}

TEST(Responder, settles_once_and_ignores_later_answers) {
  Settled settled;
  auto responder = settled.responder();
  responder.resolve(42);
  responder.reject("too late");
  responder.resolve(7);
  EXPECT_EQ(settled.calls, 1);
  ASSERT_TRUE(settled.outcome->has_value());
  // The first star opens the optional, the second the Result inside it.
  EXPECT_EQ(**settled.outcome, 42);
}

TEST(Responder, rejects_when_dropped_without_an_answer) {
  Settled settled;
  { auto responder = settled.responder(); }
  EXPECT_EQ(settled.calls, 1);
  ASSERT_FALSE(settled.outcome->has_value());
  EXPECT_EQ(settled.outcome->error(), "the command ended without an answer");
}

TEST(Responder, hands_its_duty_over_when_moved) {
  Settled settled;
  // The optional lets the test destroy the moved-from responder while the second one is still
  // alive.
  std::optional<Responder> first(settled.responder());
  Responder second = std::move(*first);
  // The moved-from responder no longer holds the promise: ending it
  // rejects nothing.
  first.reset();
  EXPECT_EQ(settled.calls, 0);
  second.resolve("done");
  EXPECT_EQ(settled.calls, 1);
}

TEST(RefusalTexts, name_the_command) {
  EXPECT_EQ(not_allowed_message("clipboard_read"), "Command clipboard_read not allowed by ACL");
  EXPECT_EQ(not_found_message("x y"), "Command x y not found");
}

}  // namespace
}  // namespace quillon::shell
