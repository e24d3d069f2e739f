/*
 * Gives hosts random bytes and base64 conversion from the crypto layer through one process-wide
 * instance, converting between ByteArray and crypto bytes.
 */
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"

#include <stdexcept>

#include "platform/ovra_mobile_kmp/Crypto.hpp"

namespace ovra_mobile_kmp {

SodiumManager::SodiumManager() = default;

SodiumManager& SodiumManager::companion() {
  // The function-local static is built once, on first use, even when threads race for it.
  static SodiumManager instance;
  return instance;
}

std::shared_ptr<ByteArray> SodiumManager::randomByteArray(std::int32_t size) {
  // The sign is checked before the cast, where -1 would become a huge unsigned count.
  if (size < 0) throw std::invalid_argument("random byte count is negative");
  return toByteArray(crypto::randomBytes(static_cast<std::size_t>(size)));
}

std::string SodiumManager::bin2base64(const std::shared_ptr<ByteArray>& bytes) {
  return bytes ? crypto::toBase64(bytes->toNSData()) : std::string();
}

std::shared_ptr<ByteArray> SodiumManager::base64ToBin(const std::string& text) {
  auto bytes = crypto::fromBase64(text);
  return toByteArray(bytes ? *bytes : crypto::Bytes());
}

}  // namespace ovra_mobile_kmp
