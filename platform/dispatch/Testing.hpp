// Test controls of the dispatch clock. Host code never calls these.
#pragma once

#include <chrono>

#include "platform/dispatch/Dispatch.hpp"

namespace dispatch::testing {

// Switches the dispatch clock to a virtual one that stands still until advanceBy() moves it; it
// starts at the current uptime, so deadlines already set keep their meaning.
void useVirtualClock();
// Back to the uptime clock (deadlines set meanwhile keep their virtual distance from now).
void useRealClock();
bool isVirtualClock();

// On the main thread: moves the virtual clock forward by `delay`, running in deadline order every
// main-queue block, main run-loop timer and delayed submission that falls due on the way, each at
// its own deadline; blocks submitted to other queues are started there at their deadline.
void advanceBy(std::chrono::nanoseconds delay);

// Runs whatever the main queue and main run loop have due now, without moving the clock.
void drainMain();

// On the main thread, for the end of a test: runs the main-queue blocks already due (a release or
// a reply handed to the main thread, perhaps by a thread waiting in sync()), then drops without
// running them the main run loop's timers and the blocks not yet due, and the delayed submissions
// held for other queues; the timers are invalidated and what the dropped work held is released. So
// nothing a test left waiting (a timer that holds its objects, a pause) runs in a later test of the
// same process.
void runDueThenDiscardPending();

// Switches the virtual clock on for its lifetime.
class VirtualClock {
 public:
  VirtualClock() { useVirtualClock(); }
  ~VirtualClock() { useRealClock(); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
  void advanceBy(std::chrono::nanoseconds delay) { testing::advanceBy(delay); }
};

}  // namespace dispatch::testing
