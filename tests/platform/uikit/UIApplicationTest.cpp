#include <gtest/gtest.h>

#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIScreen.hpp"

namespace uikit {
namespace {

TEST(UIApplicationAndUIScreen, SharedObjectsStartEmptyAndKeepWhatTheHostSets) {
  const auto application = UIApplication::shared();
  const auto screen = UIScreen::main();
  EXPECT_EQ(application, UIApplication::shared());
  EXPECT_EQ(screen, UIScreen::main());
  EXPECT_EQ(application->statusBarOrientation(), UIInterfaceOrientation::unknown);
  EXPECT_EQ(application->statusBarFrame(), foundation::CGRect{});
  EXPECT_EQ(screen->bounds(), foundation::CGRect{});

  application->setStatusBarOrientation(UIInterfaceOrientation::landscapeLeft);
  application->setStatusBarFrame({{0, 0}, {844, 0}});
  screen->setBounds({{0, 0}, {844, 390}});
  EXPECT_EQ(UIApplication::shared()->statusBarOrientation(), UIInterfaceOrientation::landscapeLeft);
  EXPECT_EQ(UIApplication::shared()->statusBarFrame(), (foundation::CGRect{{0, 0}, {844, 0}}));
  EXPECT_EQ(UIScreen::main()->bounds(), (foundation::CGRect{{0, 0}, {844, 390}}));
}

}  // namespace
}  // namespace uikit
