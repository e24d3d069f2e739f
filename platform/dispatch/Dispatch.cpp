#include "platform/dispatch/Dispatch.hpp"

#include <algorithm>
#include <array>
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

// Tells the processor that this thread is spinning, so that it spends less power and leaves
// resources to the other hardware thread of the core.
inline void relaxWhileSpinning() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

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
  ThreadPool()
      : target_(std::max(2u, std::thread::hardware_concurrency())), maxSpinning_(std::max(1u, target_ / 4)) {}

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
  static constexpr auto spinTime = std::chrono::microseconds(20);

  void startWorkersLocked() {
    queued_.store(blocks_.size(), std::memory_order_relaxed);
    if (blocks_.empty()) return;
    // Wake a sleeping worker only for blocks that no spinning or already woken worker will take:
    // each wake is a system call, and a worker woken twice finds nothing the second time.
    if (idle_ > signalled_ && blocks_.size() > spinning_ + signalled_) {
      ++signalled_;
      wake_.notify_one();
    }
    // Enough running workers for the queued blocks, up to the core count.
    if (blocks_.size() > idle_ + spinning_ && threads_ - blocked_ < target_) spawnLocked();
    if (!monitorRunning_) {
      monitorRunning_ = true;
      std::thread([this] { monitor(); }).detach();
    }
    // A monitor already timing a stall needs no call; waking it on every submission would cost a
    // system call and a thread switch per block.
    if (monitorWaitingForWork_) stalled_.notify_one();
  }

  void spawnLocked() {
    ++threads_;
    std::thread([this] { work(); }).detach();
  }

  // A worker out of work first watches the line for a short while, so that work handed over at a
  // steady pace (a message from one strand to the next) finds it awake instead of paying for a
  // sleep and a wake; only then does it sleep. Few workers watch at a time.
  void watchForWork(std::unique_lock<std::mutex>& lock) {
    if (!blocks_.empty() || spinning_ >= maxSpinning_) return;
    ++spinning_;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + spinTime;
    for (int round = 0; queued_.load(std::memory_order_relaxed) == 0; ++round) {
      relaxWhileSpinning();
      if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) break;
    }
    lock.lock();
    --spinning_;
  }

  void work() {
    isWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      watchForWork(lock);
      if (blocks_.empty()) {
        // One wait per round, so that every wake is counted off against the wakes sent.
        ++idle_;
        const auto woken = wake_.wait_for(lock, idleLifetime);
        --idle_;
        if (signalled_ > 0) --signalled_;
        if (blocks_.empty()) {
          if (woken == std::cv_status::timeout && threads_ > target_) break;
          continue;
        }
      }
      Item item = std::move(blocks_.front());
      blocks_.pop_front();
      queued_.store(blocks_.size(), std::memory_order_relaxed);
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
    std::uint64_t seen = started_;
    for (;;) {
      if (blocks_.empty()) {
        monitorWaitingForWork_ = true;
        stalled_.wait(lock, [&] { return !blocks_.empty(); });
        monitorWaitingForWork_ = false;
        seen = started_;
        continue;
      }
      stalled_.wait_for(lock, stallInterval);
      if (!blocks_.empty() && started_ == seen && idle_ == 0 && spinning_ == 0) spawnLocked();
      seen = started_;
    }
  }

  const unsigned target_;
  const unsigned maxSpinning_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable stalled_;
  std::deque<Item> blocks_;
  std::atomic<std::size_t> queued_{0};  // blocks_.size(), for watching workers to read without the lock
  unsigned idle_ = 0;
  unsigned spinning_ = 0;   // workers watching the line
  unsigned signalled_ = 0;  // wakes sent that no sleeping worker has answered yet
  unsigned threads_ = 0;
  unsigned blocked_ = 0;
  std::uint64_t started_ = 0;
  bool monitorRunning_ = false;
  bool monitorWaitingForWork_ = false;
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

  static constexpr std::size_t batch = 64;

  static void submitDrain(std::shared_ptr<State> state) {
    const Queue* identity = state->identity;
    pool().submit(identity, [state = std::move(state)] { drain(state); });
  }

  // Takes the queued blocks a batch at a time, so that submitters and the drain meet on the lock
  // once per batch rather than once per block.
  static void drain(const std::shared_ptr<State>& state) {
    const void* outer = drainingStrand;
    drainingStrand = state.get();
    std::array<Block, batch> taken;
    for (std::size_t ran = 0; ran < batch;) {
      std::size_t count;
      {
        std::lock_guard lock(state->mutex);
        if (state->blocks.empty()) {
          state->scheduled = false;
          state->idle.notify_all();
          drainingStrand = outer;
          return;
        }
        count = std::min(state->blocks.size(), batch - ran);
        auto end = state->blocks.begin() + static_cast<std::ptrdiff_t>(count);
        std::move(state->blocks.begin(), end, taken.begin());
        state->blocks.erase(state->blocks.begin(), end);
      }
      CurrentQueueScope scope(state->identity);
      for (std::size_t i = 0; i < count; ++i) {
        taken[i]();
        taken[i] = nullptr;  // its captures go before the next block runs, as they did one at a time
      }
      ran += count;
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
