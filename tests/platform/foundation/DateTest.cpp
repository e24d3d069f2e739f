#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Testing.hpp"

namespace foundation {
namespace {

TEST(Date, NowFollowsTheTestSourceOnEveryThreadUntilItIsCleared) {
  testing::setDateSource([] { return Date::fromTimeIntervalSince1970(1709651229.25); });
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1709651229.25);
  Date seenElsewhere;
  std::thread([&] { seenElsewhere = Date::now(); }).join();
  EXPECT_EQ(seenElsewhere.timeIntervalSince1970(), 1709651229.25);

  testing::setDateSource({});
  // Back on the wall clock: any time after this test was written.
  EXPECT_GT(Date::now().timeIntervalSince1970(), 1.7e9);
  EXPECT_NE(Date::now().timeIntervalSince1970(), 1709651229.25);
}

}  // namespace
}  // namespace foundation
