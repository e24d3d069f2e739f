// Device app attestation: a fresh attestation key, a one-time challenge, and the platform service's
// attestation of the key against the challenge's SHA-256 hash.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/devicecheck/DCError.hpp"

namespace ovra {

// The three texts handed to the core. On a device without app attestation all three are "-".
struct AttestationResult {
  std::string keyId;        // as the service gave it
  std::string attestation;  // the attestation object in URL-safe base64
  std::string challenge;    // the challenge's UTF-8 bytes (an upper-case UUID text) in URL-safe base64

  bool operator==(const AttestationResult&) const = default;
};

using AttestationCompletion =
    std::function<void(std::optional<AttestationResult> result, std::optional<devicecheck::DCError> error)>;

// Key attestation attempts a run may still make; shared by every run of the process. A failed
// attestation lowers it by one, a successful one and a run that used it up set it back to 3.
extern std::atomic<int> attestRetryCount;

// Starts one run and returns once key generation has been requested. The completion is called
// exactly once:
// - no app attestation on this device: ("-", "-", "-") and no error, before this call returns;
// - key generation gave no identifier: no result and no error, on the service's thread; not retried;
// - success: the result and no error, on the service's thread;
// - every attempt's attestation failed: no result and the last error, on the main queue;
// - the service answered with neither error nor object: no result and no error, on the main queue.
// A failed attestation with budget left starts again with a new key and a new challenge. Since some
// outcomes arrive on the main queue, a caller must not block the main thread waiting for one.
void attestDevice(AttestationCompletion completion);

// The URL-safe text form: standard base64 with "/" turned into "_", "+" into "-", and "=" dropped.
std::string urlSafeBase64(std::span<const std::uint8_t> bytes);

}  // namespace ovra
