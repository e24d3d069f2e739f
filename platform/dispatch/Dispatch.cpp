#include "platform/dispatch/Dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/RunLoop.hpp"
#include "platform/dispatch/Scheduler.hpp"

namespace dispatch {
namespace {

// The process's first thread: static initialisation runs on it.
const std::thread::id mainThreadId = std::this_thread::get_id();

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "dispatch: %s\n", message);
  std::abort();
}

thread_local const Queue* currentQueue = nullptr;

struct CurrentQueueScope {
  const Queue* previous;
  explicit CurrentQueueScope(const Queue* queue) : previous(currentQueue) { currentQueue = queue; }
  ~CurrentQueueScope() { currentQueue = previous; }
};

// Runs a block and waits for it, for sync() on queues that run elsewhere.
void runAndWait(Queue& queue, const Block& block) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  queue.async([&] {
    block();
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  BlockingWait blocking;
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
}

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("com.apple.main-thread") {}

  void async(Block block) override {
    RunLoop::main().impl()->post([this, block = std::move(block)] {
      CurrentQueueScope scope(this);
      block();
    });
  }

  void sync(const Block& block) override {
    if (isMainThread()) fail("sync on the main queue from the main thread would never return");
    runAndWait(*this, block);
  }

  void asyncAfter(Time deadline, Block block) override {
    RunLoop::main().impl()->postAt(deadline, [this, block = std::move(block)] {
      CurrentQueueScope scope(this);
      block();
    });
  }

  bool isCurrent() const override { return isMainThread(); }
};

// The shared pool behind the global queues and the serial queues. It keeps about as many workers
// running as the machine has cores, and grows past that when workers block, so that blocks waiting
// for one another (a semaphore, a future, a sync to the main queue) cannot starve the rest:
// - a worker entering a wait of this library (BlockingWait) no longer counts as running, and a
//   replacement starts at once when work is queued;
// - a monitor starts one more worker whenever queued work has made no progress for a short while,
//   for waits the pool cannot see (a lock, a condition variable, a system call).
// Workers beyond the core count that stay idle for a while end, so threads do not pile up.
class ThreadPool {
 public:
  ThreadPool() : target_(std::max(2u, std::thread::hardware_concurrency())) {}

  void submit(const Queue* queue, Block block) {
    std::lock_guard lock(mutex_);
    blocks_.push_back({queue, std::move(block)});
    startWorkersLocked();
  }

  // Called by a worker thread around a wait that may last.
  void blocking(bool starts) {
    std::lock_guard lock(mutex_);
    if (starts) {
      ++blocked_;
      startWorkersLocked();
    } else {
      --blocked_;
    }
  }

  static thread_local bool isWorker;

 private:
  struct Item {
    const Queue* queue;
    Block block;
  };

  static constexpr auto stallInterval = std::chrono::milliseconds(20);
  static constexpr auto idleLifetime = std::chrono::seconds(5);

  void startWorkersLocked() {
    if (blocks_.empty()) return;
    if (idle_ > 0) wake_.notify_one();
    // Enough running workers for the queued blocks, up to the core count.
    if (blocks_.size() > idle_ && threads_ - blocked_ < target_) spawnLocked();
    if (!monitorRunning_) {
      monitorRunning_ = true;
      std::thread([this] { monitor(); }).detach();
    }
    // Only the idle monitor is woken: while it watches, submissions must not cost it a wake-up each.
    if (monitorIdle_) stalled_.notify_one();
  }

  void spawnLocked() {
    ++threads_;
    std::thread([this] { work(); }).detach();
  }

  void work() {
    isWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool gotWork = wake_.wait_for(lock, idleLifetime, [&] { return !blocks_.empty(); });
      --idle_;
      if (!gotWork && threads_ > target_) break;
      if (blocks_.empty()) continue;
      Item item = std::move(blocks_.front());
      blocks_.pop_front();
      ++started_;
      lock.unlock();
      {
        CurrentQueueScope scope(item.queue);
        item.block();
      }
      item.block = nullptr;  // release captures before taking the lock again
      lock.lock();
    }
    --threads_;
  }

  void monitor() {
    std::unique_lock lock(mutex_);
    for (;;) {
      monitorIdle_ = true;
      stalled_.wait(lock, [&] { return !blocks_.empty(); });
      monitorIdle_ = false;
      std::uint64_t seen = started_;
      while (!blocks_.empty()) {
        stalled_.wait_for(lock, stallInterval);
        if (!blocks_.empty() && started_ == seen && idle_ == 0) spawnLocked();
        seen = started_;
      }
    }
  }

  const unsigned target_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable stalled_;
  std::deque<Item> blocks_;
  unsigned idle_ = 0;
  unsigned threads_ = 0;
  unsigned blocked_ = 0;
  std::uint64_t started_ = 0;
  bool monitorRunning_ = false;
  bool monitorIdle_ = false;
};

thread_local bool ThreadPool::isWorker = false;

ThreadPool& pool() {
  static auto* shared = new ThreadPool;  // its threads live as long as the process
  return *shared;
}

// The strand a thread is draining, if any; kept apart from currentQueue, which a nested sync on a
// global queue replaces.
thread_local const void* drainingStrand = nullptr;

// A serial queue without a thread of its own: a strand over the shared pool. Submitting to an idle
// strand hands one drain task to the pool; the task runs the strand's blocks one at a time in
// order, and after a batch goes back to the end of the pool's line so that a busy strand does not
// hold a worker from the others. Blocks still queued when the queue is released run, and the
// release waits for them (unless it happens inside one of them).
class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label) : Queue(std::move(label)), state_(std::make_shared<State>()) {
    state_->identity = this;
  }

  ~SerialQueue() override {
    if (drainingStrand == state_.get()) return;
    BlockingWait blocking;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return !state_->scheduled; });
  }

  void async(Block block) override {
    bool schedule;
    {
      std::lock_guard lock(state_->mutex);
      state_->blocks.push_back(std::move(block));
      schedule = !state_->scheduled;
      state_->scheduled = true;
    }
    if (schedule) submitDrain(state_);
  }

  void sync(const Block& block) override {
    if (isCurrent()) fail("sync on a serial queue from that queue would never return");
    runAndWait(*this, block);
  }

  bool isCurrent() const override { return drainingStrand == state_.get(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Block> blocks;
    bool scheduled = false;  // a drain task is queued in the pool or running
    const Queue* identity = nullptr;
  };

  static constexpr int batch = 64;

  static void submitDrain(std::shared_ptr<State> state) {
    const Queue* identity = state->identity;
    pool().submit(identity, [state = std::move(state)] { drain(state); });
  }

  static void drain(const std::shared_ptr<State>& state) {
    const void* outer = drainingStrand;
    drainingStrand = state.get();
    for (int ran = 0; ran < batch; ++ran) {
      Block block;
      {
        std::lock_guard lock(state->mutex);
        if (state->blocks.empty()) {
          state->scheduled = false;
          state->idle.notify_all();
          drainingStrand = outer;
          return;
        }
        block = std::move(state->blocks.front());
        state->blocks.pop_front();
      }
      CurrentQueueScope scope(state->identity);
      block();
    }
    drainingStrand = outer;
    submitDrain(state);
  }

  std::shared_ptr<State> state_;
};

class GlobalQueue final : public Queue {
 public:
  explicit GlobalQueue(std::string label) : Queue(std::move(label)) {}

  void async(Block block) override { pool().submit(this, std::move(block)); }

  void sync(const Block& block) override {
    // A concurrent queue runs the block at once on the calling thread, as Dispatch does.
    CurrentQueueScope scope(this);
    block();
  }

  bool isCurrent() const override { return currentQueue == this; }
};

}  // namespace

void Queue::asyncAfter(Time deadline, Block block) {
  if (deadline <= Time::now()) {
    async(std::move(block));
    return;
  }
  Scheduler::shared().schedule(deadline, shared_from_this(), std::move(block));
}

void Semaphore::signal() {
  // Notify under the lock: the waiter may destroy the semaphore as soon as it wakes.
  std::lock_guard lock(mutex_);
  ++count_;
  available_.notify_one();
}

void refuseBlockingMainThread(const char* operation) {
  if (!isMainThread()) return;
  std::fprintf(stderr,
               "Fatal error: %s would block the main thread; wait by running the main run loop "
               "(dispatch::runUntil or dispatch::awaitResult)\n",
               operation);
  std::abort();
}

BlockingWait::BlockingWait() : counted_(ThreadPool::isWorker) {
  if (counted_) pool().blocking(true);
}

BlockingWait::~BlockingWait() {
  if (counted_) pool().blocking(false);
}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  if (count_ > 0) {
    --count_;
    return;
  }
  refuseBlockingMainThread("Semaphore::wait()");
  BlockingWait blocking;
  available_.wait(lock, [&] { return count_ > 0; });
  --count_;
}

bool Semaphore::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (count_ > 0) {
    --count_;
    return true;
  }
  BlockingWait blocking;
  if (!available_.wait_for(lock, timeout, [&] { return count_ > 0; })) return false;
  --count_;
  return true;
}

std::shared_ptr<Queue> mainQueue() {
  static const auto queue = std::shared_ptr<Queue>(new MainQueue, [](Queue*) {});
  return queue;
}

std::shared_ptr<Queue> globalQueue(QoS qos) {
  static const std::shared_ptr<Queue> queues[] = {
      std::shared_ptr<Queue>(new GlobalQueue("com.apple.root.user-interactive-qos"), [](Queue*) {}),
      std::shared_ptr<Queue>(new GlobalQueue("com.apple.root.user-initiated-qos"), [](Queue*) {}),
      std::shared_ptr<Queue>(new GlobalQueue("com.apple.root.default-qos"), [](Queue*) {}),
      std::shared_ptr<Queue>(new GlobalQueue("com.apple.root.utility-qos"), [](Queue*) {}),
      std::shared_ptr<Queue>(new GlobalQueue("com.apple.root.background-qos"), [](Queue*) {}),
  };
  return queues[static_cast<int>(qos)];
}

std::shared_ptr<Queue> makeSerialQueue(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

bool isMainThread() { return std::this_thread::get_id() == mainThreadId; }

void runMain() {
  if (!isMainThread()) fail("runMain() must be called on the main thread");
  for (;;) RunLoop::main().runUntil([] { return false; }, std::chrono::hours(24));
}

bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  if (!isMainThread()) fail("runUntil() must be called on the main thread");
  return RunLoop::main().runUntil(predicate, timeout);
}

void detachTask(Block block) { globalQueue(QoS::defaultClass)->async(std::move(block)); }

}  // namespace dispatch
