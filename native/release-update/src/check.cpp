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

// Collects the manifest body up to its limit.
class ManifestBody : public http::ResponseSink {
 public:
  bool on_head(long status, std::string_view) override {
    if (status >= 400 && status <= 599) {
      failure_ = unavailable;
      return false;
    }
    return true;
  }
  bool on_body(std::span<const char> piece) override {
    if (piece.size() > manifest_body_limit - body_.size()) {
      failure_ = std::string(invalid_manifest_message);
      return false;
    }
    body_.append(piece.data(), piece.size());
    return true;
  }
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }
  [[nodiscard]] const std::string& body() const { return body_; }

 private:
  std::string body_;
  std::optional<std::string> failure_;
};

}  // namespace

std::string manifest_url() { return std::string(build::downloads_base) + "/native/stable/latest/download-manifest.json"; }

Result<Decision> check_blocking(std::string_view running_version, std::string_view platform,
                                std::string_view architecture, const CheckOptions& options) {
  auto client = http::Client::create(options.time_limit);
  if (!client) return fail(no_client);
  ManifestBody body;
  const http::Outcome outcome = client->get(manifest_url(), body);
  if (body.failure()) return fail(*body.failure());
  if (!outcome.head_received) return fail(no_response);
  if (!outcome.ok()) return fail(std::string(invalid_manifest_message));  // the body could not be read whole
  Manifest manifest = QUILLON_TRY(parse_manifest(body.body()));
  std::optional<std::string> preferred;
  if (platform == linux_platform) preferred = preferred_package_format(options.bin_dir);
  return decide_update(std::move(manifest), preferred, running_version, platform, architecture);
}

}  // namespace quillon::release
