/*
 * Turns the policy's yes or no into a result: empty when the command is granted, the
 * restricted-access text otherwise.
 */
#include "desktop_clipboard/trusted.hpp"

#include <string>

namespace quillon::clipboard {

Result<void> trusted_page(const config::AccessPolicy& policy, std::string_view command, std::string_view window_label,
                          const config::PageOrigin& page) {
  if (policy.allows(command, window_label, page)) return {};
  return fail(std::string(restricted_message));
}

}  // namespace quillon::clipboard
