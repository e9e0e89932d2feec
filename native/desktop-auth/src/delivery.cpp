#include "auth/delivery.hpp"

#include "auth/scripts.hpp"
#include "standards/url.hpp"

namespace quillon::auth {
namespace {

std::string fill(std::string_view script, const PendingAuth& pending) {
  std::string text(script);
  const auto at = text.find(scripts::kPendingAuthMarker);
  text.replace(at, scripts::kPendingAuthMarker.size(), pending.to_json());
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_product_host(std::string_view host, std::string_view product_domain) {
  while (host.ends_with('.')) host.remove_suffix(1);
  if (equals_ignoring_ascii_case(host, product_domain)) return true;
  const std::size_t suffix = product_domain.size() + 1;
  return host.size() > suffix && !host.starts_with('.') && host[host.size() - suffix] == '.' &&
         equals_ignoring_ascii_case(host.substr(host.size() - product_domain.size()), product_domain);
}

std::string delivery_script(const PendingAuth& pending) { return fill(scripts::kDeliver, pending); }

std::string cold_start_script(const PendingAuth& pending) { return fill(scripts::kColdStart, pending); }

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
  (void)window->evaluate_script(delivery_script(pending));
}

}  // namespace quillon::auth
