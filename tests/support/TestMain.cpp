#include <gtest/gtest.h>

#include "platform/dispatch/Testing.hpp"

namespace {

// A program runs its tests one after another in one process: what a test left waiting on the main
// run loop or the dispatch clock (a timer holding its objects, a pause) would otherwise run during a
// later test, possibly into the finished test's own locals. What was already handed to the main
// thread runs now, before the next test starts.
class DiscardLeftovers : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { dispatch::testing::runDueThenDiscardPending(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests start threads (queues, the core's delivery); a death test must re-run the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new DiscardLeftovers);
  return RUN_ALL_TESTS();
}
