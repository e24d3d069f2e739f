// The device's location and the user's answer to the permission prompt, for a device without
// location hardware (as a simulator's custom location is): a host or a test says what every
// location manager reports. The SDK never calls these. Every function may be called from any
// thread; the delegate calls it causes run later on the main queue.
#pragma once

#include <vector>

#include "platform/corelocation/CLLocationManager.hpp"

namespace corelocation::simulation {

// Sets the authorisation status every manager reports. A change is told to every manager alive
// (locationManagerDidChangeAuthorization); setting the same status again tells nothing.
void setAuthorizationStatus(CLAuthorizationStatus status);

// Answers the oldest request still waiting (of a manager still held) with these fixes, or, when
// none waits, keeps them as the answer to the next request. Answers are used in the order supplied.
void supplyLocations(std::vector<CLLocation> locations);
// The same with a failure.
void supplyError(CLError error);

}  // namespace corelocation::simulation
