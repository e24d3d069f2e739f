// Internal: the app attestation service's fault injection and call recording, which
// devicecheck's Testing.hpp offers to tests. The SDK never calls these. Every function is safe from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devicecheck/DCError.hpp"
#include "platform/dispatch/Dispatch.hpp"

namespace devicecheck::internal {

// Whether the device offers app attestation (it does until told otherwise).
void setSupported(bool supported);

// The next `times` key generations answer with no identifier and the given error (none if absent).
void failKeyGeneration(int times, std::optional<DCError> error);

// The next `times` key attestations answer with no object and this error.
void failAttestation(int times, DCError error);

// The next `times` key attestations answer with neither an object nor an error.
void answerAttestationWithNothing(int times);

// Every answer waits this long on the dispatch clock (a virtual clock in tests) before it runs on
// the service's queue. Zero, the default, answers as soon as the queue allows.
void setAnswerDelay(std::chrono::nanoseconds delay);

struct AttestRequest {
  std::string keyId;
  std::vector<std::uint8_t> clientDataHash;
};

struct Calls {
  int keyGenerationRequests = 0;
  // The identifier of every key generation answered so far, absent for the ones that gave none.
  std::vector<std::optional<std::string>> keyGenerationAnswers;
  std::vector<AttestRequest> attestRequests;
};

// What the service has been asked so far.
Calls calls();

// The queue on which the service answers.
std::shared_ptr<dispatch::Queue> answerQueue();

// Back to the start: supported, nothing scripted, no delay, no keys, no calls recorded.
void reset();

}  // namespace devicecheck::internal
