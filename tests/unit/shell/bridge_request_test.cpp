/*
 * Pins how a page's request becomes a command name, arguments and perhaps an attachment, and how a
 * result becomes reply text. The request tests follow the shell's order: check_caller judges the
 * address and the origin, and the body is then parsed with the command name which that step
 * returned. Refusals are compared as whole strings, so a change of wording in the bridge shows up
 * here. The Transport values are filled in by hand, without a window or a web engine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace quillon::shell::bridge {
namespace {

// The path, query and fragment are there on purpose: an Origin header holds only scheme, host and
// port, so comparing it with this whole URL could not match.
const std::string workspace_page = "https://tech.quillon.example/session/abc?x=1#y";
const std::string launch_page = "quillon-app://app.invalid/index.html";

// A request as the shell handles it: the caller is admitted first, then its
// arguments are read.
struct Checked {
  std::string command;
  nlohmann::json args;
  bool own_page = false;
};

Result<Checked> check(const Transport& transport) {
  // A refusal ends the function here, so read_args is not reached for a caller that was turned
  // away.
  Caller caller = QUILLON_TRY(check_caller(transport));
  nlohmann::json args = QUILLON_TRY(read_args(caller.command, transport.body));
  // The name is moved out only in this last step, because read_args still needs it for its error
  // text.
  return Checked{std::move(caller.command), std::move(args), caller.own_page};
}

// The defaults make a well-formed clipboard_read call, so a test spells out only the part it is
// about. The origin is optional because a missing header differs from an empty one. The views are
// passed on as they come, so the text behind them should outlive the Transport.
Transport request(std::optional<std::string> origin, std::string_view top, std::string_view path = "/clipboard_read",
                  std::string_view body = "{}", std::string_view method = "POST") {
  return Transport{.method = method, .path = path, .origin = std::move(origin), .top_level_url = top, .body = body};
}

TEST(BridgeRequest, admits_only_the_top_level_documents_origin) {
  struct Case {
    const char* what;
    std::optional<std::string> origin;
    std::string top;
    bool admitted;
  };
  // The origin is measured against the top-level document, not against a fixed host: port 8443 is
  // refused under workspace_page, yet admitted when the top-level page itself is on 8443. In the
  // about:blank row the header's "null" must not count as a match, since such a page has no origin
  // to compare.
  const Case cases[] = {
      {"the workspace page itself", "https://tech.quillon.example", workspace_page, true},
      {"a frame of the bare product domain", "https://quillon.example", workspace_page, false},
      {"a frame of a foreign host", "https://elsewhere.test", workspace_page, false},
      {"a sandboxed frame", "null", workspace_page, false},
      {"a request without an Origin header", std::nullopt, workspace_page, false},
      {"the same host over plain http", "http://tech.quillon.example", workspace_page, false},
      {"the same host on another port", "https://tech.quillon.example:8443", workspace_page, false},
      {"a page on an explicit port", "https://tech.quillon.example:8443", "https://tech.quillon.example:8443/session/",
       true},
      {"the launch page", "quillon-app://app.invalid", launch_page, true},
      {"a foreign frame in the launch page", "https://elsewhere.test", launch_page, false},
      {"a top-level document with no URL yet", "https://tech.quillon.example", "", false},
      {"an about:blank top-level document", "null", "about:blank", false},
  };
  for (const auto& c : cases) {
    auto checked = check(request(c.origin, c.top));
    EXPECT_EQ(checked.has_value(), c.admitted) << c.what;
    if (!c.admitted) {
      // The refusal has the same text whatever the reason, so only the label tells which row
      // failed. The name in it comes from the default path of request().
      EXPECT_EQ(checked.error(), "Command clipboard_read not allowed by ACL") << c.what;
    }
  }
}

// The test passes no own-page flag; the flag has to come out of the addresses. The quillon-app
// page yields true and the https workspace page yields false.
TEST(BridgeRequest, tells_own_pages_from_remote_pages_by_the_engines_url) {
  auto own = check(request("quillon-app://app.invalid", launch_page, "/shell_app_name"));
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->own_page);
  EXPECT_EQ(own->command, "shell_app_name");

  auto remote = check(request("https://tech.quillon.example", workspace_page));
  ASSERT_TRUE(remote.has_value());
  EXPECT_FALSE(remote->own_page);
}

TEST(BridgeRequest, reads_the_command_name_and_the_arguments) {
  // The leading slash is dropped and the rest is percent-decoded, %20 to a space and %2F to a
  // slash that stays part of the name. A name that no command has still passes this stage.
  auto checked = check(request("https://tech.quillon.example", workspace_page, "/clipboard%20write%2Fx",
                               R"({"payload":{"kind":"text","text":"hi"}})"));
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->command, "clipboard write/x");
  EXPECT_EQ(checked->args["payload"]["text"], "hi");
}

TEST(BridgeRequest, admits_the_caller_before_reading_the_arguments) {
  // The caller's checks never look into the body: a frame of another site is
  // refused for who it is, whatever it sent, and an admitted caller's body is
  // read afterwards, on its own.
  const std::string broken = "{\"payload\":";
  EXPECT_EQ(check_caller(request("https://elsewhere.test", workspace_page, "/clipboard_write", broken)).error(),
            "Command clipboard_write not allowed by ACL");
  auto caller = check_caller(request("https://tech.quillon.example", workspace_page, "/clipboard_write", broken));
  ASSERT_TRUE(caller.has_value());
  EXPECT_EQ(caller->command, "clipboard_write");
  EXPECT_EQ(read_args(caller->command, broken).error(),
            "invalid args `body` for command `clipboard_write`: not a JSON document");
  // In the raw string the escape reaches the JSON parser as six characters, while the compiler
  // turns the expected literal into the character itself. Equality therefore shows that the parser
  // decoded it.
  EXPECT_EQ(read_args("clipboard_write", R"({"payload":{"kind":"text","text":"\u00e9"}})")->at("payload").at("text"),
            "\u00e9");
}

TEST(BridgeRequest, refuses_malformed_requests) {
  const std::string origin = "https://tech.quillon.example";
  EXPECT_EQ(check(request(origin, workspace_page, "/clipboard_read", "{}", "GET")).error(),
            "the command bridge takes POST requests only");
  EXPECT_EQ(check(request(origin, workspace_page, "/")).error(), "the command bridge needs a command name");
  // The two bad escapes differ: here the text ends after one hex digit, and in the next check two
  // characters follow the percent sign but are not hex digits.
  EXPECT_EQ(check(request(origin, workspace_page, "/bad%2")).error(), "malformed command name");
  EXPECT_EQ(check(request(origin, workspace_page, "/bad%zz")).error(), "malformed command name");
  EXPECT_EQ(check(request(origin, workspace_page, "/clipboard_read", "{\"a\":")).error(),
            "invalid args `body` for command `clipboard_read`: not a JSON document");
  // One byte over the limit. Blanks alone are no JSON document either, so getting the size message
  // shows that the length is tested before parsing.
  std::string oversized(max_body_bytes + 1, ' ');
  EXPECT_EQ(check(request(origin, workspace_page, "/clipboard_read", oversized)).error(),
            "the command's arguments are too large");
}

// Each char is converted modulo 256, so the byte 0xff arrives as 255 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(BridgeRequest, splits_an_attachment_off_the_end_of_the_body_by_the_length_in_the_address) {
  const std::string origin = "https://tech.quillon.example";
  const std::string json = R"({"payload":{"kind":"image"}})";
  // The explicit lengths are needed because the second piece starts with a zero byte, which would
  // otherwise end the string at once. Its braces and quote look like JSON, so a split that
  // searched for the end of the JSON text could be misled.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0{}\"\xff", 5);
  const std::string body = json + png;
  const std::string size = std::to_string(png.size());
  struct Case {
    const char* what;
    // Absent and empty are different: without a query the whole body is JSON, while an empty query
    // is refused.
    std::optional<std::string> query;
    std::string body;
    // What the split gives: the arguments' "payload" and the attachment,
    // or the refusal.
    std::optional<std::string> attachment;
    // Empty for a row that must succeed. When it is set, the attachment field is not looked at.
    std::string refusal;
  };
  // The JSON has 28 bytes and the attachment 13, so the body has 41. Length 13 splits after byte
  // 28; 12 leaves one stray byte behind the JSON; 41 leaves no JSON text at all; 42 exceeds the
  // body and is refused as a length.
  const Case cases[] = {
      {"no query: the whole body is JSON", std::nullopt, json, std::nullopt, ""},
      {"an attachment", "attachment=" + size, body, png, ""},
      {"an empty attachment", "attachment=0", json, "", ""},
      {"the whole body attached", "attachment=" + std::to_string(body.size()), body, std::nullopt,
       "invalid args `body` for command `clipboard_write`: not a JSON document"},
      {"a length one short leaves a byte of it in the JSON", "attachment=" + std::to_string(png.size() - 1), body,
       std::nullopt, "invalid args `body` for command `clipboard_write`: not a JSON document"},
      {"longer than the body", "attachment=" + std::to_string(body.size() + 1), body, std::nullopt,
       "malformed attachment length"},
      {"a length past any size", "attachment=99999999999999999999999999", body, std::nullopt,
       "malformed attachment length"},
      {"a sign", "attachment=+" + size, body, std::nullopt, "malformed attachment length"},
      {"a negative length", "attachment=-1", body, std::nullopt, "malformed attachment length"},
      {"no digits", "attachment=", body, std::nullopt, "malformed attachment length"},
      {"white space", "attachment= " + size, body, std::nullopt, "malformed attachment length"},
      {"a second parameter", "attachment=" + size + "&x=1", body, std::nullopt, "malformed attachment length"},
      {"another name", "attach=" + size, body, std::nullopt, "malformed attachment length"},
      {"an empty query", "", body, std::nullopt, "malformed attachment length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Transport transport = request(origin, workspace_page, "/clipboard_write", c.body);
    transport.query = c.query;
    // The lambda gives QUILLON_TRY a function returning a Result to leave from, which the void
    // test body is not. The length travels from the query through caller.attachment_bytes into the
    // split.
    auto split = [&]() -> Result<Arguments> {
      Caller caller = QUILLON_TRY(check_caller(transport));
      return read_arguments(caller.command, bytes_of(c.body), caller.attachment_bytes);
    }();
    if (!c.refusal.empty()) {
      ASSERT_FALSE(split.has_value());
      EXPECT_EQ(split.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(split.has_value()) << split.error();
    EXPECT_EQ(split->args, nlohmann::json::parse(json));
    // Comparing presence first keeps an empty attachment, from attachment=0, apart from none.
    ASSERT_EQ(split->attachment.has_value(), c.attachment.has_value());
    if (c.attachment) {
      EXPECT_EQ(*split->attachment, bytes_of(*c.attachment));
    }
  }
}

TEST(BridgeReply, carries_script_like_text_as_data) {
  const std::string tricky[] = {"</script><script>alert(1)</script>", "'); alert(1); ('", "\"}); alert(1); ({\"",
                                "line\nbreak\u2028separator"};
  for (const auto& text : tricky) {
    for (bool ok : {true, false}) {
      // The explicit json conversion selects the success form, and fail() the error form. Each
      // text must survive a round trip through both, quotes and line breaks included.
      auto body = ok ? encode_reply(nlohmann::json(text)) : encode_reply(fail(text));
      auto reply = nlohmann::json::parse(body);
      ASSERT_TRUE(reply.is_object()) << body;
      EXPECT_EQ(reply["ok"], ok);
      EXPECT_EQ(reply[ok ? "value" : "error"], text) << body;
    }
  }
}

TEST(BridgeReply, encodes_null_for_a_command_without_a_result) {
  // The value key stays even when it is null, so a page can tell success without a result from an
  // error.
  EXPECT_EQ(encode_reply(nlohmann::json(nullptr)), R"({"ok":true,"value":null})");
}

// The default port 443 is dropped and 9443 is kept, user and password vanish, and IPv6 brackets
// remain. URLs without a host give no origin, so no header can equal it.
TEST(BridgeOrigin, serialises_like_the_origin_header) {
  EXPECT_EQ(origin_of("https://tech.quillon.example/session/?q#f"), "https://tech.quillon.example");
  EXPECT_EQ(origin_of("https://tech.quillon.example:443/"), "https://tech.quillon.example");
  EXPECT_EQ(origin_of("https://user:pw@tech.quillon.example:9443/x"), "https://tech.quillon.example:9443");
  EXPECT_EQ(origin_of("https://[::1]:8443/"), "https://[::1]:8443");
  EXPECT_EQ(origin_of("quillon-app://app.invalid/index.html"), "quillon-app://app.invalid");
  EXPECT_EQ(origin_of("about:blank"), std::nullopt);
  EXPECT_EQ(origin_of("data:text/html,x"), std::nullopt);
  EXPECT_EQ(origin_of("file:///tmp/x.html"), std::nullopt);
}

}  // namespace
}  // namespace quillon::shell::bridge
