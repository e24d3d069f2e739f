// Internal: the points where the foundation stand-in lets its test controls in. The SDK never calls
// these; foundation's Testing.hpp wraps them for tests.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Error.hpp"

namespace foundation {

class URLSession;

namespace internal {

// Makes Date::now() give what `source` gives, on every thread; an empty function restores the wall
// clock.
void setDateSource(std::function<Date()> source);

// While set, every console line is offered to `sink` first and goes to its stream only when the sink
// gives false. The sink runs on the writing thread, one line at a time (calls never overlap), and
// must not write to the console itself.
void setConsoleSink(std::function<bool(std::string_view line)> sink);

// While set, every start of security-scoped access is refused (it is granted by default).
void refuseSecurityScopedAccess(bool refuse);
// How many starts of security-scoped access have not been stopped yet.
int openSecurityScopedAccesses();

struct URLSessionAccess {
  // Waits (real time) until every task resumed on the session has completed and its handler has
  // returned; gives whether that happened within the timeout.
  static bool waitUntilIdle(URLSession& session, std::chrono::milliseconds timeout);
  // While set, `observer` gets the error of every task of the session that fails, on the transfer
  // loop's thread, before the task's handler is called; an empty function ends it.
  static void observeFailures(URLSession& session, std::function<void(const Error&)> observer);
};

}  // namespace internal
}  // namespace foundation
