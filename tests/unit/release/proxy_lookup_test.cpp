#include "proxy_lookup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::release::http {
namespace {

struct Row {
  const char* gio;
  std::optional<std::string> curl;
};

TEST(ProxyLookup, gives_curl_each_kind_of_proxy_that_gio_names_in_the_form_curl_takes) {
  for (const Row& row : {
           Row{"direct://", ""},
           Row{"http://proxy.example:3128", "http://proxy.example:3128"},
           Row{"http://tech%40corp:p%3Ass@proxy.example:8080", "http://tech%40corp:p%3Ass@proxy.example:8080"},
           Row{"https://proxy.example:443", "https://proxy.example:443"},
           Row{"http://[::1]:3128", "http://[::1]:3128"},
           // GIO leaves the host name to a SOCKS 5 proxy and tries a plain
           // "socks" proxy as SOCKS 5 first.
           Row{"socks5://proxy.example:1080", "socks5h://proxy.example:1080"},
           Row{"socks://proxy.example:1080", "socks5h://proxy.example:1080"},
           Row{"socks4a://proxy.example:1080", "socks4a://proxy.example:1080"},
           Row{"socks4://proxy.example:1080", "socks4://proxy.example:1080"},
           // Kinds curl does not speak, and addresses that are none.
           Row{"ftp://proxy.example:21", std::nullopt},
           Row{"HTTP://proxy.example:3128", std::nullopt},
           Row{"http://", std::nullopt},
           Row{"direct:", std::nullopt},
           Row{"proxy.example:3128", std::nullopt},
           Row{"", std::nullopt},
       }) {
    EXPECT_EQ(curl_proxy_from_gio(row.gio), row.curl) << row.gio;
  }
}

TEST(ProxyLookup, takes_the_first_address_in_the_resolvers_order_that_curl_can_use) {
  const std::vector<std::string> unusable_first{"ftp://a.example:21", "socks5://b.example:1080", "direct://"};
  EXPECT_EQ(choose_curl_proxy(unusable_first), "socks5h://b.example:1080");
  const std::vector<std::string> direct_first{"direct://", "http://a.example:3128"};
  EXPECT_EQ(choose_curl_proxy(direct_first), "");
  const std::vector<std::string> none_usable{"ftp://a.example:21"};
  EXPECT_EQ(choose_curl_proxy(none_usable), std::nullopt);
  EXPECT_EQ(choose_curl_proxy({}), std::nullopt);
}

}  // namespace
}  // namespace quillon::release::http
