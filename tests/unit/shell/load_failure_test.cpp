// Which failed loads the window answers with its "cannot be reached" panel,
// and the line that says why. The errors are the ones the engine reports
// (its own, GIO's and the HTTP library's), made here as it makes them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "load_failure.hpp"

namespace quillon::shell::detail {
namespace {

// The path is there on purpose for the text tests: lines built from this address must name the
// host without "/session/42".
constexpr const char* workspace = "https://tech.quillon.example/session/42";

// One reported error and what the window should make of it. The member with a default stands last,
// so rows that concern the usual page can leave the address out.
struct Case {
  const char* what;
  // Codes are numbered separately in each GLib error domain, so a code means something only
  // together with its domain.
  GQuark domain;
  int code;
  bool network_available;
  // Empty means the failure gets no panel, which differs from connection_failed, the general
  // reason for errors without a closer one.
  std::optional<UnreachableReason> reason;
  const char* uri = workspace;
};

// Four inputs decide the result: the address, the error's domain, its code and whether a network
// is available. A refused connection gives no_answer for an https or http page, yet nothing for
// quillon-app:, file: or text without a scheme.
TEST(LoadFailure, answers_network_failures_with_their_reason_and_leaves_loads_that_end_on_purpose) {
  using enum UnreachableReason;
  // The domains are quarks obtained by function calls, so this table is built at run time and
  // cannot be constexpr. An unreachable host appears twice to show the network's part: no_answer
  // while there is a network, no_network without one. A cut connection stays connection_cut either
  // way.
  const Case cases[] = {
      // What the engine reports when the server or the way to it fails.
      {"connection cut before any answer", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, true, connection_cut},
      {"connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true, connection_cut},
      {"connection refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, no_answer},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, no_answer},
      {"no route to the host", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true, no_answer},
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, name_not_found},
      {"no name server answered", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true, name_not_found},
      {"proxy refused", G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED, true, proxy_refused},
      {"proxy failed", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, true, proxy_refused},
      {"certificate refused", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, untrusted_certificate},
      {"handshake failed", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, true, secure_connection_failed},
      {"unreadable answer", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, true, connection_failed},
      {"endless redirects", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, true, connection_failed},
      {"engine's transport error", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, connection_failed},
      {"other socket error", G_IO_ERROR, G_IO_ERROR_FAILED, true, connection_failed},
      // Without a network, failures that find no way to the host say so;
      // those where the server was reached keep their own reason.
      {"no name server, no network", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, false, no_network},
      {"network unreachable, no network", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, false, no_network},
      {"host unreachable, no network", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, false, no_network},
      {"connection cut, no network", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, false, connection_cut},
      {"certificate refused, no network", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, untrusted_certificate},
      {"plain http page", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, no_answer, "http://tech.quillon.example/"},
      // Loads that end on purpose are no failure of the network.
      {"cancelled or replaced load", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, std::nullopt},
      {"cancelled socket", G_IO_ERROR, G_IO_ERROR_CANCELLED, false, std::nullopt},
      {"refused, turned into a download or interrupted", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true, std::nullopt},
      {"answer the view cannot show", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, true,
       std::nullopt},
      {"address the view cannot show", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, true, std::nullopt},
      {"restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, true, std::nullopt},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, true, std::nullopt},
      {"download failed", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, true, std::nullopt},
      {"plug-in takes the load", WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, true, std::nullopt},
      // The window's own pages and local files are not fetched from a server.
      {"own page", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, std::nullopt, "quillon-app://app.invalid/"},
      {"file", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, true, std::nullopt, "file:///tmp/x"},
      {"not an address", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, std::nullopt, "tech.quillon.example"},
  };
  for (const Case& c : cases) {
    // The message is the same for the whole table, so a reason can only come from domain and code,
    // not from the wording.
    GError* error = g_error_new_literal(c.domain, c.code, "the engine's words");
    // Both sides are compared as optionals, so an unexpected panel and a missing one fail alike.
    EXPECT_EQ(unreachable_reason(c.uri, *error, c.network_available), c.reason) << c.what;
    // The error belongs to this loop. The check above is an EXPECT, which carries on after a
    // failure, so the error is freed then too.
    g_error_free(error);
  }
}

// The line is meant for the user, so it holds the host alone. The no_network line names no host,
// because the fault lies with the computer.
TEST(LoadFailure, says_why_in_one_line_that_names_the_host) {
  using enum UnreachableReason;
  const struct {
    UnreachableReason reason;
    const char* uri;
    const char* line;
  } cases[] = {
      {no_network, workspace, "This computer is not connected to a network."},
      {name_not_found, workspace, "The address tech.quillon.example could not be found on this network."},
      {no_answer, workspace, "The server tech.quillon.example did not answer."},
      {connection_cut, workspace, "The server tech.quillon.example cut the connection."},
      {proxy_refused, workspace, "The network's proxy server refused the connection to tech.quillon.example."},
      {untrusted_certificate, "https://sso.quillon.example:8443/start?code=secret",
       "The security certificate of sso.quillon.example is not trusted, so Quillon did not connect to it."},
      {secure_connection_failed, workspace, "A secure connection to tech.quillon.example could not be made."},
      {connection_failed, "https://[::1]/", "The connection to [::1] failed."},
  };
  for (const auto& c : cases) EXPECT_EQ(unreachable_line(c.reason, c.uri), c.line) << c.uri;
}

TEST(LoadFailure, names_what_the_window_does_next) {
  // An attempt under way decides the text, even though retrying is set as well.
  EXPECT_EQ(unreachable_note(/*attempting=*/true, /*retrying=*/true), "Trying again…");
  // Between attempts, retrying chooses the note: with it the window goes on by itself, without it
  // the next attempt waits for the network.
  EXPECT_EQ(unreachable_note(/*attempting=*/false, /*retrying=*/true), "Quillon keeps trying by itself.");
  EXPECT_EQ(unreachable_note(/*attempting=*/false, /*retrying=*/false),
            "Quillon tries again as soon as the network is back.");
}

// The flags are bits and several can be set at once; their names are joined with a comma and a
// space.
TEST(LoadFailure, names_the_faults_of_a_refused_certificate) {
  // In C++ joining two enum values with | gives an int, hence the cast back to the flags type.
  EXPECT_EQ(certificate_faults(GTlsCertificateFlags(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED)),
            "unknown issuer, expired");
  EXPECT_EQ(certificate_faults(G_TLS_CERTIFICATE_BAD_IDENTITY), "wrong name");
  // No bit set still gives a word, so text built around the faults has no gap.
  EXPECT_EQ(certificate_faults(GTlsCertificateFlags(0)), "refused");
}

}  // namespace
}  // namespace quillon::shell::detail
