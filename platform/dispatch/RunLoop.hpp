// Run loops and their timers.
//
// Every thread has one run loop, made on first use. A run loop runs only while its thread runs it:
// the main run loop through runMain(), runUntil() and testing::advanceBy(); another thread's through
// RunLoop::current().runUntil(). A timer fires only while its run loop runs, in a mode it was added
// for; a run loop keeps its timers alive until they are invalidated (one-shot timers invalidate
// themselves after firing).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/dispatch/Dispatch.hpp"

namespace dispatch {

struct TimerState;

// Seconds since 2001-01-01T00:00:00 UTC, the reference date of absolute times. Moves with the
// virtual clock when a test has switched it on.
double absoluteTimeNow();

class RunLoopTimer : public std::enable_shared_from_this<RunLoopTimer> {
 public:
  using Handler = std::function<void(const std::shared_ptr<RunLoopTimer>&)>;

  // A timer whose first fire date is the absolute time `fireDate`, repeating every `interval`
  // seconds, or firing once when the interval is zero or negative. It does nothing until added to a
  // run loop.
  static std::shared_ptr<RunLoopTimer> create(double fireDate, double interval, Handler handler);

  // Stops the timer for good and releases its handler. Safe from any thread, also from the handler.
  void invalidate();
  bool isValid() const;
  double interval() const { return interval_; }
  bool repeats() const { return interval_ > 0; }

  RunLoopTimer(double fireDate, double interval, Handler handler);

 private:
  friend class RunLoop;
  double firstFireDate_;
  double interval_;
  std::shared_ptr<struct TimerState> state_;
};

class RunLoop {
 public:
  enum class Mode { defaultMode, common, tracking };

  static RunLoop& current();
  static RunLoop& main();

  // Adds the timer in a mode. `common` fires in every mode the loop runs in; a timer may be added
  // once. Safe from any thread.
  void addTimer(const std::shared_ptr<RunLoopTimer>& timer, Mode mode = Mode::defaultMode);

  // Runs this run loop (only from its own thread) in `mode` until the predicate holds or the
  // real-time timeout has passed; gives whether the predicate held.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                Mode mode = Mode::defaultMode);

  struct Impl;
  explicit RunLoop(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// A timer on the current thread's run loop in the default mode, first firing after `interval`
// seconds and then every `interval` seconds when `repeats` (the scheduled timer of Foundation).
std::shared_ptr<RunLoopTimer> scheduledTimer(double interval, bool repeats, RunLoopTimer::Handler handler);

}  // namespace dispatch
