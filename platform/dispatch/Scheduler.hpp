// Internal: the dispatch clock, delayed submissions to queues other than the main one, and the
// shared state of run loops. Not for hosts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"

namespace dispatch {

namespace clock {
// Real time the caller may wait to reach `deadline` on the dispatch clock; none on a virtual clock.
std::optional<std::chrono::nanoseconds> realWaitUntil(Time deadline);
// Called when the clock moved or changed kind: every waiting run loop and the scheduler look again.
void notifyMoved();
// Switches to a virtual clock that stands still until moved (starting at the current uptime, so
// deadlines already set keep their meaning), and back to the uptime clock.
void useVirtual();
void useReal();
bool isVirtual();
// Moves the virtual clock forward to `nanoseconds` (never back).
void setVirtualNow(std::int64_t nanoseconds);
}  // namespace clock

// Holds blocks for queues other than the main one until their deadline, then submits them.
class Scheduler {
 public:
  static Scheduler& shared();

  void schedule(Time deadline, std::shared_ptr<Queue> queue, Block block);
  // The earliest deadline held, if any.
  std::optional<Time> nextDeadline();
  // Submits every block whose deadline is at or before `now`, in deadline order.
  void submitDue(Time now);
  // Drops every block held, without submitting it; gives whether there was any.
  bool discardAll();
  void wake();

 private:
  Scheduler();
  void run();

  struct Item {
    std::shared_ptr<Queue> queue;
    Block block;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<std::int64_t, std::uint64_t>, Item> items_;
  std::uint64_t sequence_ = 0;
};

struct TimerState {
  std::mutex mutex;
  bool valid = true;
  bool added = false;
  RunLoopTimer::Handler handler;
  std::weak_ptr<RunLoopTimer> timer;
};

// A run loop's work in the order it becomes due: a posted block is due when it is posted, a delayed
// block or a timer at its fire time but never before it was added. Work due at the same time runs
// in the order it was added, so a block posted earlier runs before a delay of zero added later.
struct RunLoop::Impl {
  struct Entry {
    std::shared_ptr<TimerState> timer;  // a run-loop timer, or
    Block block;                        // a posted or delayed main-queue block
    std::int64_t intervalNanoseconds = 0;
    Mode mode = Mode::common;
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::pair<std::int64_t, std::uint64_t>, Entry> timers;
  std::uint64_t sequence = 0;

  void post(Block block);
  void postAt(Time deadline, Block block);
  void add(Time fire, Entry entry);
  // The earliest due time of work that runs in `mode`.
  std::optional<Time> nextFire(Mode mode);
  // One pass: runs the work due now in `mode`, in the order it became due; work added meanwhile
  // waits for the next pass. Gives whether anything ran.
  bool runPass(Mode mode);
  // Whether work that runs in `mode` is due now.
  bool hasDue(Mode mode);
};

}  // namespace dispatch
