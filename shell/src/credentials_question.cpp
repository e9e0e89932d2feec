/*
 * Builds the text of the dialog that asks for a name and password: a heading that names who asks,
 * then detail lines for the realm, a refused earlier try and an unencrypted connection, in that
 * order. A site's origin is first built in full, so that it can be compared with the page's own as
 * plain text, and only then shortened for display.
 */
#include "shell/credentials_question.hpp"

#include "shell/dialog_asker.hpp"

namespace quillon::shell::dialogs {
namespace {

// Zero means that no default is known, so asking_origin then spells out whatever nonzero port the
// request has.
unsigned default_port(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

// A realm is the server's own text, so it is quoted as such.
std::string quoted(const char* who, const std::string& realm) {
  std::string line = who;
  line += " says: \u201C";
  line += realm;
  line += "\u201D";
  return line;
}

}  // namespace

std::string asking_origin(const CredentialsRequest& request) {
  std::string origin = request.scheme;
  origin += "://";
  origin += request.host;
  if (request.port != 0 && request.port != default_port(request.scheme)) {
    origin += ':';
    origin += std::to_string(request.port);
  }
  return origin;
}

CredentialsQuestion credentials_question(const CredentialsRequest& request,
                                         const std::optional<std::string>& top_origin) {
  CredentialsQuestion question;
  if (request.for_proxy) {
    // A proxy is named by its host and port, whatever its scheme.
    question.heading =
        "The proxy " + request.host + ":" + std::to_string(request.port) + " asks for a name and password.";
  } else {
    const std::string origin = asking_origin(request);
    // With no top origin to compare against, the request is not called embedded.
    if (!top_origin || *top_origin == origin) {
      question.heading = shown_origin(origin);
      question.heading += " asks for a name and password.";
    } else {
      question.heading = shown_origin(origin);
      question.heading += ", embedded in this page, asks for a name and password.";
    }
  }
  if (!request.realm.empty()) {
    question.details.push_back(quoted(request.for_proxy ? "The proxy" : "The site", request.realm));
  }
  if (request.retry) question.details.push_back("The name or password was not accepted. Try again.");
  if (!request.for_proxy && request.scheme != "https") {
    question.details.push_back("The password will be sent without encryption.");
  }
  return question;
}

}  // namespace quillon::shell::dialogs
