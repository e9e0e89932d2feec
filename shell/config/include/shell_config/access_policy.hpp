// The access policy for page commands: a table from command name to grants.
// A grant names the pages it admits (the shell's own embedded pages, or
// remote pages matching a URL pattern) and the windows it admits. A request
// is carried out only when a grant for its command admits it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell_config/url_pattern.hpp"
#include "standards/result.hpp"

namespace quillon::config {

// Where a request comes from, as the web engine reports it: one of the
// shell's own embedded pages, or a remote page with its full URL.
struct OwnPage {};
struct RemotePage {
  std::string url;
};
using PageOrigin = std::variant<OwnPage, RemotePage>;

// The pages a grant admits.
struct OwnPages {};
using PageScope = std::variant<OwnPages, UrlPattern>;

struct Grant {
  PageScope pages;
  std::vector<std::string> windows;  // window labels, compared exactly
};

enum class Effect { allow, deny };

// A named permission: allows or denies one command.
struct Permission {
  std::string name;
  std::string command;
  Effect effect = Effect::allow;
};

// A set of permissions given to some pages in some windows.
struct Capability {
  PageScope pages;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // names of declared permissions
};

class AccessPolicy {
 public:
  // Declares a named permission. A second permission of the same name fails.
  [[nodiscard]] Result<void> declare(Permission permission);
  // Adds, for each permission of the capability, a grant (or a denial) of
  // its command for the capability's pages and windows. An undeclared
  // permission name fails.
  [[nodiscard]] Result<void> grant(const Capability& capability);
  // Grants one command directly.
  void allow(std::string command, Grant grant);

  // The access check. The command name is looked up byte for byte; the
  // request is allowed when some grant of the command admits the window and
  // the page, and no denial does. Grants name windows, not web views, so the
  // web view's label does not change the answer.
  [[nodiscard]] bool allows(std::string_view command, std::string_view window_label,
                            std::string_view webview_label, const PageOrigin& page) const;
  // The same, as the answer that goes to the page: nothing, or the failure
  // "Command {} not allowed by ACL".
  [[nodiscard]] Result<void> check(std::string_view command, std::string_view window_label,
                                   std::string_view webview_label, const PageOrigin& page) const;

  [[nodiscard]] const std::vector<Permission>& permissions() const { return permissions_; }
  // Every command that has at least one grant, in byte order.
  [[nodiscard]] std::vector<std::string> granted_commands() const;

 private:
  struct Entry {
    std::vector<Grant> allowed;
    std::vector<Grant> denied;
  };
  std::map<std::string, Entry, std::less<>> table_;
  std::vector<Permission> permissions_;
};

}  // namespace quillon::config
