#include "platform/cryptokit/SHA256.hpp"

#include <sodium.h>

namespace cryptokit {

static_assert(crypto_hash_sha256_BYTES == 32);

SHA256::Digest SHA256::hash(std::span<const std::uint8_t> data) {
  // Hashing needs no library start-up: it draws no random bytes and picks no CPU-specific code.
  Digest digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace cryptokit
