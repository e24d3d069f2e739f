// The app attestation service: makes device-held signing keys and attests them.
//
// Threads: every operation may be called from any thread. Completions run on the service's own
// serial queue, one at a time, never inside the call that asked for them.
//
// Keys are fresh Ed25519 key pairs that never leave the service. A key identifier is the standard
// base64 text (with "=" padding) of the SHA-256 digest of the key's public key.
//
// An attestation object is 128 bytes, a statement signed by the attested key:
//   bytes  0-31   the key's Ed25519 public key
//   bytes 32-63   the client-data hash it was asked to attest
//   bytes 64-127  the Ed25519 signature of bytes 0-63 under the key
// A verifier checks that the identifier names the public key, that the hash is the one it expects,
// and the signature.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devicecheck/DCError.hpp"

namespace devicecheck {

class DCAppAttestService {
 public:
  using KeyCompletion = std::function<void(std::optional<std::string> keyId, std::optional<DCError> error)>;
  using AttestationCompletion = std::function<void(std::optional<std::vector<std::uint8_t>> attestationObject,
                                                   std::optional<DCError> error)>;

  // The one service of the process: the same object on every call.
  static std::shared_ptr<DCAppAttestService> sharedService();

  // Whether this device offers app attestation; answers at once on the calling thread.
  bool isSupported() const;

  // Makes a new key. Answers with its identifier and no error, or with no identifier and an error
  // (featureUnsupported on a device without app attestation).
  void generateKey(KeyCompletion completion);

  // Attests the key named by keyId over the 32-byte client-data hash. Answers with the attestation
  // object and no error, or no object and an error: invalidKey for an identifier this service did not
  // make, invalidInput for a hash that is not 32 bytes, featureUnsupported on a device without app
  // attestation.
  void attestKey(const std::string& keyId, const std::vector<std::uint8_t>& clientDataHash,
                 AttestationCompletion completion);

  DCAppAttestService(const DCAppAttestService&) = delete;
  DCAppAttestService& operator=(const DCAppAttestService&) = delete;

 private:
  DCAppAttestService() = default;
};

}  // namespace devicecheck
