// Test controls of the location service. The SDK and the example hosts never use them. Every
// control may be called from any thread; the delegate calls it causes run later on the main queue.
#pragma once

#include "platform/corelocation/SimulatedLocation.hpp"
#include "platform/corelocation/internal/Seams.hpp"

namespace corelocation::testing {

// The simulated location and permission answer (SimulatedLocation.hpp), under the tests' names.
using simulation::setAuthorizationStatus;
using simulation::supplyError;
using simulation::supplyLocations;

// How many times requestLocation() has been called.
using internal::requestCount;
// How many requests of managers still held wait for an answer.
using internal::pendingRequestCount;
// Back to the start: status notDetermined, no kept answers, no waiting requests, count zero.
using internal::reset;

}  // namespace corelocation::testing
