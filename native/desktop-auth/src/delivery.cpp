#include "auth/delivery.hpp"

#include <nlohmann/json.hpp>

#include "auth/scripts.hpp"
#include "standards/ascii.hpp"
#include "standards/url.hpp"

namespace quillon::auth {
namespace {

std::string replace_marker(std::string text, std::string_view marker, std::string_view value) {
  const auto at = text.find(marker);
  text.replace(at, marker.size(), value);
  return text;
}

// The result goes in last, so that nothing it brings in is read as a marker.
std::string fill(std::string_view script, const PendingAuth& pending) {
  return replace_marker(std::string(script), scripts::pending_auth_marker, pending.to_json());
}

}  // namespace

bool is_product_host(std::string_view host, std::string_view product_domain) {
  while (host.ends_with('.')) host.remove_suffix(1);
  if (ascii::equals_ignoring_case(host, product_domain)) return true;
  const std::size_t suffix = product_domain.size() + 1;
  return host.size() > suffix && !host.starts_with('.') && host[host.size() - suffix] == '.' &&
         ascii::equals_ignoring_case(host.substr(host.size() - product_domain.size()), product_domain);
}

std::string product_page_condition(std::string_view product_domain) {
  // Pages see their host in lower case, so the domain is compared so too.
  const std::string domain = ascii::to_lower(product_domain);
  return replace_marker(std::string(scripts::product_page_js), scripts::product_domain_marker,
                        nlohmann::json(domain).dump());
}

std::string delivery_script(const PendingAuth& pending, std::string_view product_domain) {
  return fill(replace_marker(std::string(scripts::deliver_js), scripts::product_page_marker,
                             product_page_condition(product_domain)),
              pending);
}

std::string cold_start_script(const PendingAuth& pending) { return fill(scripts::cold_start_js, pending); }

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
  (void)window->evaluate_script(delivery_script(pending, product_domain));
}

}  // namespace quillon::auth
