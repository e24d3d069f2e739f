// Internal: the location service's counters and reset, which corelocation's Testing.hpp offers to
// tests. The SDK never calls these. Every function is safe from any thread.
#pragma once

namespace corelocation::internal {

// How many times requestLocation() has been called.
int requestCount();
// How many requests of managers still held wait for an answer.
int pendingRequestCount();

// Back to the start: status notDetermined, no kept answers, no waiting requests, count zero.
void reset();

}  // namespace corelocation::internal
