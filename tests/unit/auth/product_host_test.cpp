// The product-host rule, in C++ where the delivery reads the window's
// address and in the page where the delivery and the page script land: one
// table of hosts, and both must answer it alike.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "auth/delivery.hpp"
#include "standards/ascii.hpp"
#include "test_support/js_runner.hpp"

namespace quillon::auth {
namespace {

struct Case {
  std::string_view host;
  std::string_view kind;  // what the page's function answers: "domain", "subdomain" or ""
};

constexpr Case cases[] = {
    {"quillon.example", "domain"},
    {"tech.quillon.example", "subdomain"},
    {"a.b.quillon.example", "subdomain"},
    {"a..quillon.example", "subdomain"},
    {"TECH.Quillon.EXAMPLE", "subdomain"},
    // Trailing dots name the same host.
    {"quillon.example.", "domain"},
    {"tech.quillon.example..", "subdomain"},
    // A host that starts with a dot names no subdomain.
    {".quillon.example", ""},
    {"..quillon.example", ""},
    {".tech.quillon.example", ""},
    {"evilquillon.example", ""},
    {"xquillon.example", ""},
    {"quillon.example.evil", ""},
    {"quillon.examplex", ""},
    {"example", ""},
    {"", ""},
    {".", ""},
    {"app.invalid", ""},
};

TEST(ProductHost, counts_the_domain_and_its_subdomains_only) {
  for (const auto& c : cases) EXPECT_EQ(is_product_host(c.host, "quillon.example"), !c.kind.empty()) << c.host;
}

TEST(ProductHost, answers_alike_in_the_page) {
  test::JsRunner js;
  // The domain as the build may spell it: the page compares in lower case.
  ASSERT_TRUE(js.run("globalThis.productHost = " + product_host_function("Quillon.EXAMPLE") + ";"));
  for (const auto& c : cases) {
    // What a page's location gives as its host: the URL parser lowers ASCII.
    const std::string host = ascii::to_lower(c.host);
    const auto kind = js.run("productHost(" + nlohmann::json(host).dump() + ")");
    ASSERT_TRUE(kind) << kind.error();
    EXPECT_EQ(*kind, c.kind) << c.host;
  }
}

}  // namespace
}  // namespace quillon::auth
