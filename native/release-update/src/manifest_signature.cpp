/*
 * Checks an Ed25519 signature, delivered as Base64 text, over the exact bytes of a manifest.
 * Accepted public keys arrive as comma-separated Base64, are decoded into fixed-size arrays and
 * are then tried in turn until one verifies. An empty key text parses to an empty list, which
 * verification then refuses, so having no key never means skipping the check.
 */
#include "release_update/manifest_signature.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "configured_keys.hpp"
#include "openssl_handles.hpp"
#include "standards/base64.hpp"

namespace quillon::release {
namespace {

// Ed25519 signs the message itself, not a digest of it, so the one-shot
// verification takes no digest algorithm.
bool verifies(std::string_view message, std::span<const std::uint8_t> signature, const PublicKey& key) {
  const ossl::Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
  const ossl::MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because OpenSSL may report errors as negative values, which a plain truth test
  // would take for a match.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

// Drops one newline at most, matching the single one sign_manifest appends; a second would stay
// and reach the decoder.
std::string_view without_line_end(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

Result<PublicKey> parse_public_key(std::string_view base64) {
  const auto bytes = base64::decode_strict(base64);
  // The size check must precede the copy below, which writes into a fixed array without checking
  // bounds.
  if (!bytes || bytes->size() != public_key_bytes) {
    return fail("a public key must be the Base64 of the key's 32 raw bytes");
  }
  PublicKey key;
  std::ranges::copy(*bytes, key.bytes.begin());
  return key;
}

Result<std::vector<PublicKey>> parse_public_keys(std::string_view comma_separated) {
  std::vector<PublicKey> keys;
  if (comma_separated.empty()) return keys;
  for (;;) {
    const auto comma = comma_separated.find(',');
    // For "A,B" the first pass parses "A" and leaves "B"; the second finds no comma, so substr
    // takes the whole rest. A trailing comma leaves an empty piece, which is refused as a key.
    keys.push_back(QUILLON_TRY(parse_public_key(comma_separated.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
  }
  if (keys.size() > max_public_keys) return fail("at most two public keys may be trusted at once");
  return keys;
}

Result<void> verify_manifest_signature(std::string_view manifest, std::string_view signature_file,
                                       std::span<const PublicKey> keys) {
  if (keys.empty()) return fail("there is no public key to check the signature with");
  const auto signature = base64::decode_strict(without_line_end(signature_file));
  if (!signature || signature->size() != signature_bytes) {
    return fail("the signature file is not the Base64 of a 64-byte Ed25519 signature");
  }
  for (const auto& key : keys) {
    // One match suffices, so the order of the keys does not affect the result.
    if (verifies(manifest, *signature, key)) return {};
  }
  return fail(keys.size() == 1 ? "the signature does not match the manifest under the public key"
                               : "the signature does not match the manifest under any of the public keys");
}

Result<std::vector<PublicKey>> configured_public_keys() { return parse_public_keys(build_public_keys_text()); }

}  // namespace quillon::release
