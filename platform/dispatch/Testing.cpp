#include "platform/dispatch/Testing.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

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
