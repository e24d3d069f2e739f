/*
 * Tests the dispatch library: the main queue, serial queues that share a thread pool, global
 * queues by class, delayed work under a real or virtual clock, run-loop timers, futures and
 * promises, and semaphores. Blocks record what they saw into a Journal or into atomics. The main
 * thread then calls dispatch::runUntil, which serves the main queue until a predicate holds, so
 * checks made before that call see no main-queue work. While a dispatch::testing::VirtualClock is
 * alive, time moves only through advanceBy, which also runs what has become due. The death tests
 * expect the main thread to stop the process rather than block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/dispatch/RunLoop.hpp"
#include "platform/dispatch/Testing.hpp"

using namespace std::chrono_literals;

namespace {

// Collects labels from any thread in the order they arrive.
struct Journal {
  // Every member takes this lock, so pool threads and the main thread can record and read at the
  // same time.
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so a comparison sees one consistent list while other
  // threads keep adding.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return entries.size();
  }
};

TEST(MainQueue, RunsOnTheMainThreadInSubmissionOrderAndNeverInsideTheCall) {
  Journal journal;
  for (int i = 0; i < 5; ++i) {
    dispatch::mainQueue()->async([&, i] {
      EXPECT_TRUE(dispatch::isMainThread());
      EXPECT_TRUE(dispatch::mainQueue()->isCurrent());
      journal.add(std::to_string(i));
    });
  }
  // The caller is the main thread and has not served its queue yet, so a block run inside async
  // would show up here.
  EXPECT_EQ(journal.size(), 0u);
  // ASSERT stops the test if runUntil reports that the predicate never held, instead of going on
  // to compare a short journal.
  ASSERT_TRUE(dispatch::runUntil([&] { return journal.size() == 5; }));
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheMainThread) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  // The worker blocks in sync until the main thread serves the block. Only the runUntil below does
  // that, so without it the worker never returns and join hangs.
  std::thread worker([&] {
    dispatch::mainQueue()->sync([&] { ranOnMain = dispatch::isMainThread(); });
    returned = true;
  });
  ASSERT_TRUE(dispatch::runUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, SyncFromTheMainThreadStopsTheProcess) {
  // A sync from the main thread would wait for the very thread that is waiting. The library is
  // expected to abort with this message, and EXPECT_DEATH checks that in a child process.
  EXPECT_DEATH(dispatch::mainQueue()->sync([] {}), "would never return");
}

TEST(SerialQueue, RunsInOrderOneAtATimeOnItsOwnThread) {
  auto queue = dispatch::makeSerialQueue("com.test.serial");
  EXPECT_EQ(queue->label(), "com.test.serial");
  Journal journal;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue->async([&, i] {
      // fetch_add returns the count from before this block entered, so any value but zero means
      // another block of this queue was still running.
      if (running.fetch_add(1) != 0) overlapped = true;
      EXPECT_TRUE(queue->isCurrent());
      EXPECT_FALSE(dispatch::isMainThread());
      journal.add(std::to_string(i));
      running.fetch_sub(1);
    });
  }
  // The empty sync returns only after every block queued before it has run, which makes the
  // journal complete without polling.
  queue->sync([] {});
  ASSERT_EQ(journal.size(), 50u);
  auto entries = journal.snapshot();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(entries[i], std::to_string(i));
  EXPECT_FALSE(overlapped);
}

// The count is read with no waiting once the queue goes out of scope, so releasing the last
// reference is expected to let all ten blocks finish first.
TEST(SerialQueue, ReleasedQueueStillRunsWhatWasSubmitted) {
  std::atomic<int> ran{0};
  {
    auto queue = dispatch::makeSerialQueue("com.test.released");
    for (int i = 0; i < 10; ++i) queue->async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 10);
}

// The inner block is queued while the outer one runs, and a serial queue must hold it until the
// outer block returns. So "outer done" comes first even though it is recorded after the inner
// async call.
TEST(SerialQueue, ABlockSubmittedFromItsOwnQueueRunsAfterTheCurrentOne) {
  auto queue = dispatch::makeSerialQueue("com.test.self");
  Journal journal;
  queue->async([&] {
    queue->async([&] { journal.add("inner"); });
    journal.add("outer done");
  });
  // Neither block is on the main queue, so runUntil serves only as a wait here.
  ASSERT_TRUE(dispatch::runUntil([&] { return journal.size() == 2; }));
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"outer done", "inner"}));
}

// On Linux, /proc/self/task holds one entry per thread of the process.
int threadsOfProcess() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// If each serial queue had a thread of its own, 500 queues would add about 500 threads. The test
// allows fewer than 64.
TEST(SerialQueue, QueuesShareThePoolInsteadOfAThreadEach) {
  constexpr int queues = 500;
  const int before = threadsOfProcess();
  std::vector<std::shared_ptr<dispatch::Queue>> all;
  std::atomic<int> ran{0};
  for (int i = 0; i < queues; ++i) {
    all.push_back(dispatch::makeSerialQueue("com.test.many"));
    all.back()->async([&] { ++ran; });
  }
  ASSERT_TRUE(dispatch::runUntil([&] { return ran.load() == queues; }));
  // The count is taken while all the queues are still alive, since the vector holds them.
  EXPECT_LT(threadsOfProcess() - before, 64);
}

// Strands whose blocks wait, more of them than cores, with the one block that releases them queued
// last on another strand: it must still run, whatever the waiting blocks wait on.
TEST(SerialQueue, BlockedStrandsDoNotStarveTheOtherQueues) {
  // syncToMain waits on the main queue, which the main thread does not serve until the releaser
  // has run. semaphore waits on a dispatch Semaphore. plainLatch waits on a std::latch that the
  // dispatch library does not know about.
  enum class Wait { syncToMain, semaphore, plainLatch };
  struct Case {
    const char* name;
    Wait wait;
  } cases[] = {{"sync to the main queue", Wait::syncToMain},
               {"dispatch semaphore", Wait::semaphore},
               {"a lock the pool cannot see", Wait::plainLatch}};
  // hardware_concurrency may report 0, hence the floor of 2: that gives at least 6 strands, and 24
  // on 8 cores. The releaser, queued after them all, runs only if the pool adds threads beyond the
  // blocked ones.
  const int waiting = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<dispatch::Queue>> strands;
    dispatch::Semaphore release;
    std::latch plainRelease(1);
    std::atomic<int> finished{0};
    std::mutex mainGate;
    std::condition_variable released;
    bool releaserRan = false;
    for (int i = 0; i < waiting; ++i) {
      strands.push_back(dispatch::makeSerialQueue("com.test.waiting"));
      strands.back()->async([&] {
        switch (c.wait) {
          case Wait::syncToMain:
            dispatch::mainQueue()->sync([] {});
            break;
          case Wait::semaphore:
            release.wait();
            break;
          case Wait::plainLatch:
            plainRelease.wait();
            break;
        }
        ++finished;
      });
    }
    auto releaser = dispatch::makeSerialQueue("com.test.releaser");
    releaser->async([&] {
      // Both the semaphore and the latch are released in every case, once per strand for the
      // semaphore, so each strand gets out whichever way it waits.
      for (int i = 0; i < waiting; ++i) release.signal();
      plainRelease.count_down();
      // The flag is set under mainGate before notify_all, so the waiting main thread cannot miss
      // it and wakes only after both releases.
      std::lock_guard lock(mainGate);
      releaserRan = true;
      released.notify_all();
    });
    if (c.wait == Wait::syncToMain) {
      // The main thread does not serve its queue until the releaser has run: the strands stay in
      // their syncs meanwhile.
      std::unique_lock lock(mainGate);
      // With a predicate, wait_for returns false after 60 s if the releaser never ran, so the case
      // fails instead of hanging.
      ASSERT_TRUE(released.wait_for(lock, 60s, [&] { return releaserRan; }));
    }
    // In the syncToMain case, this call is what serves the strands' syncs; in the other cases it
    // only waits for the finished count.
    ASSERT_TRUE(dispatch::runUntil([&] { return finished.load() == waiting; }, 60s));
  }
}

TEST(GlobalQueue, SameQueuePerClassAndBlocksThatWaitOnEachOtherDoNotStarve) {
  // Calling globalQueue with no argument is expected to give the default-class queue, and
  // different classes give different queues.
  EXPECT_EQ(dispatch::globalQueue(), dispatch::globalQueue(dispatch::QoS::defaultClass));
  EXPECT_NE(dispatch::globalQueue(dispatch::QoS::utility), dispatch::globalQueue(dispatch::QoS::background));
  // More mutually waiting blocks than cores: the pool must grow.
  constexpr int count = 32;
  dispatch::Semaphore allStarted;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < count; ++i) {
    dispatch::globalQueue(dispatch::QoS::userInitiated)->async([&] {
      // ++started yields the new count. Only the block that brings it to 32 signals, 32 times with
      // itself included, so no block passes wait until all 32 are running at once.
      if (++started == count) {
        for (int j = 0; j < count; ++j) allStarted.signal();
      }
      allStarted.wait();
      ++finished;
    });
  }
  ASSERT_TRUE(dispatch::runUntil([&] { return finished.load() == count; }));
}

TEST(AsyncAfter, ZeroAndNegativeDelaysNeverRunInsideTheCall) {
  for (std::chrono::nanoseconds delay : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-500ms)}) {
    bool ran = false;
    // A deadline that is due now or already past still goes through the queue, so ran stays false
    // until the main thread serves the queue.
    dispatch::mainQueue()->asyncAfter(dispatch::Time::now() + delay, [&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(dispatch::runUntil([&] { return ran; }));
  }
}

TEST(MainQueue, RunsWorkInTheOrderItBecameDueBlocksQueuedEarlierFirst) {
  for (bool virtualClock : {true, false}) {
    SCOPED_TRACE(virtualClock ? "virtual clock" : "real clock");
    std::optional<dispatch::testing::VirtualClock> clock;
    // The clock lives inside the loop body, so it is destroyed at the end of the first pass and
    // the second pass runs on real time.
    if (virtualClock) clock.emplace();
    Journal journal;
    auto main = dispatch::mainQueue();
    main->async([&] { journal.add("queued first"); });
    // Delayed blocks that are already due are expected to take their place among plain async
    // blocks in the order they were queued, not ahead of earlier ones.
    main->asyncAfter(dispatch::Time::now(), [&] { journal.add("0"); });
    main->asyncAfter(dispatch::Time::now() + -500ms, [&] { journal.add("negative"); });
    main->async([&] { journal.add("queued last"); });
    ASSERT_TRUE(dispatch::runUntil([&] { return journal.size() == 4; }));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"queued first", "0", "negative", "queued last"}));
  }
}

TEST(VirtualClock, DelayedBlocksRunAtOnceInDeadlineOrder) {
  dispatch::testing::VirtualClock clock;
  Journal journal;
  const auto start = dispatch::Time::now();
  auto main = dispatch::mainQueue();
  main->asyncAfter(start + 20s, [&] { journal.add("20s"); });
  main->asyncAfter(start + 3s, [&] {
    journal.add("3s");
    // Scheduled from inside the window: still runs before the 20-second block.
    main->asyncAfter(dispatch::Time::now() + 2s, [&] { journal.add("5s"); });
  });
  auto serial = dispatch::makeSerialQueue("com.test.virtual");
  serial->asyncAfter(start + 10s, [&] { journal.add("10s on serial"); });

  // At 2999 ms nothing is due. The next millisecond reaches the 3 s block, which advanceBy runs at
  // once; that block then schedules another at 3 + 2 = 5 s.
  clock.advanceBy(2999ms);
  EXPECT_EQ(journal.size(), 0u);
  clock.advanceBy(1ms);
  EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"3s"});
  // Time::now follows the virtual clock exactly: 2999 ms + 1 ms = 3 s since start.
  EXPECT_EQ(dispatch::Time::now().nanoseconds - start.nanoseconds, std::chrono::nanoseconds(3s).count());

  clock.advanceBy(6s);  // now at 9s: the serial block is not due yet
  // Passing 5 s ran the main block. The empty sync shows that the serial queue, whose block is due
  // at 10 s, ran nothing by 9 s.
  serial->sync([] {});
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"3s", "5s"}));
  clock.advanceBy(1s);
  // At 10 s the serial block is due, and this sync returns only after the serial queue has run it.
  // So it is recorded before the 20 s main block.
  serial->sync([] {});
  clock.advanceBy(10s);
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"3s", "5s", "10s on serial", "20s"}));
}

TEST(VirtualClock, AbsoluteTimeMovesWithTheVirtualClock) {
  dispatch::testing::VirtualClock clock;
  const double before = dispatch::absoluteTimeNow();
  clock.advanceBy(90s);
  // absoluteTimeNow counts seconds as a double, so 90 s of virtual time reads as exactly 90.0.
  EXPECT_DOUBLE_EQ(dispatch::absoluteTimeNow() - before, 90.0);
}

TEST(RunLoopTimer, RepeatingTimerFiresWithTheSameObjectUntilInvalidated) {
  dispatch::testing::VirtualClock clock;
  std::vector<double> fireTimes;
  std::shared_ptr<dispatch::RunLoopTimer> seen;
  const double start = dispatch::absoluteTimeNow();
  // The first fire is at start + 1, then every 2 s: 1, 3 and 5. The third call invalidates the
  // timer, so a 20 s advance yields only those three. The callback receives the timer itself,
  // which seen compares with timer.
  auto timer = dispatch::RunLoopTimer::create(start + 1, 2, [&](const auto& fired) {
    seen = fired;
    fireTimes.push_back(dispatch::absoluteTimeNow() - start);
    if (fireTimes.size() == 3) fired->invalidate();
  });
  dispatch::RunLoop::main().addTimer(timer, dispatch::RunLoop::Mode::common);
  clock.advanceBy(20s);
  EXPECT_EQ(fireTimes, (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(seen, timer);
  EXPECT_FALSE(timer->isValid());
}

TEST(RunLoopTimer, FiresOnlyWhileItsRunLoopRunsInAMatchingMode) {
  dispatch::testing::VirtualClock clock;
  int fired = 0;
  auto tracking =
      dispatch::RunLoopTimer::create(dispatch::absoluteTimeNow(), 0, [&](const auto&) { ++fired; });
  // The timer is added in tracking mode only. Advancing the clock leaves it unfired, and it fires
  // once the main run loop runs in tracking mode.
  dispatch::RunLoop::main().addTimer(tracking, dispatch::RunLoop::Mode::tracking);
  clock.advanceBy(5s);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(
      dispatch::RunLoop::main().runUntil([&] { return fired == 1; }, 5s, dispatch::RunLoop::Mode::tracking));

  // A timer on a worker thread whose run loop never runs never fires.
  std::atomic<int> workerFired{0};
  // The worker returns right after scheduling, so its run loop never runs.
  std::thread worker([&] { dispatch::scheduledTimer(0.5, true, [&](const auto&) { ++workerFired; }); });
  worker.join();
  clock.advanceBy(5s);
  EXPECT_EQ(workerFired.load(), 0);
}

TEST(RunLoopTimer, OneShotScheduledTimerFiresOnceAndInvalidatesItself) {
  dispatch::testing::VirtualClock clock;
  int fired = 0;
  // The first fire is 1 s out, and false means it does not repeat, so 999 ms is just short and the
  // rest of the 10 s fires it only once.
  auto timer = dispatch::scheduledTimer(1.0, false, [&](const auto&) { ++fired; });
  clock.advanceBy(999ms);
  EXPECT_EQ(fired, 0);
  clock.advanceBy(10s);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST(RunLoopTimer, InvalidatedBeforeFiringNeverFires) {
  dispatch::testing::VirtualClock clock;
  int fired = 0;
  auto timer = dispatch::scheduledTimer(1.0, true, [&](const auto&) { ++fired; });
  // Invalidated before any time passes, so even 10 s of advancing runs nothing.
  timer->invalidate();
  clock.advanceBy(10s);
  EXPECT_EQ(fired, 0);
}

TEST(VirtualClock, AtTheEndOfATestWhatIsDueRunsAndWhatWaitsIsDroppedAndReleased) {
  dispatch::testing::VirtualClock clock;
  std::atomic<int> due{0}, waiting{0};
  // The three waiting blocks each capture held, so its use count shows whether their closures have
  // been destroyed.
  auto held = std::make_shared<int>(0);
  auto main = dispatch::mainQueue();
  auto serial = dispatch::makeSerialQueue("com.test.discard");
  // Handed to the main thread: a release or a reply that someone may wait for.
  main->async([&due, main] {
    main->async([&due] { ++due; });
    ++due;
  });
  main->asyncAfter(dispatch::Time::now() + 1s, [&waiting, held] { ++waiting; });
  serial->asyncAfter(dispatch::Time::now() + 1s, [&waiting, held] { ++waiting; });
  auto timer = dispatch::scheduledTimer(1.0, true, [&waiting, held](const auto&) { ++waiting; });

  // Runs what is due now, including work queued by that work, then drops delayed blocks and timers
  // without running them.
  dispatch::testing::runDueThenDiscardPending();
  EXPECT_EQ(due.load(), 2);
  // A use count of 1 means only this local still holds it, so every dropped closure has been
  // destroyed.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(timer->isValid());
  clock.advanceBy(10s);
  // Their deadlines have passed, yet nothing runs. The sync gives the serial queue its chance
  // before the check.
  serial->sync([] {});
  EXPECT_EQ(waiting.load(), 0);
  // The loop still runs what comes after.
  main->async([&due] { ++due; });
  // Advancing by zero moves no time but still runs what is due on the main queue.
  clock.advanceBy(0s);
  EXPECT_EQ(due.load(), 3);
}

TEST(Future, ValueFailureAndVoid) {
  auto value = dispatch::startTask([] { return 42; });
  EXPECT_EQ(dispatch::awaitResult(value), 42);
  EXPECT_EQ(value.get(), 42);  // complete: get() no longer waits, also on the main thread
  // The exception thrown inside the task is stored and rethrown by awaitResult with its type
  // intact.
  auto failure = dispatch::startTask([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(dispatch::awaitResult(failure), std::runtime_error);
  std::atomic<bool> ran{false};
  auto done = dispatch::startTask([&] { ran = true; });
  dispatch::awaitResult(done);
  EXPECT_TRUE(ran);
}

TEST(Future, AwaitOnTheMainThreadRunsTheMainQueueWorkTheProducerWaitsFor) {
  // The producer needs the main queue before it can complete, as an outcome delivered on main does.
  auto outcome = dispatch::startTask([] {
    bool onMain = false;
    dispatch::mainQueue()->sync([&] { onMain = dispatch::isMainThread(); });
    return onMain;
  });
  // On the main thread, awaitResult serves the main queue while it waits. Otherwise the producer's
  // sync and this wait would block each other.
  EXPECT_TRUE(dispatch::awaitResult(outcome));
  // Off the main thread it simply blocks.
  std::thread([] { EXPECT_EQ(dispatch::awaitResult(dispatch::startTask([] { return 7; })), 7); }).join();
}

TEST(MainThreadDeathTest, ABlockingWaitStopsWithAPreconditionFailure) {
  dispatch::Promise<int> neverCompleted;
  // On the main thread, get and wait on a future that is not complete, and wait on a semaphore
  // with no signal, abort instead of blocking. The patterns match the fatal messages.
  EXPECT_DEATH(neverCompleted.future().get(), "Fatal error: Future::get\\(\\) would block the main thread");
  EXPECT_DEATH(neverCompleted.future().wait(), "Fatal error: Future::get\\(\\) would block the main thread");
  dispatch::Semaphore semaphore;
  EXPECT_DEATH(semaphore.wait(), "Fatal error: Semaphore::wait\\(\\) would block the main thread");
  semaphore.signal();
  semaphore.wait();  // a signal is there: nothing to wait for
}

TEST(Future, ThenRunsOnceOnTheCompletingThreadOrLaterWhenAlreadyComplete) {
  dispatch::Promise<std::string> promise;
  std::atomic<int> calls{0};
  std::thread::id continuationThread;
  // Registered before completion, so it is expected to run exactly once, on the thread that calls
  // setValue. The second setValue returns false and does not run it again.
  promise.future().then([&](dispatch::Future<std::string> done) {
    continuationThread = std::this_thread::get_id();
    EXPECT_EQ(done.get(), "value");
    ++calls;
  });
  std::thread::id producer;
  std::thread([&] {
    producer = std::this_thread::get_id();
    promise.setValue("value");
    EXPECT_FALSE(promise.setValue("again"));
  }).join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(continuationThread, producer);

  // Already complete: never inside the then() call, which would run it on this thread.
  std::atomic<bool> later{false};
  // It starts true, so the check fails unless the continuation records that it ran off the main
  // thread.
  std::atomic<bool> onCallingThread{true};
  promise.future().then([&](auto) {
    onCallingThread = dispatch::isMainThread();
    later = true;
  });
  // Serving the main queue gives the continuation every chance to run here, yet the check after
  // this requires that it ran on another thread.
  ASSERT_TRUE(dispatch::runUntil([&] { return later.load(); }));
  EXPECT_FALSE(onCallingThread);
}

TEST(Future, ThenOnAQueueRunsThereAndSeesTheFailure) {
  dispatch::Promise<void> promise;
  // Plain bools are enough because the continuation runs on the main thread, which is also the
  // thread that reads them.
  bool onMain = false;
  bool threw = false;
  // Given a queue, the continuation is sent there. Here that is the main queue, so it runs only
  // during runUntil, and get rethrows the failure set by the other thread.
  promise.future().then(dispatch::mainQueue(), [&](dispatch::Future<void> done) {
    onMain = dispatch::isMainThread();
    try {
      done.get();
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  std::thread([&] { promise.fail(std::runtime_error("x")); }).join();
  ASSERT_TRUE(dispatch::runUntil([&] { return threw; }));
  EXPECT_TRUE(onMain);
}

TEST(Semaphore, WaitTakesASignalFromAnotherThread) {
  dispatch::Semaphore semaphore;
  // With no signal, a zero timeout returns false at once. The waiter then blocks, which is allowed
  // off the main thread, until the global queue signals.
  EXPECT_FALSE(semaphore.waitFor(0ms));
  std::thread waiter([&] { semaphore.wait(); });
  dispatch::globalQueue()->async([&] { semaphore.signal(); });
  waiter.join();
}

}  // namespace
