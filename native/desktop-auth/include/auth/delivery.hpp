// Handing a sign-in result to the workspace page in the main window.
#pragma once

#include <string>
#include <string_view>

#include "auth/callback.hpp"
#include "standards/result.hpp"

namespace quillon::auth {

// The main window as delivery needs it. Implementations carry each request
// out on the UI thread, so these may be called from any thread.
class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<std::string> current_url() = 0;
  virtual Result<void> evaluate_script(std::string script) = 0;
};

// Whether `host` is the product domain or one of its subdomains: trailing
// dots removed, ASCII letter case ignored, and no leading dot.
[[nodiscard]] bool is_product_host(std::string_view host, std::string_view product_domain);

// The same rule as is_product_host in a page: a script expression whose
// value is a function of a page's host (as the page's location gives it)
// that returns "domain" for the product domain, "subdomain" for one of its
// subdomains and "" for any other host.
[[nodiscard]] std::string product_host_function(std::string_view product_domain);

// A script expression that is true in a top-level page of a product host,
// by that function. The delivery checks it where the script lands, since
// the page may have moved on after its address was read; the cold-start
// block of the page script is gated by it too.
[[nodiscard]] std::string product_page_condition(std::string_view product_domain);

// The script that hands `pending` to a running page of a product host and
// tells it so; in any other page it does nothing.
[[nodiscard]] std::string delivery_script(const PendingAuth& pending, std::string_view product_domain);
// The script that offers `pending` once to the first page of a browsing
// session, without an event.
[[nodiscard]] std::string cold_start_script(const PendingAuth& pending);

// Raises the window (unminimise, show, focus; failures ignored), then sets
// the result in its page when that page is on a product host. A null window
// discards the result.
void deliver_to(MainWindowPort* window, const PendingAuth& pending, std::string_view product_domain);

}  // namespace quillon::auth
