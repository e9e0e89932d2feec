// The manifest signature: keys and signatures are made here at run time with
// the publisher's own signing code, so no private key lives in the tree.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "release_update/manifest_signature.hpp"
#include "release_update/manifest_signing.hpp"
#include "standards/base64.hpp"

namespace quillon::release {
namespace {

const std::string manifest_text =
    R"({"appId":"quillon-native-app","channel":"stable","version":"0.1.50","platforms":{}})";

SigningKeyPair new_key() {
  auto pair = generate_signing_key();
  if (!pair) throw std::runtime_error(pair.error());
  return *pair;
}

// The keys of one rotation: the build trusts the current one and its
// successor; another publisher's key is trusted by nobody.
struct Keys {
  SigningKeyPair current = new_key();
  SigningKeyPair successor = new_key();
  SigningKeyPair stranger = new_key();
  [[nodiscard]] std::vector<PublicKey> trusted() const { return {current.public_key, successor.public_key}; }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

std::string signature_file(const SigningKeyPair& key, const std::string& text = manifest_text) {
  auto signed_text = sign_manifest(text, key.private_pem);
  if (!signed_text) throw std::runtime_error(signed_text.error());
  return signed_text->file_text;
}

std::string base64_of(std::size_t bytes) { return base64::encode(std::vector<std::uint8_t>(bytes, 7)); }

struct Case {
  const char* name;
  std::function<std::string()> signature;  // the .sig file's content
  std::string manifest = manifest_text;    // the bytes that arrived
  const char* failure = nullptr;           // a part of the message; nullptr: verifies
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr const char* no_match = "does not match the manifest";
constexpr const char* malformed = "is not the Base64 of a 64-byte Ed25519 signature";

class Verify : public testing::TestWithParam<Case> {};

TEST_P(Verify, accepts_only_a_signature_of_these_bytes_under_a_trusted_key) {
  const auto& c = GetParam();
  const auto trusted = keys().trusted();
  const auto result = verify_manifest_signature(c.manifest, c.signature(), trusted);
  if (c.failure == nullptr) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.failure), std::string::npos) << result.error();
  }
}

std::string changed_byte() {
  std::string m = manifest_text;
  m[m.find("0.1.50") + 5] = '1';  // 0.1.50 becomes 0.1.51
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Verify,
    testing::Values(
        Case{"a_good_signature_under_the_current_key", [] { return signature_file(keys().current); }},
        Case{"a_signature_under_the_rotated_successor_key", [] { return signature_file(keys().successor); }},
        Case{"the_signature_without_its_line_feed",
             [] { return std::string(without_line_end(signature_file(keys().current))); }},
        Case{"one_changed_byte_of_the_manifest", [] { return signature_file(keys().current); }, changed_byte(),
             no_match},
        Case{"a_manifest_with_a_byte_added", [] { return signature_file(keys().current); }, manifest_text + "\n",
             no_match},
        Case{"another_keys_signature", [] { return signature_file(keys().stranger); }, manifest_text, no_match},
        Case{"a_signature_with_one_bit_flipped",
             [] {
               auto bytes = *base64::decode_strict(without_line_end(signature_file(keys().current)));
               bytes[10] ^= 0x01;
               return base64::encode(bytes);
             },
             manifest_text, no_match},
        Case{"an_empty_signature_file", [] { return std::string(); }, manifest_text, malformed},
        Case{"a_truncated_signature", [] { return signature_file(keys().current).substr(0, 60); }, manifest_text,
             malformed},
        Case{"a_signature_that_is_not_base64",
             [] {
               auto s = signature_file(keys().current);
               s[20] = '*';
               return s;
             },
             manifest_text, malformed},
        Case{"base64_of_63_bytes", [] { return base64_of(63); }, manifest_text, malformed},
        Case{"base64_of_65_bytes", [] { return base64_of(65); }, manifest_text, malformed},
        Case{"two_line_feeds", [] { return signature_file(keys().current) + "\n"; }, manifest_text, malformed},
        Case{"a_windows_line_end",
             [] { return std::string(without_line_end(signature_file(keys().current))) + "\r\n"; }, manifest_text,
             malformed},
        Case{"a_leading_space", [] { return " " + signature_file(keys().current); }, manifest_text, malformed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verify, is_ed25519_as_published_with_its_test_vectors) {
  // The second test vector of RFC 8032 (Ed25519): the message is the
  // one byte 0x72.
  const auto key = parse_public_key("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
  ASSERT_TRUE(key) << key.error();
  const std::string signature =
      "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==";
  const std::vector<PublicKey> trusted{*key};
  EXPECT_TRUE(verify_manifest_signature("r", signature, trusted));
  EXPECT_FALSE(verify_manifest_signature("s", signature, trusted));
}

TEST(Verify, refuses_everything_when_no_key_is_given) {
  const auto result = verify_manifest_signature(manifest_text, signature_file(keys().current), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "there is no public key to check the signature with");
}

TEST(PublicKeys, read_the_build_settings_form) {
  const std::string a = public_key_base64(keys().current.public_key);
  const std::string b = public_key_base64(keys().successor.public_key);
  struct KeyCase {
    std::string text;
    std::optional<std::size_t> count;  // nothing: refused
  };
  const KeyCase cases[] = {
      {"", 0},
      {a, 1},
      {a + "," + b, 2},
      {a + "," + b + "," + a, std::nullopt},  // more than a rotation needs
      {a + ",", std::nullopt},
      {"," + a, std::nullopt},
      {a + ", " + b, std::nullopt},
      {a + "\n", std::nullopt},
      {base64_of(31), std::nullopt},
      {base64_of(33), std::nullopt},
      {a.substr(0, 42) + "9=", std::nullopt},  // bits set past the key's end
      {"not a key", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_public_keys(c.text);
    if (c.count) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(parsed->size(), *c.count) << c.text;
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
  const auto both = parse_public_keys(a + "," + b);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector<PublicKey>{keys().current.public_key, keys().successor.public_key}));
}

// PEM texts of keys of other kinds, made with OpenSSL at run time.
std::string pem_of(EVP_PKEY* key, const EVP_CIPHER* cipher = nullptr, const char* passphrase = nullptr) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, nullptr, 0, nullptr, const_cast<char*>(passphrase));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

TEST(Sign, refuses_keys_that_are_not_unencrypted_ed25519_keys) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                         &EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                         &EVP_PKEY_free);
  ASSERT_TRUE(ec && ed);
  const struct {
    const char* name;
    std::string pem;
    const char* message;
  } cases[] = {
      {"an EC key", pem_of(ec.get()), "it is not an Ed25519 private key"},
      {"an encrypted Ed25519 key", pem_of(ed.get(), EVP_aes_256_cbc(), "secret"),
       "it holds no unencrypted PEM private key"},
      {"a public key", public_key_base64(keys().current.public_key), "it holds no unencrypted PEM private key"},
      {"nothing", "", "it holds no unencrypted PEM private key"},
  };
  for (const auto& c : cases) {
    const auto result = sign_manifest(manifest_text, c.pem);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
}

TEST(Sign, names_the_public_key_that_checks_its_signature) {
  const auto pair = new_key();
  EXPECT_TRUE(pair.private_pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << "PKCS#8, unencrypted";
  const auto signed_text = sign_manifest(manifest_text, pair.private_pem);
  ASSERT_TRUE(signed_text) << signed_text.error();
  EXPECT_EQ(signed_text->public_key, pair.public_key);
  EXPECT_EQ(signed_text->file_text.size(), signature_file_limit);
  EXPECT_TRUE(signed_text->file_text.ends_with("=\n"));
  // A fresh pair each time.
  EXPECT_NE(new_key().public_key, pair.public_key);
}

}  // namespace
}  // namespace quillon::release
