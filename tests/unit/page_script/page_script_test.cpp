// The main web view's page script: which blocks it holds, in which order,
// and what each one does in a page, run in a real JavaScript engine against
// a hand-made window and location.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_script/page_script.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/check_address.hpp"
#include "shell_config/names.hpp"
#include "test_support/js_runner.hpp"

namespace {

using quillon::page_script::compose_page_script;
using quillon::test::JsRunner;

const std::string origin(quillon::build::workspace_origin);
const std::string host(quillon::build::workspace_host);
const std::string domain(quillon::build::product_domain);
const std::string own_scheme(quillon::build::embedded_page_scheme);
const std::string own_host(quillon::build::embedded_page_host);

// A page script that marks that block 3 ran.
const std::string pending_marker = "globalThis.pendingRan = true;";

// What a page script can read of the page it runs in. The fields are set separately, so a test can
// describe a page whose origin does not follow from its protocol and hostname.
struct Page {
  std::string protocol;
  std::string hostname;
  std::string origin;
  bool top = true;
};

Page https_page(const std::string& hostname) { return {"https:", hostname, "https://" + hostname}; }

// Sets up the globals a page script reads, then runs the script.
std::string prelude(const Page& page) {
  // Dumped as JSON, which is also a valid JavaScript literal, so the values need no quoting by
  // hand. Only text is built here: the caller appends the script and runs both together.
  const nlohmann::json location = {{"protocol", page.protocol}, {"hostname", page.hostname}, {"origin", page.origin}};
  // A page counts as framed when window and top differ. With page.top set both are globalThis;
  // otherwise top is a fresh empty object, which equals nothing else.
  return "globalThis.window = globalThis;\n"
         "globalThis.top = " +
         std::string(page.top ? "globalThis" : "{}") + ";\nglobalThis.location = " + location.dump() + ";\n";
}

// Uses EXPECT because ASSERT cannot return from a function with a value. After a failed run the
// caller goes on with an empty string, so its own comparison may fail too; the first message holds
// the exception and the script.
std::string run_ok(JsRunner& js, std::string_view code) {
  auto result = js.run(code);
  EXPECT_TRUE(result) << result.error() << "\nin:\n" << code;
  return result.value_or("");
}

struct Blocks {
  bool native, clipboard, pending;
  friend bool operator==(const Blocks&, const Blocks&) = default;
};

// Lets a failed comparison print the three flags by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Blocks& b) {
  return out << "{native " << b.native << ", clipboard " << b.clipboard << ", pending " << b.pending << "}";
}

// Starts a new engine for each page, so that no global of an earlier page can make a block look
// defined. typeof yields "undefined" for a missing name where a plain read would throw, and
// pendingRan is read as a property for the same reason.
Blocks blocks_defined(const Page& page, const std::string& script) {
  JsRunner js;
  run_ok(js, prelude(page) + script);
  return {run_ok(js, "typeof __QUILLON_NATIVE__") == "object", run_ok(js, "typeof __QUILLON_CLIPBOARD__") == "object",
          run_ok(js, "globalThis.pendingRan === true") == "true"};
}

TEST(PageScript, gives_each_page_the_blocks_its_address_admits) {
  const std::string script = compose_page_script("quillon", pending_marker);
  Page framed_workspace = https_page(host);
  framed_workspace.top = false;
  Page framed_product = https_page(domain);
  framed_product.top = false;
  // A page of a custom scheme has an opaque origin, which location.origin gives as the text
  // "null".
  Page own_top{own_scheme + ":", own_host, "null"};
  // This page and the next each match the shell's own page in one part only, the host here and the
  // scheme there. Both are expected to get the native block, so either part is enough.
  Page own_by_host{"http:", own_host, "http://" + own_host};
  Page own_by_scheme{own_scheme + ":", "", "null"};
  Page plain_http{"http:", host, "http://" + host};
  // The hostname carries no port, so this page differs from the workspace in its origin alone. It
  // shows that the clipboard block goes by the whole origin: the same hostname still gets blocks 1
  // and 3 but not the clipboard.
  Page other_port{"https:", host, origin + ":8443"};

  struct Case {
    std::string_view what;
    Page page;
    Blocks expected;
  };
  // Expected flags are in the order native, clipboard, pending. The clipboard is true in the first
  // row only: a trailing dot, another scheme or another port each give a different origin. The
  // bare product domain gets the pending block without the native one, so those two rules are not
  // the same either.
  const std::vector<Case> cases = {
      {"the workspace", https_page(host), {true, true, true}},
      {"another product host", https_page("other." + domain), {true, false, true}},
      {"a deeper product host", https_page("a.b." + domain), {true, false, true}},
      {"the bare product domain", https_page(domain), {false, false, true}},
      // Blocks 1 and 3 follow the sign-in module's product-host rule, which
      // reads a host with trailing dots as the same host, and a host that
      // starts with a dot as none of the product's.
      {"a product host with a trailing dot", https_page(host + "."), {true, false, true}},
      {"the bare product domain with a trailing dot", https_page(domain + "."), {false, false, true}},
      {"a host that is the domain's letters after a dot", https_page("." + domain), {false, false, false}},
      {"a foreign host", https_page("example.org"), {false, false, false}},
      {"a host that only ends in the domain's letters", https_page("evil" + domain), {false, false, false}},
      {"a host that starts with the workspace host", https_page(host + ".evil.org"), {false, false, false}},
      {"the workspace inside a frame", framed_workspace, {false, false, false}},
      {"the product domain inside a frame", framed_product, {false, false, false}},
      {"the shell's own page", own_top, {true, false, false}},
      {"the own host over another scheme", own_by_host, {true, false, false}},
      {"the own scheme alone", own_by_scheme, {true, false, false}},
      {"the workspace host over http", plain_http, {true, false, true}},
      {"the workspace host on another port", other_port, {true, false, true}},
  };
  // EXPECT lets the remaining rows run after a failure, and the label tells which page went wrong.
  for (const auto& c : cases) EXPECT_EQ(blocks_defined(c.page, script), c.expected) << c.what;
}

// On the bare product domain the pending script is the only block a page gets, so without one
// nothing at all is defined there. The last check looks at the text itself, since a block that is
// present but does not run would pass the first two.
TEST(PageScript, leaves_out_the_sign_in_block_when_nothing_is_pending) {
  const std::string script = compose_page_script("quillon", std::nullopt);
  EXPECT_EQ(blocks_defined(https_page(host), script), (Blocks{true, true, false}));
  EXPECT_EQ(blocks_defined(https_page(domain), script), (Blocks{false, false, false}));
  EXPECT_EQ(script.find("pendingRan"), std::string::npos);
}

TEST(PageScript, puts_the_blocks_in_order_and_the_pending_script_in_unchanged) {
  // Placeholder-like text in the pending script must not be filled in.
  const std::string pending = "globalThis.pendingText = \"$NATIVE_INFORMATION$ $WORKSPACE_HOST$\";";
  const std::string script = compose_page_script("quillon", pending);
  // The searches look for the places where the two globals are defined, an assignment for the
  // first and a quoted property name for the second, rather than for any mention of them.
  const auto native = script.find("__QUILLON_NATIVE__ =");
  const auto bridge = script.find("\"__QUILLON_CLIPBOARD__\"");
  const auto sign_in = script.find(pending);
  // These must stop the test: npos is the largest value of its type, so a missing clipboard block
  // would still satisfy native < bridge.
  ASSERT_NE(native, std::string::npos);
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(sign_in, std::string::npos);
  EXPECT_LT(native, bridge);
  EXPECT_LT(bridge, sign_in);
  // Searching from one character past the first match finds a second copy, if there is one.
  EXPECT_EQ(script.find(pending, sign_in + 1), std::string::npos);

  // The text search shows that the pending script went in unchanged; running it shows that the
  // page also sees the placeholder-like text as it was written.
  JsRunner js;
  run_ok(js, prelude(https_page(host)) + script);
  EXPECT_EQ(run_ok(js, "pendingText"), "$NATIVE_INFORMATION$ $WORKSPACE_HOST$");
}

TEST(PageScript, fills_every_placeholder_of_its_blocks) {
  // The block templates use "$" for placeholders only.
  EXPECT_EQ(compose_page_script("quillon", "").find('$'), std::string::npos);
  // Without a scheme the native information holds null instead of a string, so this is a different
  // text and gets its own check.
  EXPECT_EQ(compose_page_script(std::nullopt, std::nullopt).find('$'), std::string::npos);
}

// JSON.stringify writes string keys in the order they were added, so comparing whole strings also
// checks the order authScheme, checkUrl, version. A missing scheme must arrive as null, not as an
// absent key or the text "null".
TEST(NativeInformation, reaches_the_page_with_its_keys_in_byte_order) {
  const std::string version(quillon::build::version);
  const std::string check_url = origin + "/__native/check-for-updates";
  // Ties the address that the release module reports to the one expected in the page, so the two
  // cannot drift apart unnoticed.
  EXPECT_EQ(quillon::release::check_for_updates_url(), check_url);
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"quillon", R"({"authScheme":"quillon","checkUrl":")" + check_url + R"(","version":")" + version + R"("})"},
      {std::nullopt, R"({"authScheme":null,"checkUrl":")" + check_url + R"(","version":")" + version + R"("})"},
  };
  for (const auto& [scheme, expected] : cases) {
    JsRunner js;
    run_ok(js, prelude(https_page(host)) + compose_page_script(scheme, std::nullopt));
    EXPECT_EQ(run_ok(js, "JSON.stringify(__QUILLON_NATIVE__)"), expected);
  }
}

TEST(NativeInformation, reaches_the_page_as_a_frozen_object) {
  // Both forms of the native information are tried, with a scheme and with null.
  for (const auto& scheme : {std::optional<std::string>("quillon"), std::optional<std::string>()}) {
    JsRunner js;
    run_ok(js, prelude(https_page(host)) + compose_page_script(scheme, std::nullopt));
    EXPECT_EQ(run_ok(js, "Object.isFrozen(__QUILLON_NATIVE__)"), "true");
    // Outside strict mode, writes to a frozen object are ignored without an exception, so run_ok
    // passes and the next check has to show that neither write took effect.
    run_ok(js, "__QUILLON_NATIVE__.version = 'changed'; __QUILLON_NATIVE__.extra = 1;");
    EXPECT_EQ(run_ok(js, "__QUILLON_NATIVE__.version + ' ' + ('extra' in __QUILLON_NATIVE__)"),
              std::string(quillon::build::version) + " false");
    // An ordinary global: the page may replace it.
    EXPECT_EQ(run_ok(js, "window.__QUILLON_NATIVE__ = 5; __QUILLON_NATIVE__"), "5");
  }
}

TEST(NativeInformation, carries_hostile_values_as_data) {
  // Between them the values hold quotes, a backslash, a tag end, comment marks, line separators
  // and a placeholder name. One that got out of its string literal would set pwned or break the
  // syntax, and a placeholder that was filled in would no longer equal the value passed.
  const std::vector<std::string> hostile = {
      "</script><script>globalThis.pwned = 1</script>",
      "'); globalThis.pwned = 1; ('",
      "\"); globalThis.pwned = 1; (\"",
      "\\\"}); globalThis.pwned = 1; //",
      "line\u2028separator\u2029and\nnewline",
      "$WORKSPACE_ORIGIN$",
      "*/ globalThis.pwned = 1; /*",
  };
  for (const auto& value : hostile) {
    JsRunner js;
    run_ok(js, prelude(https_page(host)) + compose_page_script(value, std::nullopt));
    EXPECT_EQ(run_ok(js, "typeof globalThis.pwned"), "undefined") << value;
    // Compares parsed values, not text, so the check does not depend on which characters are
    // written as escapes.
    const auto seen = nlohmann::json::parse(run_ok(js, "JSON.stringify(__QUILLON_NATIVE__)"));
    EXPECT_EQ(seen.at("authScheme"), value);
  }
  // Bytes that are not UTF-8 turn into U+FFFD rather than breaking the script.
  JsRunner js;
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  run_ok(js, prelude(https_page(host)) + compose_page_script("a\xff"
                                                             "b",
                                                             std::nullopt));
  // The doubled backslash leaves the escape for the JavaScript engine to read. The single bad byte
  // becomes a single U+FFFD, with "a" and "b" kept on either side.
  EXPECT_EQ(run_ok(js, "__QUILLON_NATIVE__.authScheme === 'a\\uFFFDb'"), "true");
}

// Puts a recording invoke function in the page ahead of the page script, so it is in place
// whenever the bridge looks for it. Each call is logged with its argument count, and the answer
// names the command, so a test can see both what was sent and what came back.
class ClipboardBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ok(js_, prelude(https_page(host)) +
                    "globalThis.calls = [];\n"
                    "globalThis.__QUILLON_INVOKE__ = function (command, args) {\n"
                    "  calls.push({command: command, count: arguments.length, args: args});\n"
                    "  return 'answer of ' + command;\n"
                    "};\n" +
                    compose_page_script("quillon", std::nullopt));
  }
  // Made anew for each test, so calls starts empty and a change to the page does not reach the
  // next test.
  JsRunner js_;
};

TEST_F(ClipboardBridge, is_a_frozen_object_on_a_locked_property) {
  // The array given to JSON.stringify selects the keys and fixes their order, which also leaves
  // the descriptor's value out of the text.
  EXPECT_EQ(run_ok(js_,
                   "JSON.stringify(Object.getOwnPropertyDescriptor(window, '__QUILLON_CLIPBOARD__'), "
                   "['writable', 'enumerable', 'configurable'])"),
            R"({"writable":false,"enumerable":false,"configurable":false})");
  EXPECT_EQ(run_ok(js_, "Object.isFrozen(__QUILLON_CLIPBOARD__)"), "true");
  // getOwnPropertyNames lists non-enumerable properties as well, so an extra hidden member would
  // show up here.
  EXPECT_EQ(run_ok(js_, "Object.getOwnPropertyNames(__QUILLON_CLIPBOARD__).join()"), "version,read,write");
  EXPECT_EQ(run_ok(js_, "__QUILLON_CLIPBOARD__.version"), "1");
  EXPECT_EQ(run_ok(js_, "Object.keys(window).includes('__QUILLON_CLIPBOARD__')"), "false");
  // Neither replacing nor redefining it changes the object.
  run_ok(js_,
         "const kept = __QUILLON_CLIPBOARD__; window.__QUILLON_CLIPBOARD__ = {};"
         "try { Object.defineProperty(window, '__QUILLON_CLIPBOARD__', {value: {}}); } catch (e) {}"
         "__QUILLON_CLIPBOARD__.read = null;");
  // Gives "function" only if the object is still the same one and read survived; a replaced object
  // would give "false". The const from the previous run is still visible because both scripts
  // share one global scope.
  EXPECT_EQ(run_ok(js_, "__QUILLON_CLIPBOARD__ === kept && typeof kept.read"), "function");
}

TEST_F(ClipboardBridge, sends_read_and_write_through_the_invoke_function) {
  EXPECT_EQ(run_ok(js_, "__QUILLON_CLIPBOARD__.read()"), "answer of clipboard_read");
  // The payload is kept in a global so that the last check can compare it by identity with the
  // object the invoke function received.
  EXPECT_EQ(run_ok(js_, "globalThis.payload = {kind: 'text', text: 'hi'}; __QUILLON_CLIPBOARD__.write(payload)"),
            "answer of clipboard_write");
  // JSON.stringify drops undefined values, so the read entry has no args key. Its count of 1 shows
  // that no second argument was passed at all, not even undefined.
  EXPECT_EQ(run_ok(js_, "JSON.stringify(calls)"),
            R"([{"command":"clipboard_read","count":1},)"
            R"({"command":"clipboard_write","count":2,"args":{"payload":{"kind":"text","text":"hi"}}}])");
  // The payload is handed on unchanged, not copied or checked.
  EXPECT_EQ(run_ok(js_, "calls[1].args.payload === payload && Object.keys(calls[1].args).join()"), "payload");
}

}  // namespace
