// What a failed load of a window's page means to the user: whether the
// window says that the page cannot be reached, and the words it says it in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace quillon::shell::detail {

// Why a page could not be reached, as the user can act on it.
enum class UnreachableReason {
  no_network,
  name_not_found,
  no_answer,
  connection_cut,
  proxy_refused,
  untrusted_certificate,
  secure_connection_failed,
  connection_failed,
};

// Why the top-level load of `failing_uri` that failed with `error` before
// its page arrived could not reach the page; nothing when the load ended
// for another reason (cancelled or replaced by another load, turned into a
// download, refused by the program's own rules, an address the engine does
// not load), which the window leaves as it is. `network_available` is the
// desktop's word on whether this computer has a network at all.
[[nodiscard]] std::optional<UnreachableReason> unreachable_reason(std::string_view failing_uri, const GError& error,
                                                                  bool network_available);

// The host of a page's address, or the whole address when it has none.
[[nodiscard]] std::string page_host(std::string_view uri);

// The faults of a certificate the engine refused, in words for standard
// error ("unknown issuer, wrong name").
[[nodiscard]] std::string certificate_faults(GTlsCertificateFlags faults);

// The heading of the panel that stands in for an unreachable page.
inline constexpr const char* unreachable_heading = "The workspace cannot be reached";
// The panel's button, which tries the page again.
inline constexpr const char* try_again_label = "Try Again";

// The one line that says why, naming the page's host where that helps.
[[nodiscard]] std::string unreachable_line(UnreachableReason reason, std::string_view failing_uri);

// What the window will do next: try again on its own from time to time
// (`retrying`), or once the desktop says the network is back; or that it is
// trying now (`attempting`).
[[nodiscard]] std::string unreachable_note(bool attempting, bool retrying);

}  // namespace quillon::shell::detail
