// Test controls of the app attestation service. The SDK and the example hosts never use them.
//
// Scripted answers are used up in the order they were added, one per request of their kind; once
// none is left the service answers for real. Every control is safe from any thread.
#pragma once

#include "platform/devicecheck/internal/Seams.hpp"

namespace devicecheck::testing {

// What each control does is stated in internal/Seams.hpp.
using internal::answerAttestationWithNothing;
using internal::answerQueue;
using internal::AttestRequest;
using internal::Calls;
using internal::calls;
using internal::failAttestation;
using internal::failKeyGeneration;
using internal::reset;
using internal::setAnswerDelay;
using internal::setSupported;

}  // namespace devicecheck::testing
