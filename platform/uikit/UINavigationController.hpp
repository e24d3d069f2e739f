// A navigation controller: a stack of view controllers of which it shows the top one, under a
// navigation bar unless the bar is hidden. Main thread only. The stack changes at once; its view
// shows the new top when the transition ends (Presentation.hpp: never inside the call), and the
// controllers shown and hidden hear the appearance hooks while it is in a window (Presentation.hpp).
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.hpp"

namespace uikit {

class UINavigationController : public UIViewController {
 public:
  // Height of the navigation bar while it shows.
  static constexpr double kNavigationBarHeight = 44;

  UINavigationController() = default;

  std::vector<std::shared_ptr<UIViewController>> viewControllers() const { return stack_; }
  // Replaces the whole stack (the last one is the top). A controller may appear only once, and
  // may not be a navigation controller or be in another navigation stack: that stops the process.
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> viewControllers,
                          bool animated = false);
  std::shared_ptr<UIViewController> topViewController() const;

  // Puts `viewController` on top. The same preconditions as setViewControllers().
  void pushViewController(const std::shared_ptr<UIViewController>& viewController, bool animated);
  // Takes the top off and gives it; gives null and does nothing when only the root is left.
  std::shared_ptr<UIViewController> popViewController(bool animated);
  // Takes off everything above the root and gives it, bottom first; empty when nothing is above.
  std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);

  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  // Shows or hides the bar at once.
  void setNavigationBarHidden(bool hidden, bool animated);

 protected:
  void loadView() override;

 private:
  void adopt(const std::shared_ptr<UIViewController>& viewController);
  void release(const std::shared_ptr<UIViewController>& viewController);
  void transition(bool animated);
  // Lays the navigation bar (when shown) and the top controller's view into this one's view.
  void showTopViewController(const std::shared_ptr<UIView>& container);

  std::vector<std::shared_ptr<UIViewController>> stack_;
  bool navigationBarHidden_ = false;
  std::shared_ptr<UIView> navigationBar_;
  std::shared_ptr<UIViewController> shown_;
};

}  // namespace uikit
