// SHA-256 (FIPS 180-4).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cryptokit {

class SHA256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  SHA256() = delete;

  // The 32-byte digest of the bytes. Safe from any thread. Throws std::runtime_error only if the
  // cryptographic library cannot start.
  static Digest hash(std::span<const std::uint8_t> data);
};

}  // namespace cryptokit
