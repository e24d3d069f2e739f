/*
 * Checks how NotificationCenter delivers. Handlers are registered per observer and name, and run
 * in registration order for the posted name. They stop once the observer is released or removed,
 * and they may add handlers while a post is running.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

namespace foundation {
namespace {

TEST(NotificationCenter, DeliversByNameInRegistrationOrderWhileTheObserverLives) {
  NotificationCenter center;
  std::vector<std::string> calls;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  center.addObserver(first, "a", [&](const Notification& n) { calls.push_back("first " + n.name); });
  center.addObserver(second, "a", [&](const Notification&) { calls.push_back("second a"); });
  center.addObserver(second, "b", [&](const Notification&) { calls.push_back("second b"); });
  center.post("a");
  EXPECT_EQ(calls, (std::vector<std::string>{"first a", "second a"}));

  calls.clear();
  first.reset();  // a released observer gets nothing more
  center.post("a");
  center.post("b");
  EXPECT_EQ(calls, (std::vector<std::string>{"second a", "second b"}));

  calls.clear();
  // Removing by raw pointer drops every registration of that observer, for both "a" and "b".
  center.removeObserver(second.get());
  center.post("a");
  EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenter, HandlerMayRegisterDuringAPost) {
  NotificationCenter center;
  auto observer = std::make_shared<int>(0);
  int later = 0;
  center.addObserver(observer, "n", [&](const Notification&) {
    center.addObserver(observer, "n", [&](const Notification&) { ++later; });
  });
  // The first post only adds a second handler, which is not run in that same post.
  center.post("n");
  EXPECT_EQ(later, 0);
  // The second post runs the outer handler again, which adds a third handler. It also runs the one
  // added before, so later becomes 1.
  center.post("n");
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace foundation
