#include "shell_config/access_policy.hpp"

#include <algorithm>

namespace quillon::config {

namespace {

bool admits(const Grant& grant, std::string_view window_label, const PageOrigin& page) {
  if (std::ranges::find(grant.windows, window_label) == grant.windows.end()) return false;
  if (std::holds_alternative<OwnPages>(grant.pages)) return std::holds_alternative<OwnPage>(page);
  const auto* remote = std::get_if<RemotePage>(&page);
  return remote != nullptr && std::get<UrlPattern>(grant.pages).matches(remote->url);
}

}  // namespace

Result<void> AccessPolicy::declare(Permission permission) {
  if (std::ranges::any_of(permissions_, [&](const Permission& p) { return p.name == permission.name; }))
    return fail("permission '" + permission.name + "' is declared twice");
  permissions_.push_back(std::move(permission));
  return {};
}

Result<void> AccessPolicy::grant(const Capability& capability) {
  // Resolve every name first, so that an unknown one leaves the table as it was.
  std::vector<const Permission*> resolved;
  for (const auto& name : capability.permissions) {
    auto it = std::ranges::find(permissions_, name, &Permission::name);
    if (it == permissions_.end()) return fail("permission '" + name + "' is not declared");
    resolved.push_back(&*it);
  }
  for (const Permission* permission : resolved) {
    Entry& entry = table_[permission->command];
    auto& list = permission->effect == Effect::allow ? entry.allowed : entry.denied;
    list.push_back(Grant{capability.pages, capability.windows});
  }
  return {};
}

void AccessPolicy::allow(std::string command, Grant grant) {
  table_[std::move(command)].allowed.push_back(std::move(grant));
}

bool AccessPolicy::allows(std::string_view command, std::string_view window_label, std::string_view /*webview_label*/,
                          const PageOrigin& page) const {
  auto it = table_.find(command);
  if (it == table_.end()) return false;
  const auto admitted = [&](const Grant& g) { return admits(g, window_label, page); };
  return std::ranges::any_of(it->second.allowed, admitted) && std::ranges::none_of(it->second.denied, admitted);
}

Result<void> AccessPolicy::check(std::string_view command, std::string_view window_label,
                                 std::string_view webview_label, const PageOrigin& page) const {
  if (allows(command, window_label, webview_label, page)) return {};
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

std::vector<std::string> AccessPolicy::granted_commands() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : table_)
    if (!entry.allowed.empty()) names.push_back(name);
  return names;
}

}  // namespace quillon::config
