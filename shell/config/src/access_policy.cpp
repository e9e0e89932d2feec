/*
 * Answers whether a command may run for a given window and page: grants pile up under the
 * command's name, one that admits both is enough, and a command without grants is refused.
 */
#include "shell_config/access_policy.hpp"

#include <algorithm>

namespace quillon::config {

namespace {

bool admits(const Grant& grant, std::string_view window_label, const PageOrigin& page) {
  if (std::ranges::find(grant.windows, window_label) == grant.windows.end()) return false;
  // The two kinds don't mix: a pattern grant refuses an own page before its pattern is even
  // consulted.
  if (std::holds_alternative<OwnPages>(grant.pages)) return std::holds_alternative<OwnPage>(page);
  const auto* remote = std::get_if<RemotePage>(&page);
  return remote != nullptr && std::get<UrlPattern>(grant.pages).matches(remote->url);
}

}  // namespace

void AccessPolicy::allow(std::string command, Grant grant) { table_[std::move(command)].push_back(std::move(grant)); }

bool AccessPolicy::allows(std::string_view command, std::string_view window_label, const PageOrigin& page) const {
  auto it = table_.find(command);
  if (it == table_.end()) return false;
  return std::ranges::any_of(it->second, [&](const Grant& g) { return admits(g, window_label, page); });
}

}  // namespace quillon::config
