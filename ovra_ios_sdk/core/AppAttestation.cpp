/*
 * Runs device app attestation as a chain of callbacks. attestDevice checks support and asks the
 * shared service for a key, and onKeyGenerated makes a UUID challenge and has the key attested
 * against its hash. onKeyAttested then either reports, or on error spends one unit of
 * attestRetryCount and starts over through attestDevice. The counter is the only state shared
 * between runs; it is set back to the full budget on success and when it runs out. urlSafeBase64
 * gives the text form of both the challenge and the attestation object.
 */
#include "ovra_ios_sdk/core/AppAttestation.hpp"

#include <algorithm>
#include <vector>

#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/cryptokit/SHA256.hpp"
#include "platform/devicecheck/DCAppAttestService.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Base64.hpp"
#include "platform/foundation/UUID.hpp"

namespace ovra {

namespace {

// The value attestRetryCount starts at and is set back to.
constexpr int fullBudget = 3;
constexpr const char* unsupportedMarker = "-";

void onKeyAttested(const std::string& keyId, const std::string& challenge,
                   std::optional<std::vector<std::uint8_t>> attestationObject,
                   std::optional<devicecheck::DCError> error, const AttestationCompletion& completion) {
  if (error) {
    print("ATTEST KEY ERROR = " + error->description());
    // Runs may overlap, so the decrement and its outcome are one atomic step; a budget found at or
    // below zero counts as used up rather than starting an endless series of retries.
    if (attestRetryCount.fetch_sub(1) - 1 > 0) {
      // From a full budget of 3: the first failure leaves 2 and retries, the second leaves 1 and
      // retries, the third leaves 0 and reports, so one run makes at most three attestation
      // attempts, each with a new key and challenge.
      attestDevice(completion);
      return;
    }
    attestRetryCount.store(fullBudget);
    dispatch::mainQueue()->async([completion, error] { completion(std::nullopt, error); });
    return;
  }
  if (!attestationObject) {
    print("Can't generate attestation base64.");
    dispatch::mainQueue()->async([completion] { completion(std::nullopt, std::nullopt); });
    return;
  }
  // Only here, after the object has been encoded, is the budget restored for success; the
  // completion is called directly on the service's callback thread.
  const std::string attestation = urlSafeBase64(*attestationObject);
  attestRetryCount.store(fullBudget);
  completion(AttestationResult{keyId, attestation, challenge}, std::nullopt);
}

void onKeyGenerated(std::optional<std::string> keyId, std::optional<devicecheck::DCError> error,
                    const AttestationCompletion& completion) {
  if (!keyId) {
    // A missing key identifier is reported at once; the retry budget is neither spent nor reset.
    print("KeyId is null. " + (error ? error->description() : std::string("nil")));
    completion(std::nullopt, std::nullopt);
    return;
  }
  const std::string uuid = foundation::UUID().uuidString();
  print("Challenge uuidv4 = " + uuid);
  // The same bytes are hashed for the service and encoded for the result, so the challenge text
  // decodes to exactly the bytes whose hash was attested.
  const std::vector<std::uint8_t> challengeBytes(uuid.begin(), uuid.end());
  const std::string challenge = urlSafeBase64(challengeBytes);
  const auto digest = cryptokit::SHA256::hash(challengeBytes);
  const std::vector<std::uint8_t> clientDataHash(digest.begin(), digest.end());

  devicecheck::DCAppAttestService::sharedService()->attestKey(
      *keyId, clientDataHash,
      [keyId = *keyId, challenge, completion](std::optional<std::vector<std::uint8_t>> attestationObject,
                                              std::optional<devicecheck::DCError> attestError) {
        onKeyAttested(keyId, challenge, std::move(attestationObject), std::move(attestError), completion);
      });
}

}  // namespace

std::atomic<int> attestRetryCount{fullBudget};

void attestDevice(AttestationCompletion completion) {
  print("Try app attest.");
  const auto service = devicecheck::DCAppAttestService::sharedService();
  if (!service->isSupported()) {
    print("App attest is not supported.");
    // The marker result is reported as a success, and the retry budget is left as it is.
    completion(AttestationResult{unsupportedMarker, unsupportedMarker, unsupportedMarker}, std::nullopt);
    return;
  }
  service->generateKey([completion = std::move(completion)](std::optional<std::string> keyId,
                                                            std::optional<devicecheck::DCError> error) {
    onKeyGenerated(std::move(keyId), std::move(error), completion);
  });
}

std::string urlSafeBase64(std::span<const std::uint8_t> bytes) {
  std::string text = foundation::base64EncodedString(bytes);
  // For example, a standard text "ab+/cd==" becomes "ab-_cd".
  std::replace(text.begin(), text.end(), '/', '_');
  std::replace(text.begin(), text.end(), '+', '-');
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

}  // namespace ovra
