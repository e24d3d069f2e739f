/*
 * A window marks its own tree as inside a window when it is made. Swapping its root controller
 * runs the hooks in will, remove, add, did order.
 */
#include "platform/uikit/UIWindow.hpp"

#include "platform/uikit/MainThread.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace uikit {

UIWindow::UIWindow(foundation::CGRect frame) : UIView(frame) {
  requireMainThread("UIWindow");
  setInWindow(true);
}

std::shared_ptr<UIViewController> UIWindow::rootViewController() const {
  requireMainThread("UIWindow.rootViewController");
  return rootViewController_;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  requireMainThread("UIWindow.setRootViewController");
  const auto former = rootViewController_;
  if (former == controller) return;
  // The new view is loaded first, so loadView and viewDidLoad run before any appearance hook.
  const auto view = controller ? controller->view() : nullptr;
  if (former) former->viewWillDisappear(false);
  if (controller) controller->viewWillAppear(false);
  // Checking isViewLoaded keeps a former root's view from being made only to be removed.
  if (former && former->isViewLoaded()) former->view()->removeFromSuperview();
  rootViewController_ = controller;
  if (view) {
    view->setFrame(bounds());
    addSubview(view);
  }
  if (former) former->viewDidDisappear(false);
  if (controller) controller->viewDidAppear(false);
}

}  // namespace uikit
