// The update check of a build that trusts signing keys, against the world's
// download host: the signature file is fetched beside the manifest over real
// HTTPS and must verify before the manifest counts. The keys are made here at
// run time and handed to the check as the build setting would be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_update/check.hpp"
#include "release_update/manifest_signing.hpp"
#include "test_support/release_manifest.hpp"
#include "test_support/release_world.hpp"

namespace quillon::release {
namespace {

using nlohmann::json;

constexpr const char* manifest_path = "/native/stable/latest/download-manifest.json";
constexpr const char* signature_path = "/native/stable/latest/download-manifest.json.sig";
constexpr const char* invalid = "The release service returned invalid update information.";
constexpr const char* unavailable = "The update service is unavailable. Try again later.";

const std::string package_url = testing_world::release_package_url("0.1.50", "quillon.deb");
const std::string digest(64, 'd');

std::string manifest_text(const std::string& version = "0.1.50") {
  return testing_world::release_manifest(version, testing_world::release_artifact(package_url, digest)).dump(2);
}

SigningKeyPair new_key() {
  auto pair = generate_signing_key();
  EXPECT_TRUE(pair) << pair.error();
  return pair ? *pair : SigningKeyPair{};
}

std::string signature_of(const std::string& text, const SigningKeyPair& key) {
  auto signature = sign_manifest(text, key.private_pem);
  EXPECT_TRUE(signature) << signature.error();
  return signature ? signature->file_text : std::string();
}

class SignedCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing_world::world_dir().empty()) << "run these tests inside the test world (tests/world/run-world)";
    ::unsetenv("APPIMAGE");
    // No package tools: the primary artifact is taken as published.
    options_.bin_dir = testing_world::world_dir() / "no-package-tools";
    options_.public_keys = std::vector<PublicKey>{current_.public_key, successor_.public_key};
  }
  static void serve(const char* path, json route) {
    route["host"] = "downloads.quillon.example";
    route["path"] = path;
    testing_world::add_route(std::move(route));
  }
  // Serves the manifest text exactly as given, and a signature file.
  static void publish(const std::string& manifest, json signature_route) {
    serve(manifest_path, {{"body", manifest}, {"headers", {{"Content-Type", "application/json"}}}});
    serve(signature_path, std::move(signature_route));
  }
  Result<Decision> run() { return check_blocking("0.1.49", "linux", "x86_64", options_); }

  SigningKeyPair current_ = new_key();
  SigningKeyPair successor_ = new_key();
  CheckOptions options_;
};

TEST_F(SignedCheck, offers_the_release_only_when_its_signature_verifies) {
  const std::string good = manifest_text();
  std::string changed = good;
  changed[changed.find("0.1.50\"")] = '1';  // "0.1.50" becomes "1.1.50"
  const std::string signature = signature_of(good, current_);
  const SigningKeyPair stranger = new_key();

  struct Case {
    const char* name;
    std::string manifest;  // what the host serves
    json signature;        // how the host answers for the .sig
    const char* message;   // nullptr: the update is offered
  };
  const Case cases[] = {
      {"a good signature", good, {{"body", signature}}, nullptr},
      {"a signature under the rotated successor key", good, {{"body", signature_of(good, successor_)}}, nullptr},
      {"one changed byte of the manifest", changed, {{"body", signature}}, invalid},
      {"another key's signature", good, {{"body", signature_of(good, stranger)}}, invalid},
      {"no signature file", good, {{"status", 404}, {"body", "not found"}}, invalid},
      {"a truncated signature", good, {{"body", signature.substr(0, 43)}}, invalid},
      {"a signature that is not base64", good, {{"body", "not a signature, just words and spaces\n"}}, invalid},
      {"a signature file longer than any signature", good, {{"body", signature + signature}}, invalid},
      {"a signature cut off mid-body", good, {{"body", signature}, {"close_after", 30}}, invalid},
      {"a connection closed before the signature's answer", good, {{"close_before_head", true}}, invalid},
      // A redirect is the final answer, as for the manifest: its body is
      // taken as the signature file, and this one is a page that moved.
      {"a redirect instead of the signature",
       good,
       {{"status", 302}, {"redirect", "https://downloads.quillon.example/elsewhere.sig"}, {"body", "<p>moved</p>"}},
       invalid},
      {"a server error on the signature", good, {{"status", 503}, {"body", signature}}, unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.manifest, c.signature);
    const auto result = run();
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << result.error();
      ASSERT_TRUE(std::holds_alternative<AvailableUpdate>(*result));
      EXPECT_EQ(std::get<AvailableUpdate>(*result).version, "0.1.50");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.message);
    }
  }
  EXPECT_TRUE(testing_world::requests_for("/elsewhere.sig").empty()) << "a redirect is never followed";
}

TEST_F(SignedCheck, fetches_the_signature_after_the_manifest_and_as_fresh_as_it) {
  const std::string text = manifest_text();
  publish(text, {{"body", signature_of(text, current_)}});
  const auto manifests = testing_world::requests_for(manifest_path).size();
  const auto signatures = testing_world::requests_for(signature_path).size();
  ASSERT_TRUE(run());
  const auto manifest_requests = testing_world::requests_for(manifest_path);
  const auto signature_requests = testing_world::requests_for(signature_path);
  ASSERT_EQ(manifest_requests.size(), manifests + 1);
  ASSERT_EQ(signature_requests.size(), signatures + 1);
  EXPECT_LT(manifest_requests.back()["seq"].get<long>(), signature_requests.back()["seq"].get<long>());
  EXPECT_EQ(signature_requests.back()["method"], "GET");
  EXPECT_EQ(signature_requests.back()["headers"].value("Cache-Control", ""), "no-cache");
}

TEST_F(SignedCheck, refuses_a_wrongly_signed_manifest_before_reading_it) {
  // Read, this manifest would fail with the preview-version message; the
  // signature is checked first, so its message never shows.
  const std::string preview = manifest_text("0.1.50-rc.1");
  publish(preview, {{"body", signature_of(manifest_text(), current_)}});
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), invalid);
  // Correctly signed, it is read and evaluated as usual.
  publish(preview, {{"body", signature_of(preview, current_)}});
  const auto signed_preview = run();
  ASSERT_FALSE(signed_preview);
  EXPECT_EQ(signed_preview.error(), "The stable release service returned a preview version.");
}

TEST_F(SignedCheck, asks_for_no_signature_when_the_manifest_fails_or_no_key_is_trusted) {
  const std::string text = manifest_text();
  publish(text, {{"status", 503}});
  const auto before = testing_world::requests_for(signature_path).size();

  serve(manifest_path, {{"status", 503}});
  const auto down = run();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), unavailable);

  // A build without keys takes the manifest unsigned, as it always has.
  serve(manifest_path, {{"body", text}});
  options_.public_keys = std::vector<PublicKey>{};
  const auto unsigned_check = run();
  ASSERT_TRUE(unsigned_check) << unsigned_check.error();
  EXPECT_TRUE(std::holds_alternative<AvailableUpdate>(*unsigned_check));
  EXPECT_EQ(testing_world::requests_for(signature_path).size(), before);
}

}  // namespace
}  // namespace quillon::release
