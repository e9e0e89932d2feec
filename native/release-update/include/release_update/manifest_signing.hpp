// The publisher's side of the manifest signature: making an Ed25519 key pair
// and signing a manifest with its private key. The release tool and the
// tests use it; the program only verifies (manifest_signature.hpp) and does
// not link this.
#pragma once

#include <string>
#include <string_view>

#include "release_update/manifest_signature.hpp"
#include "standards/result.hpp"

namespace quillon::release {

struct SigningKeyPair {
  std::string private_pem;  // PKCS#8 PEM, unencrypted: keep it offline
  PublicKey public_key;
};

// A fresh Ed25519 key pair from OpenSSL's random source.
[[nodiscard]] Result<SigningKeyPair> generate_signing_key();

// The form of a public key in the build setting and in a .pub file: the
// Base64 of its 32 raw bytes.
[[nodiscard]] std::string public_key_base64(const PublicKey& key);

struct ManifestSignature {
  std::string file_text;  // the .sig file: Base64 of the 64 bytes and a line feed
  PublicKey public_key;   // the key that checks it
};

// Signs the exact bytes of manifest with a PEM private key. Refuses a key
// that cannot be read, is encrypted, or is not an Ed25519 key.
[[nodiscard]] Result<ManifestSignature> sign_manifest(std::string_view manifest, std::string_view private_pem);

}  // namespace quillon::release
