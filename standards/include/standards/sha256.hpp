// Incremental SHA-256 with lower-case hexadecimal output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quillon::digest {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // Ends the digest and gives 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace quillon::digest
