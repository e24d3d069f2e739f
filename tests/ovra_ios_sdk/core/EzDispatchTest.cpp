/*
 * Checks the `ez` dispatch helpers mostly under `dispatch::testing::VirtualClock`, where time
 * moves only through `advanceBy` and blocks that have come due run then. It covers how a delay
 * becomes a whole-nanosecond deadline, which delays stop the process, and the order in which
 * delayed and immediate blocks run on main. It also covers the target queue, the QoS queue
 * accessors, and repeating timers that hand themselves to their block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "platform/dispatch/Testing.hpp"

using namespace std::chrono_literals;

namespace ovra {
namespace {

// The virtual clock holds time still between reading `now` and computing the deadline, so the
// difference is exact. 1.0000000004 s is 1,000,000,000.4 ns and is cut to 1,000,000,000. A
// negative delay gives a deadline in the past rather than being clamped.
TEST(EzDelay, DeadlineIsCutToWholeNanoseconds) {
  dispatch::testing::VirtualClock clock;
  const auto now = dispatch::Time::now().nanoseconds;
  struct Case {
    double seconds;
    std::int64_t expected;
  } cases[] = {
      {1.0000000004, 1'000'000'000}, {2.5, 2'500'000'000}, {0, 0}, {-0.5, -500'000'000}, {3, 3'000'000'000}};
  for (const auto& c : cases)
    EXPECT_EQ(ez::deadlineAfter(c.seconds).nanoseconds - now, c.expected) << c.seconds;
}

// 1e10 s is 1e19 ns, above the int64 maximum of about 9.22e18. Infinity and NaN are refused the
// same way.
TEST(EzDelay, OutsideTheLimitStopsTheProcess) {
  for (double seconds : {1e10, -1e10, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_DEATH(ez::runThisAfterDelay(seconds, [] {}), "Fatal error: ez: a delay must be finite") << seconds;
  }
}

// 9.2233720368e9 s is 9.2233720368e18 ns, just under the int64 maximum, so the deadline is more
// than 200 years ahead or, negated, before now. After 100 virtual years neither block has run.
// `sync` on the serial queue first waits out anything queued on it.
TEST(EzDelay, DelaysAtTheLimitNeverRunEarly) {
  dispatch::testing::VirtualClock clock;
  constexpr double nearLimit = 9.2233720368e9;  // seconds; its nanosecond count still fits 64 bits
  const auto now = dispatch::Time::now();
  EXPECT_GT(ez::deadlineAfter(nearLimit), now + std::chrono::hours(24 * 365 * 200));
  EXPECT_LT(ez::deadlineAfter(-nearLimit), now);

  auto queue = dispatch::makeSerialQueue("com.test.ez.limit");
  auto ran = std::make_shared<std::atomic<int>>(0);  // the blocks outlive the test, never having run
  ez::runThisAfterDelay(nearLimit, [ran] { ++*ran; });
  ez::runThisAfterDelay(nearLimit, queue, [ran] { ++*ran; });
  clock.advanceBy(std::chrono::hours(24 * 365 * 100));
  queue->sync([] {});
  EXPECT_EQ(*ran, 0);
}

TEST(EzDelay, ANullQueueStopsTheProcess) {
  EXPECT_DEATH(ez::runThisAfterDelay(1, nullptr, [] {}), "Fatal error: ez: null queue");
}

// None of the calls runs its block. On the first pass, the block queued earlier runs first, then
// the zero and negative delays in submission order since both are already due. After three more
// seconds, the 1 s and 2 s blocks follow by deadline.
TEST(EzDelay, ZeroNegativeAndPositiveDelaysRunInTheOrderTheyBecomeDueOnMain) {
  dispatch::testing::VirtualClock clock;
  std::vector<std::string> order;
  ez::runThisInMainThread([&] { order.push_back("queued first"); });
  ez::runThisAfterDelay(2, [&] { order.push_back("2s"); });
  ez::dispatchDelay(1, [&] { order.push_back("1s dispatchDelay"); });
  ez::runThisAfterDelay(0, [&] { order.push_back("0s"); });
  ez::runThisAfterDelay(-0.5, [&] {
    EXPECT_TRUE(dispatch::isMainThread());
    order.push_back("-0.5s");
  });
  EXPECT_TRUE(order.empty());  // never inside the call
  clock.advanceBy(0s);
  // Due at once, so on a later turn in the order of submission, after what was queued before.
  EXPECT_EQ(order, (std::vector<std::string>{"queued first", "0s", "-0.5s"}));
  clock.advanceBy(3s);
  EXPECT_EQ(order, (std::vector<std::string>{"queued first", "0s", "-0.5s", "1s dispatchDelay", "2s"}));
}

// `sync` with an empty block waits until the delayed block has finished on the serial queue. The
// flag is atomic because that block writes it from the queue's thread.
TEST(EzDelay, OnAGivenQueue) {
  dispatch::testing::VirtualClock clock;
  auto queue = dispatch::makeSerialQueue("com.test.ez");
  std::atomic<bool> ranOnQueue{false};
  ez::runThisAfterDelay(1, queue, [&] { ranOnQueue = queue->isCurrent(); });
  clock.advanceBy(1s);
  queue->sync([] {});
  EXPECT_TRUE(ranOnQueue);
}

// Each block captures its own `i`, so order of execution shows as 0, 1, 2. `runUntil` drives main
// until all three have run.
TEST(EzMain, RunThisInMainThreadReturnsFirstAndKeepsOrder) {
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) ez::runThisInMainThread([&, i] { order.push_back(i); });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(dispatch::runUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// The block must find itself on the default-QoS global queue and off the main thread.
TEST(EzBackground, RunsOffTheMainThreadOnTheDefaultQueue) {
  std::atomic<bool> done{false};
  std::atomic<bool> onDefault{false};
  ez::runThisInBackground([&] {
    onDefault = ez::globalQueue()->isCurrent() && !dispatch::isMainThread();
    done = true;
  });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }));
  EXPECT_TRUE(onDefault);
}

// Each accessor returns the platform's queue for its QoS, and `globalQueue` returns the same queue
// on repeated calls.
TEST(EzQueues, PropertiesGiveThePlatformQueues) {
  EXPECT_EQ(ez::globalMainQueue(), dispatch::mainQueue());
  EXPECT_EQ(ez::globalQueue(), ez::globalQueue());
  EXPECT_EQ(ez::globalQueue(), dispatch::globalQueue(dispatch::QoS::defaultClass));
  EXPECT_EQ(ez::globalUserInteractiveQueue(), dispatch::globalQueue(dispatch::QoS::userInteractive));
  EXPECT_EQ(ez::globalUserInitiatedQueue(), dispatch::globalQueue(dispatch::QoS::userInitiated));
  EXPECT_EQ(ez::globalUtilityQueue(), dispatch::globalQueue(dispatch::QoS::utility));
  EXPECT_EQ(ez::globalBackgroundQueue(), dispatch::globalQueue(dispatch::QoS::background));
}

// With an interval of 2, the first fire comes on the next pass at 0 s, then at 2 and 4 within the
// next 5 s. After `invalidate` it never fires again. Each call receives the same timer that
// `runThisEvery` returned.
TEST(EzEvery, FiresOnTheNextPassThenEveryIntervalWithTheSameTimer) {
  dispatch::testing::VirtualClock clock;
  std::vector<double> fires;
  std::vector<std::shared_ptr<ez::Timer>> seen;
  const double start = dispatch::absoluteTimeNow();
  auto timer = ez::runThisEvery(2, 0, [&](const std::shared_ptr<ez::Timer>& fired) {
    seen.push_back(fired);
    fires.push_back(dispatch::absoluteTimeNow() - start);
  });
  EXPECT_TRUE(fires.empty());
  clock.advanceBy(0s);
  EXPECT_EQ(fires, std::vector<double>{0});
  clock.advanceBy(5s);
  EXPECT_EQ(fires, (std::vector<double>{0, 2, 4}));
  timer->invalidate();
  clock.advanceBy(10s);
  EXPECT_EQ(fires.size(), 3u);
  for (const auto& fired : seen) EXPECT_EQ(fired, timer);
}

// The timer is made on a thread that ends without running its run loop, so advancing the clock
// fires nothing there.
TEST(EzEvery, OnAThreadWhoseRunLoopDoesNotRunItNeverFires) {
  dispatch::testing::VirtualClock clock;
  std::atomic<int> fired{0};
  std::shared_ptr<ez::Timer> timer;
  std::thread([&] { timer = ez::runThisEvery(1, 0, [&](const auto&) { ++fired; }); }).join();
  clock.advanceBy(5s);
  EXPECT_EQ(fired.load(), 0);
  timer->invalidate();
}

}  // namespace
}  // namespace ovra
