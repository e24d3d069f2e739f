/*
 * Checks that the passport reading screen, hosted inside a navigation stack, receives a fresh copy
 * through its appear action each time it becomes visible, once after its push and again after a
 * pop uncovers it. Alert state set through any copy, or through the holder, shows on the hosted
 * screen. A virtual clock drives the transitions, and a sorry page pushed from onSorry pops back
 * to the reading screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"

namespace OvraUI {
namespace {

// The reading screen as a passport flow uses it: kept in a holder, hosted as a copy, pushed, told
// of failures through the copy its appear action receives, and uncovered again by a pop.
TEST(ScreenHosting, TheReadingScreenAppearsAtEachUncoveringWithACopyThatSharesItsAlert) {
  dispatch::testing::VirtualClock clock;
  const auto window = std::make_shared<uikit::UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
  const auto host = std::make_shared<uikit::UIViewController>();
  window->setRootViewController(host);
  const auto navigation = std::make_shared<uikit::UINavigationController>();
  navigation->setViewControllers(
      {std::make_shared<uikit::UIHostingController<DocumentSorryView>>(DocumentSorryView(nullptr, nullptr))});
  navigation->setNavigationBarHidden(true, false);
  navigation->setModalPresentationStyle(uikit::UIModalPresentationStyle::fullScreen);
  host->present(navigation, false);

  std::vector<PassportReadingChipView> appearedCopies;
  int sorries = 0;
  const auto holder = std::make_shared<PassportReadingChipView>(
      [&](PassportReadingChipView view) { appearedCopies.push_back(view); }, nullptr);
  holder->onSorry = [&] {
    ++sorries;
    navigation->pushViewController(
        std::make_shared<uikit::UIHostingController<DocumentSorryView>>(
            DocumentSorryView([&] { navigation->popViewController(true); }, nullptr)),
        true);
  };
  // Hosts a copy of *holder. onSorry was set beforehand, so the copy carries it.
  navigation->pushViewController(
      std::make_shared<uikit::UIHostingController<PassportReadingChipView>>(*holder), true);
  EXPECT_TRUE(appearedCopies.empty()) << "not before the push has ended";
  clock.advanceBy(uikit::kTransitionDuration);
  ASSERT_EQ(appearedCopies.size(), 1u);

  // An alert set through the copy the appear action received shows on the hosted screen.
  appearedCopies.front().displayAlert(true);
  const auto screen = uikit::visibleScreen(host);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->body().lines.back(), "Alert: the passport could not be verified.");

  EXPECT_TRUE(uikit::performAction(host, "Sorry"));
  clock.advanceBy(uikit::kTransitionDuration);
  EXPECT_EQ(sorries, 1);
  EXPECT_EQ(uikit::visibleScreen(host)->body().title, "Sorry");
  EXPECT_TRUE(uikit::performAction(host, "Back"));
  clock.advanceBy(uikit::kTransitionDuration);
  // The pop calls the appear action a second time.
  EXPECT_EQ(appearedCopies.size(), 2u) << "uncovered by the pop";
  EXPECT_EQ(uikit::visibleScreen(host)->body().lines.size(), 1u) << "the alert's button closed it";

  // The holder is a separate value yet shares alert state with the hosted copy.
  holder->displayAlert(true);
  EXPECT_EQ(uikit::visibleScreen(host)->body().lines.size(), 2u) << "the holder's value shares the state";
}

}  // namespace
}  // namespace OvraUI
