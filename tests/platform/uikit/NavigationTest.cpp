/*
 * Tests view controller presentation, dismissal and the navigation stack against a virtual clock
 * and a main queue drained by hand. Each test starts from a window whose root is a plain host.
 * Unanimated transitions end on the next main-queue turn, and animated ones end when the clock
 * passes kTransitionDuration. CountingScreen, hosted in UIHostingController, counts appearances
 * and offers one button, while LoggingController records the four appearance hooks into a shared
 * list. Two parameterised suites check when a transition ends and how a presentation asked for
 * during its presenter's dismissal is held back until that dismissal is over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"

namespace uikit {
namespace {

using dispatch::testing::drainMain;

// A screen that counts its appearances and has one button, "Next".
class CountingScreen {
 public:
  // The counter is shared so the test can read it after the screen has been copied into its
  // controller; onNext and onAppear may be empty.
  CountingScreen(std::string title, std::shared_ptr<int> appearances, std::function<void()> onNext = {},
                 std::function<void()> onAppear = {})
      : title_(std::move(title)),
        appearances_(std::move(appearances)),
        onNext_(std::move(onNext)),
        onAppear_(std::move(onAppear)) {}

  ViewBody body() const {
    ViewButton next{"Next", {}, {}};
    // The button's argument list is ignored; without onNext the button keeps an empty action.
    if (onNext_) next.action = [onNext = onNext_](const std::vector<std::string>&) { onNext(); };
    // A body with the title, empty second part and a single button.
    return {title_, {}, {next}};
  }
  void appeared() const {
    // The counter rises before onAppear runs, so a callback already sees the new count.
    ++*appearances_;
    if (onAppear_) onAppear_();
  }
  std::shared_ptr<ViewState> displayState() const { return nullptr; }

 private:
  std::string title_;
  std::shared_ptr<int> appearances_;
  std::function<void()> onNext_;
  std::function<void()> onAppear_;
};

// A hosted counting screen with its counter.
struct Screen {
  // appearances is declared before controller, so it is initialised first; the screen inside the
  // controller needs the counter to exist.
  explicit Screen(const std::string& title)
      : appearances(std::make_shared<int>(0)),
        controller(
            std::make_shared<UIHostingController<CountingScreen>>(CountingScreen(title, appearances))) {}
  std::shared_ptr<int> appearances;
  std::shared_ptr<UIHostingController<CountingScreen>> controller;
};

class NavigationTest : public ::testing::Test {
 public:
  // Tests that need a different root, such as logging ones, replace this host on the same window.
  NavigationTest() { window->setRootViewController(host); }

  // Ends every transition asked for so far, animated or not.
  void finishTransitions() { clock.advanceBy(kTransitionDuration); }

  std::string visibleTitle() {
    const auto screen = visibleScreen(host);
    // "none" when no screen is visible under the host.
    return screen ? screen->body().title : "none";
  }

  // Time moves only when a test advances this clock, so animated transitions end exactly when a
  // test asks.
  dispatch::testing::VirtualClock clock;
  // A 390 by 844 frame; the layout test's expected sizes depend on these numbers.
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
  std::shared_ptr<UIViewController> host = std::make_shared<UIViewController>();
};

// What a transition's end is observed by: a completion, or the appearance of the new top.
struct TransitionCase {
  std::string name;
  // Whether the transition under test is animated; setup steps never are.
  bool animated;
  // Sets up with unanimated transitions, then asks for one transition whose end sets `*ended`.
  std::function<void(NavigationTest&, std::shared_ptr<bool> ended)> run;
};

std::shared_ptr<UINavigationController> navigationWith(std::vector<std::shared_ptr<UIViewController>> stack) {
  auto navigation = std::make_shared<UINavigationController>();
  // The first controller given becomes the root, which pops never remove.
  navigation->setViewControllers(std::move(stack));
  return navigation;
}

// A screen whose appearance sets `ended`.
Screen watched(const std::string& title, const std::shared_ptr<bool>& ended) {
  Screen screen(title);
  // The plain Screen's controller is replaced, but its counter is reused, so appearances are still
  // counted while the appearance also sets ended.
  screen.controller = std::make_shared<UIHostingController<CountingScreen>>(
      CountingScreen(title, screen.appearances, {}, [ended] { *ended = true; }));
  return screen;
}

// Makes gtest print the case name instead of the object's bytes.
void PrintTo(const TransitionCase& transition, std::ostream* out) { *out << transition.name; }

class TransitionTimingTest : public NavigationTest, public ::testing::WithParamInterface<TransitionCase> {};

// No end may be reported inside the call; unanimated ones end after one main-queue turn, and
// animated ones 1 ms before kTransitionDuration have not ended but have at kTransitionDuration.
TEST_P(TransitionTimingTest, EndsOnTheNextTurnOrAfterTheAnimationNeverInsideTheCall) {
  const auto ended = std::make_shared<bool>(false);
  GetParam().run(*this, ended);
  EXPECT_FALSE(*ended) << "ended inside the call";
  drainMain();
  EXPECT_EQ(*ended, !GetParam().animated) << "after one turn of the main run loop";
  clock.advanceBy(kTransitionDuration - std::chrono::milliseconds(1));
  EXPECT_EQ(*ended, !GetParam().animated);
  clock.advanceBy(std::chrono::milliseconds(1));
  EXPECT_TRUE(*ended) << "after the animation";
}

// The transition under test runs with `animated`; setting up runs without animation and is finished
// before it.
std::vector<TransitionCase> transitionCases() {
  std::vector<TransitionCase> cases;
  for (const bool animated : {false, true}) {
    const std::string suffix = animated ? "Animated" : "NotAnimated";
    // For example, "PresentCompletion" becomes "PresentCompletionAnimated".
    const auto name = [&](const char* what) { return what + suffix; };
    cases.push_back({name("PresentCompletion"), animated, [animated](NavigationTest& test, auto ended) {
                       test.host->present(std::make_shared<UIViewController>(), animated,
                                          [ended] { *ended = true; });
                     }});
    cases.push_back({name("DismissCompletion"), animated, [animated](NavigationTest& test, auto ended) {
                       test.host->present(std::make_shared<UIViewController>(), false);
                       // The setup presentation is unanimated and ends on this turn, so the
                       // dismissal below starts from a finished presentation.
                       drainMain();
                       test.host->presentedViewController()->dismiss(animated, [ended] { *ended = true; });
                     }});
    cases.push_back({name("PushAppearance"), animated, [animated](NavigationTest& test, auto ended) {
                       auto navigation = navigationWith({Screen("Root").controller});
                       test.host->present(navigation, false);
                       drainMain();
                       // The pushed screen's first appearance marks the end of the push.
                       navigation->pushViewController(watched("Pushed", ended).controller, animated);
                     }});
    cases.push_back(
        {name("PopAppearance"), animated, [animated](NavigationTest& test, auto ended) {
           // Root appears during setup, which sets ended; it is reset so only its reappearance
           // after the pop counts.
           auto navigation = navigationWith({watched("Root", ended).controller, Screen("Top").controller});
           test.host->present(navigation, false);
           drainMain();
           *ended = false;
           navigation->popViewController(animated);
         }});
    cases.push_back({name("PopToRootAppearance"), animated, [animated](NavigationTest& test, auto ended) {
                       auto navigation =
                           navigationWith({watched("Root", ended).controller, Screen("Middle").controller,
                                           Screen("Top").controller});
                       test.host->present(navigation, false);
                       drainMain();
                       *ended = false;
                       // Middle and Top are removed together, and Root's reappearance marks the
                       // end.
                       navigation->popToRootViewController(animated);
                     }});
  }
  return cases;
}

// Test names come from the case names, one per transition and animation setting.
INSTANTIATE_TEST_SUITE_P(Transitions, TransitionTimingTest, ::testing::ValuesIn(transitionCases()),
                         [](const auto& info) { return info.param.name; });

// The stack changes as soon as each call returns, even while animated transitions are still
// pending; only what is visible waits for finishTransitions.
TEST_F(NavigationTest, PushPopAndPopToRootChangeTheStackAtOnceAndShowItsTop) {
  Screen root("Root"), second("Second"), third("Third");
  auto navigation = navigationWith({root.controller});
  // With the bar hidden, only the top controller's view sits under the navigation view, which the
  // subviews check below relies on.
  navigation->setNavigationBarHidden(true, false);
  host->present(navigation, true);
  navigation->pushViewController(second.controller, true);
  navigation->pushViewController(third.controller, false);
  EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{
                                               root.controller, second.controller, third.controller}));
  EXPECT_EQ(third.controller->navigationController(), navigation);
  finishTransitions();
  EXPECT_EQ(visibleTitle(), "Third");
  EXPECT_EQ(navigation->view()->subviews(), std::vector<std::shared_ptr<UIView>>{third.controller->view()})
      << "the hidden bar is not in the tree; only the top's view is";

  // A pop returns the removed controller and detaches it from the navigation controller.
  EXPECT_EQ(navigation->popViewController(true), third.controller);
  EXPECT_EQ(third.controller->navigationController(), nullptr);
  EXPECT_EQ(navigation->topViewController(), second.controller);
  finishTransitions();
  EXPECT_EQ(visibleTitle(), "Second");

  navigation->pushViewController(third.controller, false);
  // Returns the removed controllers in stack order, bottom first.
  EXPECT_EQ(navigation->popToRootViewController(false),
            (std::vector<std::shared_ptr<UIViewController>>{second.controller, third.controller}));
  finishTransitions();
  EXPECT_EQ(visibleTitle(), "Root");
  // Popping with only the root left returns null and leaves the stack as it is; pop-to-root then
  // removes nothing.
  EXPECT_EQ(navigation->popViewController(false), nullptr) << "the root stays";
  EXPECT_TRUE(navigation->popToRootViewController(false).empty());
}

TEST_F(NavigationTest, TheNavigationBarTakesTheTopUnlessHidden) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    const auto top = Screen("Top").controller;
    auto navigation = navigationWith({top});
    // Set both before and after the frame, so the final layout is done in the 390 by 844 frame.
    navigation->setNavigationBarHidden(hidden, false);
    navigation->view()->setFrame({{0, 0}, {390, 844}});
    navigation->setNavigationBarHidden(hidden, false);
    const double barHeight = hidden ? 0 : UINavigationController::kNavigationBarHeight;
    EXPECT_EQ(navigation->view()->subviews().size(), hidden ? 1u : 2u);
    // The top view starts below the bar and loses its height: shown, it starts at the bar height;
    // hidden, it fills 390 by 844.
    EXPECT_EQ(top->view()->frame(), (foundation::CGRect{{0, barHeight}, {390, 844 - barHeight}}));
    EXPECT_EQ(navigation->isNavigationBarHidden(), hidden);
    const auto button = top->view()->subviews().back();
    // The button is the last subview, laid out 16 points above the top view's bottom edge; with
    // the bar hidden, its bottom is at 828.
    EXPECT_EQ(button->frame().origin.y + button->frame().size.height, 844 - barHeight - 16)
        << "the screen is laid out again in the smaller frame";
  }
}

TEST_F(NavigationTest, AScreenAppearsEachTimeItBecomesTheVisibleTop) {
  Screen root("Root"), pushed("Pushed"), covering("Covering");
  auto navigation = navigationWith({root.controller});
  // Counts in the order root, pushed, covering.
  const auto counts = [&] {
    return std::vector<int>{*root.appearances, *pushed.appearances, *covering.appearances};
  };

  host->present(navigation, true);
  finishTransitions();
  EXPECT_EQ(counts(), (std::vector<int>{1, 0, 0})) << "presented";
  navigation->pushViewController(pushed.controller, true);
  finishTransitions();
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 0})) << "pushed";
  navigation->popViewController(false);
  finishTransitions();
  // An unanimated pop still counts once the transition ends.
  EXPECT_EQ(counts(), (std::vector<int>{2, 1, 0})) << "uncovered by a pop";
  covering.controller->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
  root.controller->present(covering.controller, false);
  finishTransitions();
  EXPECT_EQ(counts(), (std::vector<int>{2, 1, 1})) << "presented from a screen in the stack";
  // A presentation asked from a controller in the stack is made by its navigation controller.
  EXPECT_EQ(covering.controller->presentingViewController(), navigation)
      << "through its navigation controller";
  covering.controller->dismiss(true);
  finishTransitions();
  EXPECT_EQ(counts(), (std::vector<int>{3, 1, 1})) << "uncovered by a full-screen presentation's dismissal";
  covering.controller->setModalPresentationStyle(UIModalPresentationStyle::pageSheet);
  root.controller->present(covering.controller, false);
  finishTransitions();
  covering.controller->dismiss(false);
  finishTransitions();
  // A page sheet leaves the root on screen, so its dismissal does not make the root appear again;
  // only covering's count rises.
  EXPECT_EQ(counts(), (std::vector<int>{3, 1, 2})) << "a sheet leaves what it covers on screen";
}

TEST_F(NavigationTest, DismissingTwiceAndPushingOntoADismissedStackShowNothing) {
  Screen root("Root"), late("Late");
  auto navigation = navigationWith({root.controller});
  host->present(navigation, false);
  finishTransitions();
  std::vector<std::string> completions;
  // The first dismissal is animated; the second finds nothing left to dismiss and completes on the
  // next turn, ahead of the first.
  navigation->dismiss(true, [&] { completions.push_back("first"); });
  navigation->dismiss(false, [&] { completions.push_back("second"); });
  // The links are cut at once, before either completion runs.
  EXPECT_EQ(host->presentedViewController(), nullptr);
  EXPECT_EQ(navigation->presentingViewController(), nullptr);
  drainMain();
  EXPECT_EQ(completions, std::vector<std::string>{"second"}) << "nothing was left to dismiss: the next turn";
  finishTransitions();
  EXPECT_EQ(completions, (std::vector<std::string>{"second", "first"}));

  // A push onto a stack that is off screen changes the stack but makes nothing appear.
  navigation->pushViewController(late.controller, false);
  finishTransitions();
  EXPECT_EQ(*late.appearances, 0);
  EXPECT_EQ(visibleTitle(), "none");
  EXPECT_FALSE(visibleScreen(navigation).has_value()) << "off screen";

  host->present(navigation, false);
  finishTransitions();
  // When the stack is shown again, its current top appears.
  EXPECT_EQ(*late.appearances, 1) << "presented again";
}

TEST_F(NavigationTest, DismissingFromBelowTakesEverythingAboveAlong) {
  auto first = std::make_shared<UIViewController>();
  auto second = std::make_shared<UIViewController>();
  host->present(first, false);
  // Builds a chain host, first, second; first is already presenting.
  first->present(second, false);
  {
    foundation::testing::ConsoleCapture console;
    const auto refused = std::make_shared<UIViewController>();
    // The refused presentation only logs a line; its completion must never run.
    first->present(refused, false, [] { ADD_FAILURE() << "a refused presentation completed"; });
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"Attempt to present " + refused->description() + " on " +
                                       first->description() + " which is already presenting " +
                                       second->description()});
  }
  EXPECT_EQ(first->presentedViewController(), second);
  // Dismissing at the host takes the whole chain along and cuts every link at once.
  host->dismiss(false);
  EXPECT_EQ(host->presentedViewController(), nullptr);
  EXPECT_EQ(first->presentedViewController(), nullptr);
  EXPECT_EQ(second->presentingViewController(), nullptr);
  // Lets the dismissal end within this test.
  finishTransitions();
}

TEST_F(NavigationTest, UserActionsPressTheButtonsOfTheTopScreen) {
  std::vector<std::string> pressed;
  auto navigation = navigationWith({std::make_shared<UIHostingController<CountingScreen>>(
      CountingScreen("Root", std::make_shared<int>(0), [&] { pressed.push_back("Root"); }))});
  // With nothing presented, the host shows no screen and the action fails.
  EXPECT_TRUE(performAction(host, "Next") == false) << "the host shows no screen";
  host->present(navigation, true);
  // While the presentation is still animating, the screen's button cannot be pressed.
  EXPECT_FALSE(performAction(host, "Next")) << "still presenting";
  finishTransitions();
  EXPECT_TRUE(performAction(host, "Next"));
  EXPECT_FALSE(performAction(host, "Missing"));
  // Passing text to a button that takes none fails, as does naming a missing button; only the one
  // good press is recorded.
  EXPECT_FALSE(performAction(host, "Next", {"unexpected text"}));
  EXPECT_EQ(pressed, std::vector<std::string>{"Root"});
}

TEST_F(NavigationTest, AHostingControllersViewOutlivesItAndKeepsItsScreen) {
  auto plain = std::make_shared<UIViewController>();
  std::shared_ptr<UIView> overlay;
  {
    // The hosting controller is destroyed at the end of this block while its view stays held.
    auto hosting = std::make_shared<UIHostingController<CountingScreen>>(
        CountingScreen("Overlay", std::make_shared<int>(0)));
    overlay = hosting->view();
  }
  plain->view()->addSubview(overlay);
  host->present(plain, false);
  finishTransitions();
  EXPECT_EQ(visibleTitle(), "Overlay");
  const auto* hosting = dynamic_cast<UIHostingView*>(overlay.get());
  ASSERT_NE(hosting, nullptr);
  ASSERT_FALSE(hosting->subviews().empty());
  // The hosting view's first subview is a label showing the screen's title.
  EXPECT_EQ(dynamic_cast<UILabel&>(*hosting->subviews().front()).text(), "Overlay");

  // A screen laid into a view that shows appears at once, as an overlay over a camera picture does.
  const auto appearances = std::make_shared<int>(0);
  // The temporary controller is gone at the end of the statement, yet the screen appears at once
  // because plain's view is already on screen.
  plain->view()->addSubview(
      UIHostingController<CountingScreen>(CountingScreen("Later overlay", appearances)).view());
  EXPECT_EQ(*appearances, 1);
  EXPECT_EQ(visibleTitle(), "Later overlay");
}

// An empty subclass, used where a controller's class name must differ from UIViewController.
class HostViewController : public UIViewController {};

// Records each appearance hook as "name hook"; it keeps only a reference to the log, which must
// outlive it.
class LoggingController : public UIViewController {
 public:
  LoggingController(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST_F(NavigationTest, ControllersHearTheAppearanceHooksAroundEachTransition) {
  std::vector<std::string> log;
  const auto loggingHost = std::make_shared<LoggingController>("host", log);
  // Replaces the fixture's plain host so the host's own hooks are recorded.
  window->setRootViewController(loggingHost);
  const auto root = std::make_shared<LoggingController>("root", log);
  const auto pushed = std::make_shared<LoggingController>("pushed", log);
  auto navigation = navigationWith({root});
  navigation->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
  // Clears the log, runs the transition, marks with "|" which hooks came inside the call, then
  // ends every transition and returns the log.
  const auto step = [&](const std::function<void()>& transition) {
    log.clear();
    transition();
    log.push_back("|");
    finishTransitions();
    return log;
  };
  using Log = std::vector<std::string>;

  // A full-screen presentation makes the host disappear, with the did hook only once the
  // transition ends.
  EXPECT_EQ(step([&] { loggingHost->present(navigation, true); }),
            (Log{"host willDisappear", "|", "host didDisappear"}));
  EXPECT_EQ(step([&] { navigation->pushViewController(pushed, true); }),
            (Log{"root willDisappear", "pushed willAppear", "|", "root didDisappear", "pushed didAppear"}));
  EXPECT_EQ(step([&] { navigation->popViewController(false); }),
            (Log{"pushed willDisappear", "root willAppear", "|", "pushed didDisappear", "root didAppear"}));
  // Dismissing the navigation controller brings the host back.
  EXPECT_EQ(step([&] { navigation->dismiss(true); }), (Log{"host willAppear", "|", "host didAppear"}));
  // With the stack off screen, even an unanimated push logs no hooks.
  EXPECT_EQ(step([&] { navigation->pushViewController(pushed, false); }), Log{"|"}) << "off screen: no hooks";
}

// The window's root logs its hooks and shows `first` full screen over it; `second` is yet to be
// presented. Both log into the same list.
struct FullScreenOverHost {
  // Presents first full screen and ends the transition, then clears the log so each test starts
  // with an empty list.
  explicit FullScreenOverHost(NavigationTest& test) {
    test.window->setRootViewController(host);
    first->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    host->present(first, false);
    test.finishTransitions();
    log.clear();
  }
  // log is declared before the controllers, so it exists when they take a reference to it.
  std::vector<std::string> log;
  std::shared_ptr<LoggingController> host = std::make_shared<LoggingController>("host", log);
  std::shared_ptr<LoggingController> first = std::make_shared<LoggingController>("first", log);
  std::shared_ptr<LoggingController> second = std::make_shared<LoggingController>("second", log);
};

// A presentation asked for while the presenter's dismissal runs, at some point of that dismissal.
struct PresentDuringDismissalCase {
  std::string name;
  bool dismissAnimated;
  // A zero delay asks in the same turn as the dismissal.
  std::chrono::milliseconds askedAfter;  // after the dismissal began
  UIModalPresentationStyle style;        // of the new presentation
};

void PrintTo(const PresentDuringDismissalCase& overlap, std::ostream* out) { *out << overlap.name; }

class PresentDuringDismissalTest : public NavigationTest,
                                   public ::testing::WithParamInterface<PresentDuringDismissalCase> {};

TEST_P(PresentDuringDismissalTest, ShowsOnceTheDismissalHasEndedWithItsHooksInTheUsualOrder) {
  const auto& overlap = GetParam();
  // The scene's host is the window root, with first covering it full screen.
  FullScreenOverHost scene(*this);
  auto& [log, loggingHost, first, second] = scene;
  second->setModalPresentationStyle(overlap.style);
  foundation::testing::ConsoleCapture console;

  first->dismiss(overlap.dismissAnimated, [&] { log.push_back("dismissal completion"); });
  // The clock moves only for a positive delay, so zero cases ask at once.
  if (overlap.askedAfter.count() > 0) clock.advanceBy(overlap.askedAfter);
  loggingHost->present(second, true, [&] { log.push_back("presentation completion"); });
  EXPECT_EQ(loggingHost->presentedViewController(), second) << "the links change at once";
  EXPECT_EQ(second->presentingViewController(), loggingHost);
  log.push_back("|");
  // Two finishes: the first ends the dismissal, the second the presentation, which only begins
  // after the dismissal has ended.
  finishTransitions();
  finishTransitions();

  const bool fullScreen = overlap.style == UIModalPresentationStyle::fullScreen;
  // The dismissal's hooks and completion come first, whatever the delay.
  std::vector<std::string> expected{"first willDisappear", "host willAppear", "|",
                                    "first didDisappear",  "host didAppear",  "dismissal completion"};
  // Only a full-screen presentation makes the host disappear again; a sheet leaves the host in the
  // window beside second.
  if (fullScreen) expected.push_back("host willDisappear");
  expected.push_back("second willAppear");
  expected.push_back("second didAppear");
  if (fullScreen) expected.push_back("host didDisappear");
  expected.push_back("presentation completion");
  EXPECT_EQ(log, expected);
  const auto shown = fullScreen ? std::vector<std::shared_ptr<UIView>>{second->view()}
                                : std::vector<std::shared_ptr<UIView>>{loggingHost->view(), second->view()};
  EXPECT_EQ(window->subviews(), shown);
  // A held-back presentation must log no warning.
  EXPECT_TRUE(console.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, PresentDuringDismissalTest,
    ::testing::Values(PresentDuringDismissalCase{"AtOnce", true, std::chrono::milliseconds(0),
                                                 UIModalPresentationStyle::fullScreen},
                      PresentDuringDismissalCase{"Midway", true, std::chrono::milliseconds(100),
                                                 UIModalPresentationStyle::fullScreen},
                      PresentDuringDismissalCase{"JustBeforeTheEnd", true,
                                                 kTransitionDuration - std::chrono::milliseconds(1),
                                                 UIModalPresentationStyle::fullScreen},
                      PresentDuringDismissalCase{"ASheetMidway", true, std::chrono::milliseconds(100),
                                                 UIModalPresentationStyle::pageSheet},
                      PresentDuringDismissalCase{"InTheTurnOfADismissalWithoutAnimation", false,
                                                 std::chrono::milliseconds(0),
                                                 UIModalPresentationStyle::fullScreen}),
    [](const auto& info) { return info.param.name; });

TEST_F(NavigationTest, APresentationDismissedBeforeThePresentersDismissalEndsNeverShows) {
  FullScreenOverHost scene(*this);
  auto& [log, loggingHost, first, second] = scene;

  first->dismiss(true);
  loggingHost->present(second, true, [&] { log.push_back("presentation completion"); });
  // second is dismissed before its presentation began; its dismissal completion runs before
  // first's dismissal ends.
  second->dismiss(false, [&] { log.push_back("second dismissal completion"); });
  EXPECT_EQ(loggingHost->presentedViewController(), nullptr);
  finishTransitions();
  finishTransitions();
  // second never appears, yet its presentation completion still runs, after the host has appeared
  // again.
  EXPECT_EQ(log,
            (std::vector<std::string>{"first willDisappear", "host willAppear", "second dismissal completion",
                                      "first didDisappear", "host didAppear", "presentation completion"}));
  EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<UIView>>{loggingHost->view()});

  // The same controller, presented anew, shows normally.
  loggingHost->present(second, false);
  finishTransitions();
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{loggingHost->view(), second->view()}))
      << "presented again, it shows";
}

// `first` dismisses `second` and meanwhile presents `third`, which waits; the host's dismissal of
// `first` sweeps `third` along before it began; `first` presents `third` again. Only that latest
// presentation begins (and shows nothing, `first` being gone by its end); the swept one never does,
// and its completion runs as for one dismissed before it began.
TEST_F(NavigationTest, AWaitingPresentationSweptByAnotherDismissalNeverBegins) {
  FullScreenOverHost scene(*this);
  // first covers the host full screen and now presents second.
  auto& [log, loggingHost, first, second] = scene;
  const auto third = std::make_shared<LoggingController>("third", log);
  first->present(second, false);
  finishTransitions();
  log.clear();
  foundation::testing::ConsoleCapture console;

  second->dismiss(true);
  // third waits for second's dismissal to end before it begins.
  first->present(third, true, [&] { log.push_back("swept presentation completion"); });
  // The host's dismissal of first sweeps the waiting third along and cuts its link at once.
  loggingHost->dismiss(true);
  EXPECT_EQ(third->presentingViewController(), nullptr);
  // first presents third again, though first is being dismissed.
  first->present(third, true, [&] { log.push_back("latest presentation completion"); });
  EXPECT_EQ(first->presentedViewController(), third);
  log.push_back("|");
  finishTransitions();
  finishTransitions();

  // third appears once second's dismissal ends, but first is gone by the end of third's
  // presentation, so it shows nothing and a warning is logged; both completions run at the end,
  // the swept one first.
  EXPECT_EQ(log, (std::vector<std::string>{"second willDisappear", "first willDisappear", "host willAppear", "|",
                                           "second didDisappear", "third willAppear", "first didDisappear",
                                           "host didAppear", "swept presentation completion",
                                           "latest presentation completion"}));
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Attempt to present " + third->description() + " on " +
                                                      first->description() +
                                                      " whose view is not in the window hierarchy!"});
  // Only the host remains in the window.
  EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<UIView>>{loggingHost->view()});
}

TEST_F(NavigationTest, PresentingFromAControllerOutOfTheWindowSaysSoWhenItsTransitionEnds) {
  const auto outside = std::make_shared<HostViewController>();
  const auto dismissed = navigationWith({Screen("Root").controller});
  // dismissed is presented and dismissed, so it has been on screen but no longer is.
  host->present(dismissed, false);
  finishTransitions();
  dismissed->dismiss(false);
  finishTransitions();
  for (const auto& presenter : std::vector<std::shared_ptr<UIViewController>>{outside, dismissed}) {
    SCOPED_TRACE(presenter->description());
    foundation::testing::ConsoleCapture console;
    const auto presented = std::make_shared<UIViewController>();
    bool completed = false;
    // outside never joined the window; the second presenter left it.
    presenter->present(presented, true, [&] { completed = true; });
    EXPECT_TRUE(console.lines().empty()) << "not inside the call";
    // The warning appears only when the transition ends, not at the call.
    finishTransitions();
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Attempt to present " + presented->description() +
                                                        " on " + presenter->description() +
                                                        " whose view is not in the window hierarchy!"});
    EXPECT_TRUE(completed);
    // The completion runs and the links are kept, but the presented view is never loaded.
    EXPECT_EQ(presenter->presentedViewController(), presented) << "the links stay";
    EXPECT_EQ(presented->viewIfLoaded(), nullptr) << "shown nowhere";
  }

  // A controller presented over one whose own presentation has not ended yet shows once both end.
  foundation::testing::ConsoleCapture console;
  const auto lower = std::make_shared<UIViewController>();
  const auto upper = std::make_shared<UIViewController>();
  host->present(lower, true);
  // upper is asked while lower's presentation is still animating.
  lower->present(upper, true);
  finishTransitions();
  EXPECT_TRUE(console.lines().empty());
  // No warning, and upper's view is the window's topmost subview.
  EXPECT_EQ(window->subviews().back(), upper->view());
}

// Each description has the form "<ClassName: address>", using the subclass's own name.
TEST_F(NavigationTest, DescriptionsNameTheClassAndTheAddress) {
  const struct {
    std::shared_ptr<UIViewController> controller;
    std::string className;
  } cases[] = {
      {std::make_shared<UIViewController>(), "UIViewController"},
      {std::make_shared<UINavigationController>(), "UINavigationController"},
      {std::make_shared<HostViewController>(), "HostViewController"},
  };
  for (const auto& [controller, className] : cases) {
    // Formats the address with %p, as the description is expected to.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(controller.get()));
    EXPECT_EQ(controller->description(), "<" + className + ": " + address + ">");
  }
}

using NavigationDeathTest = NavigationTest;

// Each misuse must end the process with a message containing the given text.
TEST_F(NavigationDeathTest, MisuseStopsTheProcess) {
  auto navigation = navigationWith({std::make_shared<UIViewController>()});
  // Pushing a controller that is already in the stack dies.
  EXPECT_DEATH(navigation->pushViewController(navigation->topViewController(), false),
               "already in the stack");
  EXPECT_DEATH(navigation->pushViewController(std::make_shared<UINavigationController>(), false),
               "pushing a navigation controller");
  // Presenting from a thread other than the main thread dies.
  EXPECT_DEATH(std::thread([&] { host->present(navigation, false); }).join(), "main thread");
  host->present(navigation, false);
  // A controller already presented cannot be presented by another controller.
  EXPECT_DEATH(std::make_shared<UIViewController>()->present(navigation, false), "already presented");
  finishTransitions();  // while the window still shows the host, not in a later test
}

}  // namespace
}  // namespace uikit
