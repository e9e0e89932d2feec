// Which proxy a request of the update client goes through: the one the
// desktop gives for its URL, asked of GIO's default proxy resolver, the same
// one the web engine asks for the workspace. So an update check goes where
// the workspace goes: through the proxy set in the desktop's settings or in
// the proxy variables, or directly. Private to the module.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::release::http {

// One of GIO's proxy addresses in the form curl's CURLOPT_PROXY takes: ""
// for "direct://" (which also keeps curl from reading the proxy variables
// itself), the address itself for an http or https proxy, and the SOCKS
// scheme that leaves the host name to the proxy, as GIO's SOCKS 5 and 4a
// clients do. Nothing for a kind of proxy that curl does not speak.
[[nodiscard]] std::optional<std::string> curl_proxy_from_gio(std::string_view uri);

// The first of the resolver's addresses, in its order of preference, that
// curl can use; nothing when there is none.
[[nodiscard]] std::optional<std::string> choose_curl_proxy(std::span<const std::string> uris);

// Asks the desktop's proxy resolver which proxy serves `url`, in curl's
// form. The resolver may ask a service or fetch a proxy configuration
// script, so the question ends early when `stop` is requested or `limit`
// runs out, with a failure either way.
[[nodiscard]] Result<std::string> proxy_for(const std::string& url, std::stop_token stop,
                                            std::chrono::milliseconds limit);

}  // namespace quillon::release::http
