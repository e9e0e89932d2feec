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

class AccessPolicy {
 public:
  // Grants one command to the pages and windows of `grant`, in addition to
  // what the command is granted already.
  void allow(std::string command, Grant grant);

  // The access check. The command name is looked up byte for byte; the
  // request is allowed when some grant of the command admits the window and
  // the page.
  [[nodiscard]] bool allows(std::string_view command, std::string_view window_label, const PageOrigin& page) const;

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> table_;
};

}  // namespace quillon::config
