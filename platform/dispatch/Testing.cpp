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
  while (loop.runPass(RunLoop::Mode::defaultMode) || loop.hasDue(RunLoop::Mode::defaultMode)) {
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

void discardPending() {
  if (!isMainThread()) fail("discardPending() must be called on the main thread");
  auto& loop = *RunLoop::main().impl();
  // What a dropped block or handler held may queue more work as it goes: drop until none is left.
  for (int round = 0; round < 100; ++round) {
    decltype(loop.timers) dropped;
    {
      std::lock_guard lock(loop.mutex);
      dropped.swap(loop.timers);
    }
    std::vector<RunLoopTimer::Handler> handlers;
    for (auto& [key, entry] : dropped) {
      if (!entry.timer) continue;
      std::lock_guard lock(entry.timer->mutex);
      entry.timer->valid = false;
      handlers.push_back(std::move(entry.timer->handler));
      entry.timer->handler = nullptr;
    }
    const bool droppedScheduled = Scheduler::shared().discardAll();
    if (dropped.empty() && !droppedScheduled) return;
  }
  fail("discardPending(): dropped work keeps queueing more");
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
    if (!next || next->nanoseconds > target) break;
    clock::setVirtualNow(next->nanoseconds);
    Scheduler::shared().submitDue(Time::now());
    settleMain();
  }
  clock::setVirtualNow(target);
  Scheduler::shared().submitDue(Time::now());
  settleMain();
}

}  // namespace dispatch::testing
