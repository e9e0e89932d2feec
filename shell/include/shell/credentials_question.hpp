// What the credentials dialog says when a server or a proxy asks for a
// name and password, apart from the engine and the toolkit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillon::shell::dialogs {

inline constexpr const char* credentials_title = "Authentication Required";
inline constexpr const char* credentials_name_label = "Name";
inline constexpr const char* credentials_password_label = "Password";
inline constexpr const char* credentials_cancel_label = "Cancel";
inline constexpr const char* credentials_confirm_label = "Sign In";

// One request for credentials, as the engine describes it.
struct CredentialsRequest {
  std::string scheme;  // of the asking server: "https" or "http"
  std::string host;
  unsigned port = 0;
  std::string realm;  // the server's own words; may be empty
  bool for_proxy = false;
  bool retry = false;  // the last name and password were refused
};

struct CredentialsQuestion {
  std::string heading;               // who asks
  std::vector<std::string> details;  // the realm, a refusal, a warning
};

// The question for `request`, asked while the window shows a page of
// `top_origin` (none when the window shows no page with an origin). A
// server of another origin than the page's, a frame's or a resource's, says
// that it is embedded in the page, so that it does not pass for the page's
// own sign-in; with no page to compare with, the server is named alone.
[[nodiscard]] CredentialsQuestion credentials_question(const CredentialsRequest& request,
                                                       const std::optional<std::string>& top_origin);

// The origin of the asking server, serialised as the Origin header is.
[[nodiscard]] std::string asking_origin(const CredentialsRequest& request);

}  // namespace quillon::shell::dialogs
