// The program's access policy, checked through the policy the embedded
// configuration builds: who may call the clipboard commands and the core
// commands, and that nothing else is granted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "embedded_config/build_context.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"
#include "test_support/built_context.hpp"

namespace {

using namespace quillon::config;

// The build's settings as strings, so that the tests can join them to paths. Cases that change
// only the path or query start from origin; those that change the scheme, port, user or host spell
// the URL out from host or domain.
const std::string origin(quillon::build::workspace_origin);
const std::string host(quillon::build::workspace_host);
const std::string domain(quillon::build::product_domain);

// Refers into the context that built_context() hands out, so the tests check the policy as built
// and not a copy set up for them.
const AccessPolicy& policy() { return quillon::test::built_context().policy; }

// Asks for both commands and fails the running test when the answers differ. Without that check, a
// page granted only one of them would yield false and pass as refused.
bool clipboard_allowed(const std::string& url, std::string_view window = "main") {
  const bool read = policy().allows("clipboard_read", window, RemotePage{url});
  const bool write = policy().allows("clipboard_write", window, RemotePage{url});
  EXPECT_EQ(read, write) << "the two clipboard commands share one grant: " << url;
  return read && write;
}

// The path has to begin with /session/ once the URL is parsed. Query and fragment play no part:
// ?next=/other does no harm, and /x/../session/abc counts as /session/abc.
TEST(AccessPolicy, admits_workspace_session_pages_in_the_main_window) {
  const std::vector<std::string> admitted = {
      origin + "/session/",
      origin + "/session/abc",
      origin + "/session/abc/def",
      origin + "/session/abc?tab=1",
      origin + "/session/abc#notes",
      origin + "/session/?x=1#y",
      origin + "/session/abc?next=/other#frag",
      "https://" + host + ":443/session/abc",   // the default port, written out
      "https://" + host + ":0443/session/abc",  // the default port with a leading zero
      "HTTPS://" + host + "/session/abc",       // scheme and host are normalised
      "https://" + host + "/session/%7Euser",   // percent-encoded path
      "https://" + host + "/x/../session/abc",  // dot segments resolved first
  };
  for (const auto& url : admitted) EXPECT_TRUE(clipboard_allowed(url)) << url;
}

// The mirror of the test above: /session without its closing slash is no match, and a /session/ in
// the query or fragment does not make up for it. Port 80 is the default of http, not of https, so
// it makes another origin, as does a dot after the host.
TEST(AccessPolicy, refuses_pages_outside_the_workspace_session_paths) {
  const std::vector<std::string> refused = {
      origin,
      origin + "/",
      origin + "/session",
      origin + "/session?x=/session/",
      origin + "/session#/session/",
      origin + "/sessions/x",
      origin + "/sessionx/",
      origin + "/Session/abc",
      origin + "/api/session/abc",
      origin + "/x/session/",
      origin + "/session/%2e%2e/admin",  // an encoded ".." leaves the session path
      origin + "/session/../admin",
      "http://" + host + "/session/abc",
      "https://" + host + ":8443/session/abc",
      "https://" + host + ":444/session/abc",
      "https://" + host + ":80/session/abc",
      "https://user@" + host + "/session/abc",
      "https://user:secret@" + host + "/session/abc",
      "https://:secret@" + host + "/session/abc",
      "https://other." + domain + "/session/abc",
      "https://" + domain + "/session/abc",
      "https://sub." + host + "/session/abc",
      "https://" + host + ".evil.example/session/abc",
      "https://" + host + "./session/abc",
      "wss://" + host + "/session/abc",
      "not a url",
      "",
  };
  for (const auto& url : refused) EXPECT_FALSE(clipboard_allowed(url)) << url;
}

TEST(AccessPolicy, refuses_the_clipboard_in_any_window_but_main) {
  const std::string session = origin + "/session/abc";
  // The page is one that main is granted, so only the window name can cause the refusal. Case,
  // blanks and a longer name each count as a difference.
  for (std::string_view window : {"other", "Main", "main ", " main", "", "main2", "settings"})
    EXPECT_FALSE(clipboard_allowed(session, window)) << "window '" << window << "'";
}

TEST(AccessPolicy, matches_command_names_byte_for_byte) {
  const RemotePage session{origin + "/session/abc"};
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal: "clipboard_read\0" is 15 bytes long. As a plain
  // C string it would end at the NUL and be the real, granted name.
  for (std::string_view name :
       {"Clipboard_read"sv, "CLIPBOARD_WRITE"sv, "clipboard_read "sv, " clipboard_write"sv, "clipboard_read\t"sv,
        "clipboard-read"sv, "clipboard_readx"sv, "clipboard"sv, "clipboard_read\0"sv, ""sv})
    EXPECT_FALSE(policy().allows(name, "main", session)) << "'" << name << "'";
}

TEST(AccessPolicy, grants_the_core_commands_to_own_pages_in_the_main_window_only) {
  for (std::string_view command : commands::core) {
    EXPECT_TRUE(policy().allows(command, "main", OwnPage{})) << command;
    EXPECT_FALSE(policy().allows(command, "other", OwnPage{})) << command;
    // The session page may use the clipboard, yet that grant must not carry over to the core
    // commands.
    EXPECT_FALSE(policy().allows(command, "main", RemotePage{origin + "/session/abc"})) << command;
    EXPECT_FALSE(policy().allows(command, "main", RemotePage{origin + "/"})) << command;
  }
}

// Asked in the main window, where own pages do hold the core commands, so the refusal comes from
// the kind of page and not from the window.
TEST(AccessPolicy, refuses_the_clipboard_to_own_pages) {
  EXPECT_FALSE(policy().allows("clipboard_read", "main", OwnPage{}));
  EXPECT_FALSE(policy().allows("clipboard_write", "main", OwnPage{}));
}

TEST(AccessPolicy, grants_nothing_beyond_the_clipboard_and_core_commands) {
  // What a page might ask for beyond its grants: the program's own other
  // features and what other shells offer their pages.
  const std::vector<std::string> others = {
      "open_url",          "open_external",  "shell_open", "exec", "run_command", "read_file", "write_file",
      "check_for_updates", "install_update", "restart",    "quit", "eval",        "set_title", "window_close"};
  // Own pages hold the core grant, the session page holds the clipboard grant, and the workspace
  // root holds neither. With 14 commands and two windows this makes 84 refusals.
  const std::vector<PageOrigin> pages = {OwnPage{}, RemotePage{origin + "/session/abc"}, RemotePage{origin + "/"}};
  for (const auto& command : others) {
    for (const auto& page : pages) {
      for (std::string_view window : {"main", "other"}) {
        EXPECT_FALSE(policy().allows(command, window, page)) << command << " in " << window;
      }
    }
  }
}

}  // namespace
