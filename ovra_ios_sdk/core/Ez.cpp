/*
 * Wraps the dispatch layer's queues and run-loop timers in static helpers. Every delayed
 * submission passes through deadlineAfter, which turns seconds into a nanosecond offset from the
 * current time and stops the process when that count cannot be held in a signed 64-bit integer.
 * The main-queue delay variants forward to the overload that takes a queue. runThisEvery builds a
 * repeating timer and adds it to the calling thread's run loop, and the getters return the
 * dispatch layer's shared queues.
 */
#include "ovra_ios_sdk/core/Ez.hpp"

#include <cmath>

#include "ovra_ios_sdk/core/Print.hpp"

namespace ovra {
namespace {

constexpr double nanosecondsPerSecond = 1'000'000'000.0;
// This is 2^63 as a double. The int64 maximum is 2^63 - 1, so any count at or above this bound is
// rejected, while -2^63 itself fits and is accepted.
constexpr double twoTo63 = 9223372036854775808.0;

}  // namespace

dispatch::Time ez::deadlineAfter(double seconds) {
  const double nanoseconds = seconds * nanosecondsPerSecond;
  // This check must come before the cast on the return line. NaN, infinity and out-of-range counts
  // cannot be turned into an int64. For example, 9.3e9 seconds gives 9.3e18 ns, which is at least
  // 2^63 (about 9.22e18), so it fails here.
  if (!std::isfinite(nanoseconds) || nanoseconds >= twoTo63 || nanoseconds < -twoTo63) {
    preconditionFailure("ez: a delay must be finite and within about 292 years (its nanosecond count must fit "
                        "a signed 64-bit integer)");
  }
  // Cut toward zero to whole nanoseconds: 1.0000000004 s waits exactly one second.
  return dispatch::Time::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

void ez::runThisInMainThread(WorkItem work) { dispatch::mainQueue()->async(std::move(work)); }

void ez::runThisAfterDelay(double seconds, WorkItem after) {
  runThisAfterDelay(seconds, dispatch::mainQueue(), std::move(after));
}

void ez::runThisAfterDelay(double seconds, const std::shared_ptr<dispatch::Queue>& queue, WorkItem after) {
  // The null check runs before deadlineAfter, so a null queue fails even when the delay is also
  // invalid.
  if (!queue) preconditionFailure("ez: null queue");
  queue->asyncAfter(deadlineAfter(seconds), std::move(after));
}

void ez::dispatchDelay(double seconds, WorkItem closure) { runThisAfterDelay(seconds, std::move(closure)); }

void ez::runThisInBackground(WorkItem work) { dispatch::globalQueue(dispatch::QoS::defaultClass)->async(std::move(work)); }

std::shared_ptr<ez::Timer> ez::runThisEvery(double seconds, double startAfterSeconds,
                                            std::function<void(const std::shared_ptr<Timer>&)> handler) {
  // The first fire date is an absolute time in seconds, so a startAfterSeconds of 0 makes the
  // timer due at once.
  const double fireDate = dispatch::absoluteTimeNow() + startAfterSeconds;
  auto timer = Timer::create(fireDate, seconds, std::move(handler));
  // Until it is added to the run loop the timer never fires. The common mode keeps it firing
  // during mode changes of that loop.
  dispatch::RunLoop::current().addTimer(timer, dispatch::RunLoop::Mode::common);
  return timer;
}

std::shared_ptr<dispatch::Queue> ez::globalMainQueue() { return dispatch::mainQueue(); }
std::shared_ptr<dispatch::Queue> ez::globalUserInteractiveQueue() {
  return dispatch::globalQueue(dispatch::QoS::userInteractive);
}
std::shared_ptr<dispatch::Queue> ez::globalUserInitiatedQueue() {
  return dispatch::globalQueue(dispatch::QoS::userInitiated);
}
std::shared_ptr<dispatch::Queue> ez::globalUtilityQueue() { return dispatch::globalQueue(dispatch::QoS::utility); }
std::shared_ptr<dispatch::Queue> ez::globalBackgroundQueue() {
  return dispatch::globalQueue(dispatch::QoS::background);
}
std::shared_ptr<dispatch::Queue> ez::globalQueue() { return dispatch::globalQueue(dispatch::QoS::defaultClass); }

}  // namespace ovra
