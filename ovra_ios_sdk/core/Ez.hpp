// ez: the SDK's public utility type. Static operations only; the queue properties are static too,
// since hosts have no ez value to read them from.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"

namespace ovra {

class ez {
 public:
  ez() = delete;

  using WorkItem = std::function<void()>;
  using Timer = dispatch::RunLoopTimer;

  // --- Dispatch -------------------------------------------------------------------------------
  // Each submission returns at once; the work item never runs inside the call, and is released
  // once it has run.

  // Submits the work item to the main queue; items run in submission order on the main thread.
  static void runThisInMainThread(WorkItem work);
  // Submits the work item to the main queue at now + the delay cut to whole nanoseconds. A negative
  // delay runs as soon as the queue allows. A delay that is not finite, or whose nanosecond count
  // lies outside the signed 64-bit range, is a precondition failure.
  static void runThisAfterDelay(double seconds, WorkItem after);
  // The same on the given queue.
  static void runThisAfterDelay(double seconds, const std::shared_ptr<dispatch::Queue>& queue, WorkItem after);
  // The same as runThisAfterDelay(seconds, closure).
  static void dispatchDelay(double seconds, WorkItem closure);
  // Submits the work item to the global queue of the default class.
  static void runThisInBackground(WorkItem work);
  // A repeating timer on the calling thread's run loop in the common modes: first fire after
  // `startAfterSeconds`, then every `seconds`, until invalidated. It fires only while that run loop
  // runs. The handler receives the timer.
  static std::shared_ptr<Timer> runThisEvery(double seconds, double startAfterSeconds,
                                             std::function<void(const std::shared_ptr<Timer>&)> handler);

  static std::shared_ptr<dispatch::Queue> globalMainQueue();
  static std::shared_ptr<dispatch::Queue> globalUserInteractiveQueue();
  static std::shared_ptr<dispatch::Queue> globalUserInitiatedQueue();
  static std::shared_ptr<dispatch::Queue> globalUtilityQueue();
  static std::shared_ptr<dispatch::Queue> globalBackgroundQueue();
  static std::shared_ptr<dispatch::Queue> globalQueue();

  // The deadline a delayed submission made now would get (exposed for tests of the rounding).
  static dispatch::Time deadlineAfter(double seconds);

  // --- Application, device, screen and network -------------------------------------------------
  // (declared below; implemented in EzInfo.cpp and EzNetwork.cpp)
};

}  // namespace ovra
