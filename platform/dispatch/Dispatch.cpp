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

#include "platform/dispatch/DispatchTesting.hpp"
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

// One worker thread that runs the queue's blocks in order. The worker owns the shared state, so
// blocks still queued when the queue is released run before it ends.
class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label) : Queue(std::move(label)), state_(std::make_shared<State>()) {
    state_->worker = std::thread([state = state_, self = static_cast<const Queue*>(this)] {
      run(*state, self);
    });
  }

  ~SerialQueue() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->closing = true;
    }
    state_->wake.notify_all();
    if (state_->worker.get_id() == std::this_thread::get_id()) {
      state_->worker.detach();
    } else {
      state_->worker.join();
    }
  }

  void async(Block block) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->blocks.push_back(std::move(block));
    }
    state_->wake.notify_one();
  }

  void sync(const Block& block) override {
    if (isCurrent()) fail("sync on a serial queue from that queue would never return");
    runAndWait(*this, block);
  }

  bool isCurrent() const override { return state_->worker.get_id() == std::this_thread::get_id(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    bool closing = false;
    std::thread worker;
  };

  static void run(State& state, const Queue* self) {
    for (;;) {
      Block block;
      {
        std::unique_lock lock(state.mutex);
        state.wake.wait(lock, [&] { return state.closing || !state.blocks.empty(); });
        if (state.blocks.empty()) return;
        block = std::move(state.blocks.front());
        state.blocks.pop_front();
      }
      // The queue may be released while the block runs; only the identity is kept.
      CurrentQueueScope scope(self);
      block();
    }
  }

  std::shared_ptr<State> state_;
};

// A pool shared by the global queues. It grows when every thread is busy, so blocks that wait for
// one another (a semaphore, a future) cannot starve the pool; idle threads stay for later work.
class ThreadPool {
 public:
  void submit(const Queue* queue, Block block) {
    std::unique_lock lock(mutex_);
    blocks_.push_back({queue, std::move(block)});
    if (idle_ == 0) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  struct Item {
    const Queue* queue;
    Block block;
  };

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return !blocks_.empty(); });
      --idle_;
      Item item = std::move(blocks_.front());
      blocks_.pop_front();
      lock.unlock();
      {
        CurrentQueueScope scope(item.queue);
        item.block();
      }
      item.block = nullptr;  // release captures before taking the lock again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> blocks_;
  int idle_ = 0;
  int threads_ = 0;
};

ThreadPool& pool() {
  static auto* shared = new ThreadPool;  // its threads live as long as the process
  return *shared;
}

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

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  if (count_ == 0) refuseBlockingMainThread("Semaphore::wait()");
  available_.wait(lock, [&] { return count_ > 0; });
  --count_;
}

bool Semaphore::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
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
