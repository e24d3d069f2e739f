// Controls of the location service for tests and for a host that supplies the device's location.
// SDK code never calls these. Every control may be called from any thread; the delegate calls it
// causes run later on the main queue.
#pragma once

#include <vector>

#include "platform/corelocation/CLLocationManager.hpp"

namespace corelocation::testing {

// Sets the authorisation status every manager reports. A change is told to every manager alive
// (locationManagerDidChangeAuthorization); setting the same status again tells nothing.
void setAuthorizationStatus(CLAuthorizationStatus status);

// Answers the oldest request still waiting (of a manager still held) with these fixes, or, when
// none waits, keeps them as the answer to the next request. Answers are used in the order supplied.
void supplyLocations(std::vector<CLLocation> locations);
// The same with a failure.
void supplyError(CLError error);

// How many times requestLocation() has been called.
int requestCount();
// How many requests of managers still held wait for an answer.
int pendingRequestCount();

// Back to the start: status notDetermined, no kept answers, no waiting requests, count zero.
void reset();

}  // namespace corelocation::testing
