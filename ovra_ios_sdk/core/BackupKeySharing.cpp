/*
 * Divides a backup key by appending random padding and splitting the result with the Shamir
 * library, then gives out the first three shares as base64 texts. Combining decodes three texts,
 * joins them and cuts the padding off. The sodium companion supplies both the randomness and the
 * base64 conversions.
 */
#include "ovra_ios_sdk/core/BackupKeySharing.hpp"

#include "ovra_ios_sdk/core/CoreByteArray.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"
#include "platform/shamir/Shamir.hpp"

namespace ovra {

namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t sharesGiven = 3;

}  // namespace

BackupKeyCombinationError::BackupKeyCombinationError()
    : std::runtime_error(
          "The backup key shares do not combine: they come from different divisions, repeat a share, or were "
          "altered.") {}

std::vector<std::string> divideBackupKey(const Data& key, int n, int k) {
  auto& sodium = ovra_mobile_kmp::SodiumManager::companion();
  const Data padding = toData(sodium.randomByteArray(static_cast<std::int32_t>(keySize)));

  Data message = key;
  message.insert(message.end(), padding.begin(), padding.end());
  const auto shares = shamir::split(message, n, k);
  // The share count is checked only after split, so n and k that the library refuses throw its own
  // error first.
  if (shares.size() < sharesGiven) {
    throw std::invalid_argument("divideBackupKey: n is " + std::to_string(n) +
                                "; three shares are given out");
  }

  std::vector<std::string> texts;
  for (std::size_t index = 0; index < sharesGiven; ++index) {
    // Only indices 1 to 3 are encoded; any further shares from a larger n are dropped.
    texts.push_back(sodium.bin2base64(toCoreByteArray(shares[index])));
  }
  return texts;
}

Data combineBackupKeys(const std::string& first, const std::string& second, const std::string& third) {
  auto& sodium = ovra_mobile_kmp::SodiumManager::companion();
  std::vector<std::vector<std::uint8_t>> shares;
  for (const std::string* text : {&first, &second, &third})
    shares.push_back(toData(sodium.base64ToBin(*text)));

  const auto message = shamir::join(shares);
  if (!message) throw BackupKeyCombinationError();
  // Only the leading keySize bytes are returned; the random padding that followed the key is
  // discarded.
  return Data(message->begin(), message->begin() + keySize);
}

}  // namespace ovra
