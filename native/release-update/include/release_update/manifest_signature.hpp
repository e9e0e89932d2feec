// The release manifest's signature: an Ed25519 signature over the exact
// bytes of download-manifest.json, published beside it as
// download-manifest.json.sig. The manifest and the packages come from the
// same host; the signature lets an installation trust a manifest only when
// the publisher's offline key made it, and the manifest's SHA-256 digests
// then vouch for the packages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::release {

inline constexpr std::size_t public_key_bytes = 32;
inline constexpr std::size_t signature_bytes = 64;

// A signature file is the Base64 of the 64 signature bytes (88 characters)
// and may end in one line feed; anything longer cannot be one, so the check
// stops reading there.
inline constexpr std::size_t signature_file_limit = (signature_bytes + 2) / 3 * 4 + 1;

// How many keys a build may trust at once: the current one and, while a
// rotation is under way, its successor.
inline constexpr std::size_t max_public_keys = 2;

// The raw 32 bytes of an Ed25519 public key.
struct PublicKey {
  std::array<std::uint8_t, public_key_bytes> bytes{};
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// Files of one line (signatures, public keys) may end in one line feed, as
// editors and the release tool write them; this takes it off. Nothing else
// is trimmed.
[[nodiscard]] std::string_view without_line_end(std::string_view text);

// The strict Base64 of exactly 32 bytes, with nothing around it.
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view base64);

// Zero, one or two keys separated by commas, without spaces: the form of the
// QUILLON_UPDATE_PUBLIC_KEYS build setting. The empty text is no key.
[[nodiscard]] Result<std::vector<PublicKey>> parse_public_keys(std::string_view comma_separated);

// Checks that signature_file (a signature file's whole content) is the
// Base64 of a 64-byte Ed25519 signature of manifest under one of the keys.
// The messages are meant for the publisher (the release tool shows them);
// the update check replaces every one with its invalid-manifest message.
[[nodiscard]] Result<void> verify_manifest_signature(std::string_view manifest, std::string_view signature_file,
                                                     std::span<const PublicKey> keys);

// This build's keys (QUILLON_UPDATE_PUBLIC_KEYS), as the update check uses
// them. Empty when the build trusts no key: manifests are then not signed.
[[nodiscard]] Result<std::vector<PublicKey>> configured_public_keys();

}  // namespace quillon::release
