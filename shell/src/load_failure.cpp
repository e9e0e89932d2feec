#include "load_failure.hpp"

#include <utility>

#include <webkit2/webkit2.h>

#include "concat.hpp"
#include "quillon/build_settings.hpp"
#include "standards/url.hpp"

namespace quillon::shell::detail {
namespace {

bool is_web_page(std::string_view uri) {
  auto parsed = url::parse(uri);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http");
}

// Failures that say there is no way to the host at all: no route, no name
// server that answers. Without a network, that is the reason.
bool finds_no_way(const GError& error) {
  if (error.domain == G_RESOLVER_ERROR) return true;
  if (error.domain != G_IO_ERROR) return false;
  return error.code == G_IO_ERROR_NETWORK_UNREACHABLE || error.code == G_IO_ERROR_HOST_UNREACHABLE ||
         error.code == G_IO_ERROR_HOST_NOT_FOUND;
}

std::optional<UnreachableReason> io_reason(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      return std::nullopt;
    case G_IO_ERROR_HOST_NOT_FOUND:
      return UnreachableReason::name_not_found;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return UnreachableReason::no_answer;
    case G_IO_ERROR_PARTIAL_INPUT:  // the engine's "Connection terminated unexpectedly"
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_CLOSED:
      return UnreachableReason::connection_cut;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return UnreachableReason::proxy_refused;
    default:
      return UnreachableReason::connection_failed;
  }
}

}  // namespace

std::optional<UnreachableReason> unreachable_reason(std::string_view failing_uri, const GError& error,
                                                    bool network_available) {
  // The window's own pages and addresses the engine does not fetch from a
  // server are none of this.
  if (!is_web_page(failing_uri)) return std::nullopt;
  if (!network_available && finds_no_way(error)) return UnreachableReason::no_network;
  if (error.domain == G_TLS_ERROR) {
    return error.code == G_TLS_ERROR_BAD_CERTIFICATE ? UnreachableReason::untrusted_certificate
                                                     : UnreachableReason::secure_connection_failed;
  }
  if (error.domain == G_RESOLVER_ERROR) return UnreachableReason::name_not_found;
  if (error.domain == G_IO_ERROR) return io_reason(error.code);
  // The server's answer could not be read: a broken answer, endless
  // redirects.
  if (error.domain == SOUP_SESSION_ERROR) return UnreachableReason::connection_failed;
  // The engine's own network errors, but for a cancelled load, which is no
  // failure. Its policy errors (a navigation the program refused, a load
  // interrupted by another or turned into a download), its download and
  // media errors are none of the network's doing.
  if (error.domain == WEBKIT_NETWORK_ERROR &&
      (error.code == WEBKIT_NETWORK_ERROR_TRANSPORT || error.code == WEBKIT_NETWORK_ERROR_FAILED)) {
    return UnreachableReason::connection_failed;
  }
  return std::nullopt;
}

std::string page_host(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (parsed && parsed->host && !parsed->host->empty()) return *parsed->host;
  return std::string(uri);
}

std::string certificate_faults(GTlsCertificateFlags faults) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> names[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "unknown issuer"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "wrong name"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not yet valid"},
      {G_TLS_CERTIFICATE_EXPIRED, "expired"},
      {G_TLS_CERTIFICATE_REVOKED, "revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "insecure algorithm"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "other fault"},
  };
  std::string out;
  for (const auto& [flag, name] : names) {
    if ((faults & flag) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "refused" : out;
}

std::string unreachable_line(UnreachableReason reason, std::string_view failing_uri) {
  const std::string host = page_host(failing_uri);
  switch (reason) {
    case UnreachableReason::no_network:
      return "This computer is not connected to a network.";
    case UnreachableReason::name_not_found:
      return cat("The address ", host, " could not be found on this network.");
    case UnreachableReason::no_answer:
      return cat("The server ", host, " did not answer.");
    case UnreachableReason::connection_cut:
      return cat("The server ", host, " cut the connection.");
    case UnreachableReason::proxy_refused:
      return cat("The network's proxy server refused the connection to ", host, ".");
    case UnreachableReason::untrusted_certificate:
      return cat("The security certificate of ", host, " is not trusted, so ", build::product_name,
                 " did not connect to it.");
    case UnreachableReason::secure_connection_failed:
      return cat("A secure connection to ", host, " could not be made.");
    case UnreachableReason::connection_failed:
      break;
  }
  return cat("The connection to ", host, " failed.");
}

std::string unreachable_note(bool attempting, bool retrying) {
  if (attempting) return "Trying again…";
  return retrying ? cat(build::product_name, " keeps trying by itself.")
                  : cat(build::product_name, " tries again as soon as the network is back.");
}

}  // namespace quillon::shell::detail
