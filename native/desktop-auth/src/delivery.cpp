#include "auth/delivery.hpp"

#include "auth_script_files.hpp"
#include "shell/script_template.hpp"
#include "standards/ascii.hpp"
#include "standards/url.hpp"

namespace quillon::auth {

bool is_product_host(std::string_view host, std::string_view product_domain) {
  while (host.ends_with('.')) host.remove_suffix(1);
  if (ascii::equals_ignoring_case(host, product_domain)) return true;
  const std::size_t suffix = product_domain.size() + 1;
  return host.size() > suffix && !host.starts_with('.') && host[host.size() - suffix] == '.' &&
         ascii::equals_ignoring_case(host.substr(host.size() - product_domain.size()), product_domain);
}

std::string product_host_function(std::string_view product_domain) {
  // Pages see their host in lower case, so the domain is compared so too.
  return shell::script::fill(script_files::product_host_js.data,
                             {shell::script::value("PRODUCT_DOMAIN", ascii::to_lower(product_domain))});
}

std::string product_page_condition(std::string_view product_domain) {
  return shell::script::fill(script_files::product_page_js.data,
                             {shell::script::code("PRODUCT_HOST", product_host_function(product_domain))});
}

std::string delivery_script(const PendingAuth& pending, std::string_view product_domain) {
  return shell::script::fill(script_files::deliver_js.data,
                             {
                                 shell::script::code("PRODUCT_PAGE", product_page_condition(product_domain)),
                                 shell::script::value("PENDING_AUTH", pending.as_json()),
                             });
}

std::string cold_start_script(const PendingAuth& pending) {
  return shell::script::fill(script_files::cold_start_js.data,
                             {shell::script::value("PENDING_AUTH", pending.as_json())});
}

void deliver_to(MainWindowPort* window, const PendingAuth& pending, std::string_view product_domain) {
  if (window == nullptr) return;
  // Raising is best effort: a window manager that refuses one request must
  // not keep the result from the page.
  (void)window->unminimize();
  (void)window->show();
  (void)window->focus();

  const auto current = window->current_url();
  if (!current) return;
  const auto page = url::parse(*current);
  if (!page || !page->host || !is_product_host(*page->host, product_domain)) return;
  // The script fails only when the window has gone away, and then there is
  // no page left to hand the result to.
  (void)window->evaluate_script(delivery_script(pending, product_domain));
}

}  // namespace quillon::auth
