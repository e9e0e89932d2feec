/*
 * Checks how a sign-in result reaches the page: the exact text of the scripts that carry it, and
 * the calls deliver_to makes on the main window. The window is a recorder that logs calls in order
 * and refuses chosen ones. Comparing its whole log with the expected list therefore shows the
 * order, that refusals do not stop the delivery, and that no script ran where none should.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/delivery.hpp"

namespace quillon::auth {
namespace {

// The delivery script sets the variable before it dispatches the event, so a listener finds the
// result there. The cold start script marks the session first, so running it again on a reload
// does not bring the same result back.
TEST(Scripts, are_filled_with_the_compact_json_of_the_result) {
  EXPECT_EQ(delivery_script(PendingAuth::with_code("abc"), "quillon.example"),
            "if (" + product_page_condition("quillon.example") +
                ") { window.__QUILLON_PENDING_AUTH__ = {\"code\":\"abc\"}; "
                "window.dispatchEvent(new CustomEvent('quillon:native-auth')); }");
  EXPECT_EQ(cold_start_script(PendingAuth::with_error("auth-callback-failed")),
            "try { if (!sessionStorage.getItem('qu_cold_auth')) { sessionStorage.setItem('qu_cold_auth', '1'); "
            "window.__QUILLON_PENDING_AUTH__ = {\"error\":\"auth-callback-failed\"}; } } catch (_) {}");
}

// Filling in the placeholders one after another over the whole text would also expand a code that
// looks like one; the code must come out letter for letter.
TEST(Scripts, take_a_code_that_looks_like_a_placeholder_as_plain_text) {
  for (const char* code : {"$PRODUCT_PAGE$", "$PRODUCT_HOST$", "$PRODUCT_DOMAIN$", "$PENDING_AUTH$"}) {
    const std::string script = delivery_script(PendingAuth::with_code(code), "quillon.example");
    EXPECT_EQ(script, "if (" + product_page_condition("quillon.example") +
                          ") { window.__QUILLON_PENDING_AUTH__ = {\"code\":\"" + code +
                          "\"}; window.dispatchEvent(new CustomEvent('quillon:native-auth')); }")
        << code;
  }
}

TEST(Scripts, compare_the_page_host_with_the_domain_in_lower_case) {
  const std::string condition = product_page_condition("Quillon.EXAMPLE");
  EXPECT_NE(condition.find("\"quillon.example\""), std::string::npos) << condition;
  // A dollar sign left in the condition would mean that a placeholder was not filled in.
  EXPECT_EQ(condition.find('$'), std::string::npos) << condition;
}

// Records the requests, in order, and fails the ones it is told to.
class RecordingWindow final : public MainWindowPort {
 public:
  std::vector<std::string> calls;
  Result<std::string> page;
  // Matched against the whole recorded text, so a script to refuse is named with "evaluate " in
  // front.
  std::vector<std::string> failing;

  explicit RecordingWindow(Result<std::string> current) : page(std::move(current)) {}
  Result<void> unminimize() override { return note("unminimize"); }
  Result<void> show() override { return note("show"); }
  Result<void> focus() override { return note("focus"); }
  // Does not consult failing: an unreadable address is set up by giving page an error.
  Result<std::string> current_url() override {
    calls.push_back("url");
    return page;
  }
  Result<void> evaluate_script(std::string script) override { return note("evaluate " + script); }

 private:
  Result<void> note(std::string call) {
    // Recorded before the refusal is decided, so refused calls appear in the log as well.
    calls.push_back(call);
    if (std::ranges::find(failing, call) != failing.end()) return fail("refused");
    return {};
  }
};

struct DeliveryCase {
  const char* name;
  Result<std::string> page;
  std::vector<std::string> failing;
  bool evaluated;
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, raises_the_window_then_sets_the_result_only_on_a_product_page) {
  const auto& c = GetParam();
  RecordingWindow window(c.page);
  window.failing = c.failing;
  const PendingAuth pending = PendingAuth::with_code("k1");
  deliver_to(&window, pending, "quillon.example");
  // These four are expected in every case, including the one where raising the window is refused
  // at each step.
  std::vector<std::string> expected{"unminimize", "show", "focus", "url"};
  if (c.evaluated) expected.push_back("evaluate " + delivery_script(pending, "quillon.example"));
  EXPECT_EQ(window.calls, expected);
}

// The lookalike host ends in the same letters as the domain but has no dot before them, so a plain
// suffix comparison would let it through. The foreign page has the domain only in its path. An
// address that cannot be read counts as no product page.
INSTANTIATE_TEST_SUITE_P(
    Cases, Delivery,
    ::testing::Values(DeliveryCase{"workspace_page", std::string("https://tech.quillon.example/session/1"), {}, true},
                      DeliveryCase{"bare_product_domain", std::string("https://quillon.example/"), {}, true},
                      DeliveryCase{"raising_refused",
                                   std::string("https://tech.quillon.example/"),
                                   {"unminimize", "show", "focus"},
                                   true},
                      DeliveryCase{"launch_page", std::string("quillon-app://app.invalid/index.html"), {}, false},
                      DeliveryCase{"foreign_page", std::string("https://evil.example/quillon.example"), {}, false},
                      DeliveryCase{"lookalike_host", std::string("https://notquillon.example/"), {}, false},
                      DeliveryCase{"page_without_host", std::string("about:blank"), {}, false},
                      DeliveryCase{"unreadable_url", fail("no web view"), {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::auth
