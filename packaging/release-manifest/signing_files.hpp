// The release tool's signing files: the key pair that keygen writes, the
// .sig file that sign writes beside a manifest, and the .pub files that
// check reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "release_update/manifest_signature.hpp"
#include "standards/result.hpp"

namespace quillon::release_tool {

struct KeyFiles {
  std::filesystem::path private_key;  // NAME.key: PKCS#8 PEM, mode 0600
  std::filesystem::path public_key;   // NAME.pub: one line of Base64
  std::string public_key_base64;
};

// Makes a key pair and writes it to dir/name.key and dir/name.pub. Creates
// dir (mode 0700) when it is missing. Never replaces a file: when either
// file exists nothing is written.
[[nodiscard]] Result<KeyFiles> write_key_pair(const std::filesystem::path& dir, std::string_view name);

struct SignatureFile {
  std::filesystem::path path;  // the manifest's path with ".sig" added
  std::string public_key_base64;
};

// The signature file that belongs to a manifest file.
[[nodiscard]] std::filesystem::path signature_path(const std::filesystem::path& manifest);

// Signs the manifest's bytes with the private key in key_file and writes the
// signature beside the manifest, replacing an older one in one step.
[[nodiscard]] Result<SignatureFile> write_signature(const std::filesystem::path& key_file,
                                                    const std::filesystem::path& manifest, std::string_view bytes);

// Reads .pub files, one key each.
[[nodiscard]] Result<std::vector<release::PublicKey>> read_public_keys(const std::vector<std::string>& files);

// Checks the manifest's bytes against the signature file beside it; yields
// the index of the key that verified it.
[[nodiscard]] Result<std::size_t> check_signature_file(const std::filesystem::path& manifest, std::string_view bytes,
                                                       const std::vector<release::PublicKey>& keys);

}  // namespace quillon::release_tool
