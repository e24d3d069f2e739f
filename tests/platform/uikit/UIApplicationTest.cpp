/*
 * Checks the process-wide objects. UIApplication::shared, UIScreen::main and UIDevice::current
 * each return the same object on every call, start from empty or default values, and keep whatever
 * a setter or a testing:: call stores, so later reads see it. Each body runs through
 * testsupport::expectInFreshProcess because its first checks expect values that no earlier test
 * has set.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/uikit/Testing.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "tests/support/FreshProcess.hpp"

namespace uikit {
namespace {

TEST(UIApplicationAndUIScreen, SharedObjectsStartEmptyAndKeepWhatTheHostSets) {
  testsupport::expectInFreshProcess([] {
    const auto application = UIApplication::shared();
    const auto screen = UIScreen::main();
    EXPECT_EQ(application, UIApplication::shared());
    EXPECT_EQ(screen, UIScreen::main());
    EXPECT_EQ(application->statusBarOrientation(), UIInterfaceOrientation::unknown);
    EXPECT_EQ(application->statusBarFrame(), foundation::CGRect{});
    EXPECT_EQ(screen->bounds(), foundation::CGRect{});

    // The stored frame and bounds are read back through fresh shared() and main() calls, not only
    // through the pointers fetched above, which shows the values live on the single shared
    // objects.
    application->setStatusBarOrientation(UIInterfaceOrientation::landscapeLeft);
    application->setStatusBarFrame({{0, 0}, {844, 0}});
    screen->setBounds({{0, 0}, {844, 390}});
    EXPECT_EQ(UIApplication::shared()->statusBarOrientation(), UIInterfaceOrientation::landscapeLeft);
    EXPECT_EQ(UIApplication::shared()->statusBarFrame(), (foundation::CGRect{{0, 0}, {844, 0}}));
    EXPECT_EQ(UIScreen::main()->bounds(), (foundation::CGRect{{0, 0}, {844, 390}}));
  });
}

TEST(UIDevice, ReportsPortraitUntilATestSaysOtherwiseOnAnyThread) {
  testsupport::expectInFreshProcess([] {
    EXPECT_EQ(UIDevice::current(), UIDevice::current());
    EXPECT_EQ(UIDevice::current()->orientation(), UIDeviceOrientation::portrait);
    testing::setDeviceOrientation(UIDeviceOrientation::faceUp);
    UIDeviceOrientation seen = UIDeviceOrientation::unknown;
    // The read happens on another thread, and join() completes before the comparison, so the test
    // sees that thread's write to seen; this shows the orientation set here is visible from any
    // thread.
    std::thread([&] { seen = UIDevice::current()->orientation(); }).join();
    EXPECT_EQ(seen, UIDeviceOrientation::faceUp);
    testing::setStatusBarOrientation(UIInterfaceOrientation::landscapeRight);
    EXPECT_EQ(UIApplication::shared()->statusBarOrientation(), UIInterfaceOrientation::landscapeRight);
  });
}

}  // namespace
}  // namespace uikit
