#include "release_update/check.hpp"

#include <optional>

#include "http_client.hpp"
#include "quillon/build_settings.hpp"
#include "release_update/manifest.hpp"

namespace quillon::release {
namespace {

constexpr const char* no_client = "Could not start the update check.";
constexpr const char* no_response = "Could not check for updates. Check your connection and try again.";
constexpr const char* unavailable = "The update service is unavailable. Try again later.";

// Collects a body up to its limit. A server error (5xx) means the service is
// unavailable; what a client error (4xx) means depends on the file.
class BoundedBody : public http::ResponseSink {
 public:
  BoundedBody(std::size_t limit, std::string_view client_error) : limit_(limit), client_error_(client_error) {}

  bool on_head(const http::Head& head) override {
    const long status = head.status;
    if (status >= 400 && status <= 499) {
      failure_ = std::string(client_error_);
      return false;
    }
    if (status >= 500 && status <= 599) {
      failure_ = unavailable;
      return false;
    }
    return true;
  }
  bool on_body(std::span<const char> piece) override {
    if (piece.size() > limit_ - body_.size()) {
      failure_ = std::string(invalid_manifest_message);
      return false;
    }
    body_.append(piece.data(), piece.size());
    return true;
  }
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }
  [[nodiscard]] const std::string& body() const { return body_; }

 private:
  std::size_t limit_;
  std::string_view client_error_;
  std::string body_;
  std::optional<std::string> failure_;
};

// Fetches the signature file over the manifest's connection and checks it.
// A signature that is not there (4xx, no answer, a body cut short or too
// long) or does not verify makes the manifest as unusable as a malformed
// one; only a server error keeps its own message, as for the manifest.
Result<void> check_signature(http::Client& client, std::string_view manifest, std::span<const PublicKey> keys) {
  BoundedBody signature(signature_file_limit, invalid_manifest_message);
  const http::Outcome outcome = client.get(signature_url(), signature);
  if (signature.failure()) return fail(*signature.failure());
  if (!outcome.ok()) return fail(std::string(invalid_manifest_message));
  if (!verify_manifest_signature(manifest, signature.body(), keys)) return fail(std::string(invalid_manifest_message));
  return {};
}

}  // namespace

std::string manifest_url() {
  return std::string(build::downloads_base) + "/native/stable/latest/download-manifest.json";
}

std::string signature_url() { return manifest_url() + ".sig"; }

Result<Decision> check_blocking(std::string_view running_version, std::string_view platform,
                                std::string_view architecture, const CheckOptions& options) {
  auto client = http::Client::create(options.time_limit);
  if (!client) return fail(no_client);
  BoundedBody body(manifest_body_limit, unavailable);
  const http::Outcome outcome = client->get(manifest_url(), body);
  if (body.failure()) return fail(*body.failure());
  if (!outcome.head_received) return fail(no_response);
  if (!outcome.ok()) return fail(std::string(invalid_manifest_message));  // the body could not be read whole
  // The build's keys passed the configure step's check; should they still
  // not read, no manifest can be trusted.
  const auto keys =
      options.public_keys ? Result<std::vector<PublicKey>>(*options.public_keys) : configured_public_keys();
  if (!keys) return fail(std::string(invalid_manifest_message));
  if (!keys->empty()) QUILLON_TRY(check_signature(*client, body.body(), *keys));
  Manifest manifest = QUILLON_TRY(parse_manifest(body.body()));
  std::optional<std::string> preferred;
  if (platform == linux_platform) preferred = preferred_package_format(options.bin_dir);
  return decide_update(std::move(manifest), preferred, running_version, platform, architecture);
}

}  // namespace quillon::release
