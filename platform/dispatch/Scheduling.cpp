/*
 * Implements the dispatch clock, the thread that submits delayed blocks to queues, and the work
 * lists of run loops with their timers. Time::now() reads either the steady clock plus an offset
 * or a virtual value that only setVirtualNow() moves. The Scheduler thread and each run loop wait
 * in real time computed by clock::realWaitUntil(); on a virtual clock they sleep until
 * notifyMoved() wakes them through the registry of weak run-loop pointers. Run-loop work and
 * scheduled blocks are keyed by (due nanoseconds, sequence number), so equal due times keep
 * insertion order. A RunLoopTimer and its run-loop entry share one TimerState, which runPass()
 * reads under its mutex before calling the handler unlocked.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <vector>

#include "platform/dispatch/Scheduler.hpp"

namespace dispatch {
namespace {

// --- The clock --------------------------------------------------------------------------------

std::int64_t steadyNanoseconds() {
  // The steady clock is monotonic, so dispatch deadlines do not jump when the wall clock is set.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Seconds between the Unix epoch and the reference date 2001-01-01 of absolute times.
constexpr double referenceDateOffset = 978307200.0;

double wallSecondsSince2001() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Example: tv_sec = referenceDateOffset + 5 and tv_nsec = 500000000 give 5.5.
  return static_cast<double>(now.tv_sec) - referenceDateOffset + static_cast<double>(now.tv_nsec) / 1e9;
}

struct ClockState {
  std::mutex mutex;
  bool isVirtual = false;
  std::int64_t virtualNanoseconds = 0;
  // Only useReal() changes it, and only upward, so the uptime clock resumes at or after the last
  // virtual reading.
  std::int64_t realOffset = 0;  // added to the steady clock after a return from virtual time
  // Absolute time at the moment the virtual clock was switched on, and the dispatch time then.
  double virtualAbsoluteBase = 0;
  std::int64_t virtualDispatchBase = 0;
  std::atomic<bool> isVirtualFlag{false};
};

ClockState& clockState() {
  // Allocated and never freed, so the detached scheduler thread can still use it while static
  // objects are being destroyed.
  static auto* state = new ClockState;
  return *state;
}

// Every run loop that exists, so a moved clock can wake the waiting ones.
struct RunLoopRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<RunLoop::Impl>> loops;
};

RunLoopRegistry& registry() {
  static auto* loops = new RunLoopRegistry;
  return *loops;
}

std::shared_ptr<RunLoop::Impl> makeRegisteredImpl() {
  auto impl = std::make_shared<RunLoop::Impl>();
  std::lock_guard lock(registry().mutex);
  auto& loops = registry().loops;
  // Pruning on each registration keeps loops of ended threads from piling up.
  loops.erase(std::remove_if(loops.begin(), loops.end(), [](auto& loop) { return loop.expired(); }),
              loops.end());
  loops.push_back(impl);
  return impl;
}

}  // namespace

Time Time::now() {
  auto& state = clockState();
  // The atomic flag is only a hint read without the lock; isVirtual is checked again under the
  // lock, because useReal() may have switched back meanwhile, in which case the real path below
  // runs.
  if (state.isVirtualFlag.load(std::memory_order_acquire)) {
    std::lock_guard lock(state.mutex);
    if (state.isVirtual) return {state.virtualNanoseconds};
  }
  std::lock_guard lock(state.mutex);
  return {steadyNanoseconds() + state.realOffset};
}

double absoluteTimeNow() {
  auto& state = clockState();
  std::lock_guard lock(state.mutex);
  if (state.isVirtual) {
    return state.virtualAbsoluteBase +
           static_cast<double>(state.virtualNanoseconds - state.virtualDispatchBase) / 1e9;
  }
  return wallSecondsSince2001();
}

std::optional<std::chrono::nanoseconds> clock::realWaitUntil(Time deadline) {
  if (clock::isVirtual()) return std::nullopt;
  const auto now = Time::now();
  // Example: deadline 2000 and now 1500 give 500 ns; a deadline of 1000 gives zero, meaning due
  // now.
  if (deadline <= now) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(deadline.nanoseconds - now.nanoseconds);
}

void clock::notifyMoved() {
  // Strong references are taken under the registry lock and notified outside it. Locking each
  // loop's mutex first means a runUntil() that is still computing its wait cannot miss the wake.
  std::vector<std::shared_ptr<RunLoop::Impl>> loops;
  {
    std::lock_guard lock(registry().mutex);
    for (auto& weak : registry().loops) {
      if (auto loop = weak.lock()) loops.push_back(std::move(loop));
    }
  }
  for (auto& loop : loops) {
    std::lock_guard lock(loop->mutex);
    loop->wake.notify_all();
  }
  Scheduler::shared().wake();
}

// --- Scheduler --------------------------------------------------------------------------------

Scheduler& Scheduler::shared() {
  static auto* scheduler = new Scheduler;  // its thread lives as long as the process
  return *scheduler;
}

Scheduler::Scheduler() {
  // Capturing this is valid for good, since shared() never deletes the scheduler.
  std::thread([this] { run(); }).detach();
}

void Scheduler::schedule(Time deadline, std::shared_ptr<Queue> queue, Block block) {
  {
    std::lock_guard lock(mutex_);
    // The sequence number makes every key unique, so blocks with equal deadlines submit in
    // scheduling order.
    items_.emplace(std::make_pair(deadline.nanoseconds, sequence_++),
                   Item{std::move(queue), std::move(block)});
  }
  wake_.notify_all();
}

std::optional<Time> Scheduler::nextDeadline() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return Time{items_.begin()->first.first};
}

void Scheduler::submitDue(Time now) {
  std::vector<Item> due;
  {
    std::lock_guard lock(mutex_);
    while (!items_.empty() && items_.begin()->first.first <= now.nanoseconds) {
      due.push_back(std::move(items_.begin()->second));
      items_.erase(items_.begin());
    }
  }
  // Queues are called after the lock is released, so nothing they do can block on this scheduler's
  // mutex.
  for (auto& item : due) item.queue->async(std::move(item.block));
}

bool Scheduler::discardAll() {
  std::map<std::pair<std::int64_t, std::uint64_t>, Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }
  return !dropped.empty();  // released outside the lock: a block's captures may schedule again
}

void Scheduler::wake() {
  // Locking before notifying means run() cannot miss the wake between checking its items and
  // starting to wait.
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

void Scheduler::run() {
  for (;;) {
    // submitDue() takes mutex_ itself, so it runs before the lock below is taken.
    submitDue(Time::now());
    std::unique_lock lock(mutex_);
    if (items_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // A zero wait falls through the loop without sleeping, and the next submitDue() submits the
    // item.
    auto wait = clock::realWaitUntil(Time{items_.begin()->first.first});
    if (!wait) {
      wake_.wait(lock);  // virtual time: advanceBy() submits, or wakes us on a switch back
    } else if (wait->count() > 0) {
      // Bounded, so that a deadline centuries away cannot overflow the wait's own arithmetic.
      wake_.wait_for(lock, std::min<std::chrono::nanoseconds>(*wait, std::chrono::hours(1)));
    }
  }
}

// --- Run loops --------------------------------------------------------------------------------

void RunLoop::Impl::post(Block block) { postAt(Time::now(), std::move(block)); }

void RunLoop::Impl::postAt(Time deadline, Block block) {
  Entry entry;
  entry.block = std::move(block);
  add(deadline, std::move(entry));
}

void RunLoop::Impl::add(Time fire, Entry entry) {
  // Work cannot become due before it exists: a past fire time counts from now.
  const auto due = std::max(fire, Time::now());
  {
    std::lock_guard lock(mutex);
    timers.emplace(std::make_pair(due.nanoseconds, sequence++), std::move(entry));
  }
  wake.notify_all();
}

namespace {
bool firesIn(RunLoop::Mode entryMode, RunLoop::Mode running) {
  return entryMode == RunLoop::Mode::common || entryMode == running;
}
}  // namespace

std::optional<Time> RunLoop::Impl::nextFire(Mode mode) {
  std::lock_guard lock(mutex);
  for (auto& [key, entry] : timers) {
    if (firesIn(entry.mode, mode)) return Time{key.first};
  }
  return std::nullopt;
}

bool RunLoop::Impl::hasDue(Mode mode) {
  const auto next = nextFire(mode);
  return next && *next <= Time::now();
}

bool RunLoop::Impl::runPass(Mode mode) {
  const auto now = Time::now().nanoseconds;
  std::vector<std::pair<std::int64_t, Entry>> due;
  {
    std::lock_guard lock(mutex);
    // The map is sorted by due time, so the scan stops at the first future key; due entries of
    // other modes stay in place.
    for (auto it = timers.begin(); it != timers.end() && it->first.first <= now;) {
      if (firesIn(it->second.mode, mode)) {
        // Entries are moved out under the lock and run without it, so handlers may add work; that
        // work waits for the next pass.
        due.emplace_back(it->first.first, std::move(it->second));
        it = timers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [fire, entry] : due) {
    if (!entry.timer) {
      entry.block();
      entry.block = nullptr;  // release captures before the next block runs
      continue;
    }
    auto& state = *entry.timer;
    RunLoopTimer::Handler handler;
    std::shared_ptr<RunLoopTimer> timer;
    {
      std::lock_guard lock(state.mutex);
      // An invalidated timer is skipped and never added back, so its entry is dropped here.
      if (!state.valid) continue;
      handler = state.handler;
      // The handler runs only while the RunLoopTimer object still exists, through the weak
      // back-reference.
      timer = state.timer.lock();
    }
    if (handler && timer) handler(timer);
    bool stillValid;
    {
      std::lock_guard lock(state.mutex);
      // A one-shot timer invalidates itself after firing and releases its handler.
      if (entry.intervalNanoseconds <= 0) {
        state.valid = false;
        state.handler = nullptr;
      }
      stillValid = state.valid;
    }
    if (stillValid) {
      // Fire dates missed while the loop did not run are skipped, not made up.
      std::int64_t next = fire + entry.intervalNanoseconds;
      const auto current = Time::now().nanoseconds;
      if (next <= current) {
        // Example: fire 1000, interval 300, now 2000: next is 1300, then 1300 + ((2000 − 1300) /
        // 300 + 1) × 300 = 2200.
        next += ((current - next) / entry.intervalNanoseconds + 1) * entry.intervalNanoseconds;
      }
      // Re-adding the same entry keeps its mode and interval.
      add(Time{next}, std::move(entry));
    }
  }
  return !due.empty();
}

RunLoop& RunLoop::current() {
  // The main thread shares the one main loop instead of a thread-local one.
  if (isMainThread()) return main();
  thread_local RunLoop loop(makeRegisteredImpl());
  return loop;
}

RunLoop& RunLoop::main() {
  static auto* loop = new RunLoop(makeRegisteredImpl());
  return *loop;
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer, Mode mode) {
  auto& state = *timer->state_;
  {
    std::lock_guard lock(state.mutex);
    // Adding an invalidated timer, or adding a timer a second time, does nothing.
    if (!state.valid || state.added) return;
    state.added = true;
  }
  // Fire dates are absolute times, so they become a delay from absoluteTimeNow(). Example: fire
  // date 10.5 at absolute time 10.0 gives 0.5 s, which is 500,000,000 ns after Time::now().
  const double delaySeconds = timer->firstFireDate_ - absoluteTimeNow();
  Impl::Entry entry;
  entry.timer = timer->state_;
  entry.intervalNanoseconds = timer->interval_ > 0 ? static_cast<std::int64_t>(timer->interval_ * 1e9) : 0;
  // An interval below 1 ns truncates to 0, which would mean one-shot, so a repeating timer keeps
  // at least 1 ns.
  if (timer->interval_ > 0 && entry.intervalNanoseconds < 1) entry.intervalNanoseconds = 1;
  entry.mode = mode;
  // A fire date in the past gives zero delay, so the timer fires on the next pass.
  const auto delay = static_cast<std::int64_t>(std::max(0.0, delaySeconds) * 1e9);
  impl_->add(Time::now() + std::chrono::nanoseconds(delay), std::move(entry));
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout, Mode mode) {
  // Another thread may satisfy the predicate without posting here; look again at least this often.
  constexpr auto pollInterval = std::chrono::milliseconds(2);
  // The timeout runs on the steady clock, so a virtual clock never ends or stretches it.
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    impl_->runPass(mode);
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    // When work is still due, for example added during the pass, the loop runs again without
    // sleeping.
    if (impl_->hasDue(mode)) continue;
    std::unique_lock lock(impl_->mutex);
    std::chrono::nanoseconds wait = pollInterval;
    // The first entry in the running mode is the earliest due, so the wait stops at its fire time,
    // capped at the poll interval. On a virtual clock realWaitUntil() gives none, and the poll
    // interval stands.
    for (auto& [key, entry] : impl_->timers) {
      if (!firesIn(entry.mode, mode)) continue;
      if (auto untilFire = clock::realWaitUntil(Time{key.first})) wait = std::min(wait, *untilFire);
      break;
    }
    if (wait.count() > 0) impl_->wake.wait_for(lock, wait);
  }
}

// --- Timers -----------------------------------------------------------------------------------

RunLoopTimer::RunLoopTimer(double fireDate, double interval, Handler handler)
    : firstFireDate_(fireDate), interval_(interval), state_(std::make_shared<TimerState>()) {
  state_->handler = std::move(handler);
}

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(double fireDate, double interval, Handler handler) {
  auto timer = std::make_shared<RunLoopTimer>(fireDate, interval, std::move(handler));
  // A weak reference, so the shared state does not keep its own timer alive; it can only be set
  // once a shared_ptr exists.
  timer->state_->timer = timer;
  return timer;
}

void RunLoopTimer::invalidate() {
  // The handler is destroyed only after the unlock. Its captures' destructors may call
  // invalidate() on this timer again, and with state_->mutex still held that would relock a
  // non-recursive mutex.
  Handler released;
  {
    std::lock_guard lock(state_->mutex);
    state_->valid = false;
    released.swap(state_->handler);
  }
}

bool RunLoopTimer::isValid() const {
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

std::shared_ptr<RunLoopTimer> scheduledTimer(double interval, bool repeats, RunLoopTimer::Handler handler) {
  // A repeating interval is raised to at least 0.0001 s.
  auto timer = RunLoopTimer::create(absoluteTimeNow() + interval, repeats ? std::max(interval, 0.0001) : 0,
                                    std::move(handler));
  RunLoop::current().addTimer(timer, RunLoop::Mode::defaultMode);
  return timer;
}

// --- Virtual time -----------------------------------------------------------------------------

namespace clock {

void useVirtual() {
  auto& state = clockState();
  {
    std::lock_guard lock(state.mutex);
    if (state.isVirtual) return;
    // The virtual clock starts at the current dispatch time, so deadlines already set keep their
    // meaning.
    state.virtualNanoseconds = steadyNanoseconds() + state.realOffset;
    state.virtualDispatchBase = state.virtualNanoseconds;
    state.virtualAbsoluteBase = wallSecondsSince2001();
    state.isVirtual = true;
    state.isVirtualFlag.store(true, std::memory_order_release);
  }
  notifyMoved();
}

void useReal() {
  auto& state = clockState();
  {
    std::lock_guard lock(state.mutex);
    if (!state.isVirtual) return;
    // Example: virtual time 5000, steady 4000, offset 0 give an offset of 1000, so Time::now()
    // resumes at 5000. The max() stops the offset from shrinking, so the clock never goes back.
    state.realOffset = std::max(state.realOffset, state.virtualNanoseconds - steadyNanoseconds());
    state.isVirtual = false;
    state.isVirtualFlag.store(false, std::memory_order_release);
  }
  notifyMoved();
}

bool isVirtual() {
  auto& state = clockState();
  std::lock_guard lock(state.mutex);
  return state.isVirtual;
}

void setVirtualNow(std::int64_t nanoseconds) {
  auto& state = clockState();
  {
    std::lock_guard lock(state.mutex);
    // An earlier value is ignored, so the virtual clock never moves back.
    state.virtualNanoseconds = std::max(state.virtualNanoseconds, nanoseconds);
  }
  notifyMoved();
}

}  // namespace clock
}  // namespace dispatch
