/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL's EVP interface: construction starts
 * a context, update feeds it successive chunks, and finish_hex closes it and formats the result.
 */
#include "standards/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace quillon::digest {

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // A context that cannot be made or initialised means OpenSSL itself is
  // unusable; there is no sensible way to go on hashing.
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
}
// Defaulted here, after State is complete, because destroying it needs the full type.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

// Call once, last: a finalised context takes no more data until it is initialised again.
std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), md.data(), &len);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High nibble first, so byte 0xA7 becomes "a7"; 32 digest bytes give 64 characters.
    out.push_back(digits[md[i] >> 4]);
    out.push_back(digits[md[i] & 0xf]);
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace quillon::digest
