/*
 * Drives the main run loop and the shared Scheduler by hand, so tests can run pending work and
 * move a virtual clock. Each public call that touches the loop aborts with a message unless it
 * runs on the main thread. advanceBy() steps the virtual clock to each deadline in turn, the
 * earlier of the run loop's next timer and the Scheduler's next delayed submission, hands due
 * submissions to the Scheduler and then settles the main loop. runDueThenDiscardPending() reaches
 * into the run loop's timer map under its mutex to run due blocks and drop everything else.
 */
#include "platform/dispatch/Testing.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dispatch/Scheduler.hpp"

namespace dispatch::testing {
namespace {

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "dispatch: %s\n", message);
  std::abort();
}

// Runs the main run loop until nothing is due or posted any more.
void settleMain() {
  auto& loop = *RunLoop::main().impl();
  // Keeps going while a pass reports work or something is still due in the default mode, so blocks
  // queued by earlier blocks also run.
  while (loop.runPass(RunLoop::Mode::defaultMode) || loop.hasDue(RunLoop::Mode::defaultMode)) {
  }
}

// Runs the blocks (not the timers) of `loop` that are due now, in order, until none is due.
void runDueBlocks(RunLoop::Impl& loop) {
  for (;;) {
    // Blocks are moved out under the lock and run after it is released; the outer loop repeats so
    // that due blocks queued by those blocks also run.
    std::vector<Block> due;
    {
      std::lock_guard lock(loop.mutex);
      const auto now = Time::now().nanoseconds;
      // The walk stops at the first entry whose deadline is later than now; timer entries are
      // skipped and stay in the map.
      for (auto it = loop.timers.begin(); it != loop.timers.end() && it->first.first <= now;) {
        if (it->second.timer) {
          ++it;
          continue;
        }
        due.push_back(std::move(it->second.block));
        it = loop.timers.erase(it);
      }
    }
    if (due.empty()) return;
    for (auto& block : due) {
      block();
      block = nullptr;  // release captures before the next block runs
    }
  }
}

}  // namespace

void useVirtualClock() { clock::useVirtual(); }

void useRealClock() { clock::useReal(); }

bool isVirtualClock() { return clock::isVirtual(); }

void drainMain() {
  if (!isMainThread()) fail("drainMain() must be called on the main thread");
  Scheduler::shared().submitDue(Time::now());
  settleMain();
}

void runDueThenDiscardPending() {
  if (!isMainThread()) fail("runDueThenDiscardPending() must be called on the main thread");
  auto& loop = *RunLoop::main().impl();
  // Running or dropping work may queue more (a release handed to the main thread): until none is left.
  for (int round = 0; round < 100; ++round) {
    runDueBlocks(loop);
    decltype(loop.timers) dropped;
    {
      std::lock_guard lock(loop.mutex);
      dropped.swap(loop.timers);
    }
    std::vector<RunLoopTimer::Handler> handlers;
    for (auto& [key, entry] : dropped) {
      // Only timer entries need this: the timer is marked invalid and its handler moved out under
      // the timer's own mutex, and `handlers` and `dropped` are destroyed at the end of the round,
      // outside every lock.
      if (!entry.timer) continue;
      std::lock_guard lock(entry.timer->mutex);
      entry.timer->valid = false;
      handlers.push_back(std::move(entry.timer->handler));
      entry.timer->handler = nullptr;
    }
    const bool droppedScheduled = Scheduler::shared().discardAll();
    if (dropped.empty() && !droppedScheduled) return;
  }
  fail("runDueThenDiscardPending(): the work keeps queueing more");
}

void advanceBy(std::chrono::nanoseconds delay) {
  if (!isMainThread()) fail("advanceBy() must be called on the main thread");
  if (!isVirtualClock()) fail("advanceBy() needs the virtual clock (testing::useVirtualClock())");
  auto& loop = *RunLoop::main().impl();
  const std::int64_t target = (Time::now() + delay).nanoseconds;
  settleMain();
  for (;;) {
    std::optional<Time> next = loop.nextFire(RunLoop::Mode::defaultMode);
    if (auto scheduled = Scheduler::shared().nextDeadline(); scheduled && (!next || *scheduled < *next)) {
      next = scheduled;
    }
    // Example: at virtual time 0, advanceBy(50ms) with deadlines at 20ms and 70ms stops the clock
    // at 20ms to run that work, then jumps to the 50ms target; the 70ms one stays pending.
    if (!next || next->nanoseconds > target) break;
    clock::setVirtualNow(next->nanoseconds);
    Scheduler::shared().submitDue(Time::now());
    settleMain();
  }
  // Ends exactly at the target even when no deadline falls on it.
  clock::setVirtualNow(target);
  Scheduler::shared().submitDue(Time::now());
  settleMain();
}

}  // namespace dispatch::testing
