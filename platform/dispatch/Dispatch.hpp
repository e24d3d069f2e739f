// Queues, run loops, timers and a clock: the process's scheduling platform.
//
// Guarantees, stated first:
// - A block submitted with async() or asyncAfter() never runs inside the call that submits it,
//   also when the caller is already on the target queue.
// - A serial queue (the main queue included) runs its blocks one at a time, in submission order.
// - The main queue runs on the main thread: the process's first thread, the one that runs the
//   main run loop (runMain() in a host program; tests pump it with runUntil() and
//   testing::advanceBy()).
// - Deadlines are points on the dispatch clock: the process's uptime in nanoseconds, or the virtual
//   clock once a test has switched it on (see Testing.hpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace dispatch {

using Block = std::function<void()>;

// A point on the dispatch clock, in nanoseconds of uptime.
struct Time {
  std::int64_t nanoseconds = 0;

  static Time now();
  // Saturates at the ends of the range: a deadline too far to represent stays the farthest one
  // instead of wrapping into the past.
  Time operator+(std::chrono::nanoseconds delay) const {
    std::int64_t sum;
    if (__builtin_add_overflow(nanoseconds, delay.count(), &sum)) {
      sum = delay.count() > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
    }
    return {sum};
  }
  auto operator<=>(const Time&) const = default;
};

// Quality-of-service classes of the global concurrent queues.
enum class QoS { userInteractive, userInitiated, defaultClass, utility, background };

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;

  // Runs the block later on this queue; returns at once.
  virtual void async(Block block) = 0;
  // Runs the block on this queue and returns once it has run. Calling it from the queue itself
  // (a serial queue) would never return; that is a programming error and aborts.
  virtual void sync(const Block& block) = 0;
  // Runs the block on this queue once the dispatch clock has reached the deadline. A deadline in
  // the past runs as soon as the queue allows, still never inside the call.
  virtual void asyncAfter(Time deadline, Block block);
  // Whether the calling thread is currently running a block of this queue.
  virtual bool isCurrent() const = 0;

  const std::string& label() const { return label_; }

 protected:
  explicit Queue(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

// The main queue. The same object on every call.
std::shared_ptr<Queue> mainQueue();
// The global concurrent queue of a class. The same object for a class on every call.
std::shared_ptr<Queue> globalQueue(QoS qos = QoS::defaultClass);
// A new serial queue. It owns no thread: its blocks run one at a time, in order, on the workers of
// the shared pool behind the global queues, so queues cost memory only, not a thread each. Blocks
// still queued when the queue is released run; the release waits for them, unless it happens inside
// one of them.
std::shared_ptr<Queue> makeSerialQueue(std::string label);

// Whether the calling thread is the main thread.
bool isMainThread();

// Runs the main run loop on the main thread for the rest of the process (a host's last call).
[[noreturn]] void runMain();

// Runs the main run loop on the main thread until the predicate holds or the real-time timeout has
// passed; gives whether the predicate held. Does not move the virtual clock.
bool runUntil(const std::function<bool()>& predicate,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Starts a task detached from the caller on the global executor.
void detachTask(Block block);

// Stops the process with a precondition failure when called on the main thread: `operation` is
// about to block it. Work that other threads hand to the main queue (an outcome delivered there, a
// sync to main) could never run, so such a wait would hang; the main thread waits by running the
// main run loop instead (runUntil(), or awaitResult() in Future.hpp).
void refuseBlockingMainThread(const char* operation);

// Marks the calling thread as waiting for the scope's lifetime. On a worker of the shared pool the
// pool then starts another worker when work is queued, so that a block that waits (for the main
// queue, for another block) cannot starve the other queues; elsewhere it does nothing. The waits of
// this library (sync(), Semaphore, Future) use it; a block that waits on anything else may too (the
// pool also notices stalled work on its own, only later).
class BlockingWait {
 public:
  BlockingWait();
  ~BlockingWait();
  BlockingWait(const BlockingWait&) = delete;
  BlockingWait& operator=(const BlockingWait&) = delete;

 private:
  bool counted_;
};

// A counting semaphore. wait() blocks the calling thread until a signal() is available; on the main
// thread a wait() that would block is a precondition failure (see refuseBlockingMainThread()).
class Semaphore {
 public:
  explicit Semaphore(long count = 0) : count_(count) {}
  void signal();
  void wait();
  // Waits up to `timeout` (real time); gives whether a signal was taken.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  long count_;
};

}  // namespace dispatch
