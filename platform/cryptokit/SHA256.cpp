#include "platform/cryptokit/SHA256.hpp"

#include <sodium.h>

#include <stdexcept>

namespace cryptokit {

static_assert(crypto_hash_sha256_BYTES == 32);

SHA256::Digest SHA256::hash(std::span<const std::uint8_t> data) {
  // The library asks to be started once before any use; later calls return at once.
  static const int status = sodium_init();
  if (status < 0) throw std::runtime_error("cryptokit: libsodium could not be initialised");
  Digest digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace cryptokit
