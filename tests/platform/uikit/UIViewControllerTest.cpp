/*
 * Checks UIViewController's view lifecycle. view() creates the view lazily, through loadView and
 * then viewDidLoad, and does so once only. UIWindow::setRootViewController adds the root's view
 * sized to the window and calls the outgoing and incoming controllers' appearance hooks in
 * interleaved order, while addChild and removeFromParent keep parent and children in step. A death
 * test shows that controllers and the application abort when used off the main thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace uikit {
namespace {

// Records the hooks the platform calls, in order.
class RecordingController : public UIViewController {
 public:
  // log is held by reference, so it must outlive the controller; each test declares its log before
  // making the controllers.
  explicit RecordingController(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  void loadView() override {
    log_.push_back(name_ + " loadView");
    // Overriding loadView replaces the default view, and the 7 x 7 frame shows whether a window
    // later resizes it.
    setView(std::make_shared<UIView>(foundation::CGRect{{0, 0}, {7, 7}}));
  }
  void viewDidLoad() override { log_.push_back(name_ + " viewDidLoad"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + " viewWillAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + " viewDidAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + " viewWillDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + " viewDidDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(UIViewController, ViewIsMadeOnFirstUseOnly) {
  // The default view takes the screen's bounds, so the bounds are set first to get a known frame.
  UIScreen::main()->setBounds({{0, 0}, {390, 844}});
  const auto plain = std::make_shared<UIViewController>();
  EXPECT_FALSE(plain->isViewLoaded());
  EXPECT_EQ(plain->viewIfLoaded(), nullptr);
  const auto view = plain->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame(), (foundation::CGRect{{0, 0}, {390, 844}})) << "a plain view of the screen's bounds";
  EXPECT_EQ(plain->view(), view);
  EXPECT_TRUE(plain->isViewLoaded());

  std::vector<std::string> log;
  const auto custom = std::make_shared<RecordingController>("custom", log);
  custom->view();
  // The second call returns the loaded view and runs neither hook again.
  custom->view();
  EXPECT_EQ(log, (std::vector<std::string>{"custom loadView", "custom viewDidLoad"}));
}

TEST(UIViewController, WindowRootShowsTheViewAndCallsTheAppearanceHooks) {
  std::vector<std::string> log;
  const auto window = std::make_shared<UIWindow>(foundation::CGRect{{0, 0}, {20, 30}});
  const auto first = std::make_shared<RecordingController>("first", log);
  const auto second = std::make_shared<RecordingController>("second", log);
  window->setRootViewController(first);
  EXPECT_EQ(window->rootViewController(), first);
  EXPECT_EQ(first->view()->superview(), window);
  // The window sets the root view's frame to its own bounds, 20 x 30, replacing the 7 x 7 frame
  // from loadView.
  EXPECT_EQ(first->view()->frame(), (foundation::CGRect{{0, 0}, {20, 30}}));
  window->setRootViewController(second);
  EXPECT_EQ(first->view()->superview(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{second->view()}));
  // The second controller's view is loaded before any appearance hook runs. The hooks then
  // alternate: will-disappear comes before will-appear, and did-disappear before did-appear.
  EXPECT_EQ(log, (std::vector<std::string>{"first loadView", "first viewDidLoad", "first viewWillAppear",
                                           "first viewDidAppear", "second loadView", "second viewDidLoad",
                                           "first viewWillDisappear", "second viewWillAppear",
                                           "first viewDidDisappear", "second viewDidAppear"}));
}

TEST(UIViewController, ChildrenLinkToTheirParent) {
  const auto parent = std::make_shared<UIViewController>();
  const auto other = std::make_shared<UIViewController>();
  const auto child = std::make_shared<UIViewController>();
  parent->addChild(child);
  EXPECT_EQ(child->parent(), parent);
  EXPECT_EQ(parent->children(), (std::vector<std::shared_ptr<UIViewController>>{child}));
  other->addChild(child);  // taken from the former parent
  EXPECT_TRUE(parent->children().empty());
  EXPECT_EQ(child->parent(), other);
  child->removeFromParent();
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_TRUE(other->children().empty());
  // Making a controller its own child is ignored.
  parent->addChild(parent);
  EXPECT_TRUE(parent->children().empty());
}

TEST(UIViewControllerDeathTest, ControllersAndTheApplicationBelongToTheMainThread) {
  const auto controller = std::make_shared<UIViewController>();
  // EXPECT_DEATH runs the statement in a child process and matches the message as a regular
  // expression. The view accessor, the constructor and the application's getter each abort when
  // reached from a non-main thread.
  EXPECT_DEATH(std::thread([&] { controller->view(); }).join(),
               "Fatal error: UIViewController.view must be used from the main thread only");
  EXPECT_DEATH(std::thread([] { UIViewController made; }).join(),
               "Fatal error: UIViewController must be used from the main thread only");
  EXPECT_DEATH(std::thread([] { UIApplication::shared()->statusBarOrientation(); }).join(),
               "Fatal error: UIApplication.statusBarOrientation must be used from the main thread only");
}

}  // namespace
}  // namespace uikit
