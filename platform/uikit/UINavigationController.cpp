/*
 * Keeps the navigation stack and shows its top controller. Each change first adopts incoming
 * controllers as children, after checks, and releases outgoing ones. It then calls transition,
 * which sends the will-appear hooks at once and leaves the swap of views and the did-appear hooks
 * to a block handed to PresentationAccess::endTransition. showTopViewController alone lays the bar
 * and the top view into the container and records in shown_ the controller on screen, which both
 * hook steps compare against. Every public mutator requires the main thread.
 */
#include "platform/uikit/UINavigationController.hpp"

#include <algorithm>

#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/MainThread.hpp"
#include "platform/uikit/UIHostingController.hpp"

namespace uikit {

using detail::PresentationAccess;

// All checks run before any change; a controller that is already this one's child, as those kept
// by setViewControllers are, is not added a second time.
void UINavigationController::adopt(const std::shared_ptr<UIViewController>& viewController) {
  foundation::precondition(viewController != nullptr, "UINavigationController: a null view controller");
  foundation::precondition(dynamic_cast<UINavigationController*>(viewController.get()) == nullptr,
                           "UINavigationController: pushing a navigation controller is not supported");
  const auto parent = viewController->parent();
  foundation::precondition(parent == nullptr || parent.get() == this,
                           "UINavigationController: the view controller is in another container");
  foundation::precondition(!PresentationAccess::links(*viewController).presenting.lock(),
                           "UINavigationController: the view controller is presented");
  if (!parent) addChild(viewController);
}

void UINavigationController::release(const std::shared_ptr<UIViewController>& viewController) {
  viewController->removeFromParent();
}

void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers, bool animated) {
  requireMainThread("UINavigationController.setViewControllers");
  // Duplicates are checked pairwise before anything changes, so a repeated entry stops the process
  // with the old stack intact.
  for (std::size_t index = 0; index < viewControllers.size(); ++index) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      foundation::precondition(viewControllers[earlier] != viewControllers[index],
                               "UINavigationController: a view controller appears twice in the stack");
    }
  }
  // Only controllers leaving the stack are released; those kept stay children across the reorder.
  for (const auto& viewController : stack_) {
    if (std::find(viewControllers.begin(), viewControllers.end(), viewController) == viewControllers.end()) {
      release(viewController);
    }
  }
  // Releasing before adopting lets a kept controller move within the stack, and stack_ is replaced
  // only after every new entry passes its checks.
  for (const auto& viewController : viewControllers) adopt(viewController);
  stack_ = std::move(viewControllers);
  transition(animated);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& viewController,
                                                bool animated) {
  requireMainThread("UINavigationController.pushViewController");
  // Adopt alone would accept a controller that is already this one's child, so a second push of
  // the same controller is refused here.
  foundation::precondition(std::find(stack_.begin(), stack_.end(), viewController) == stack_.end(),
                           "UINavigationController: pushing a view controller that is already in the stack");
  adopt(viewController);
  stack_.push_back(viewController);
  transition(animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
  requireMainThread("UINavigationController.popViewController");
  // The root is never popped: with zero or one controller nothing changes and no transition runs.
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  stack_.pop_back();
  release(popped);
  transition(animated);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(
    bool animated) {
  requireMainThread("UINavigationController.popToRootViewController");
  if (stack_.size() < 2) return {};
  // Copied before resizing, so the popped controllers, bottom first, are still held when released
  // and returned.
  std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
  stack_.resize(1);
  for (const auto& viewController : popped) release(viewController);
  transition(animated);
  return popped;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
  requireMainThread("UINavigationController.setNavigationBarHidden");
  navigationBarHidden_ = hidden;
  // Before the view loads there is nothing to lay out; loadView reads the flag then. The animated
  // flag plays no part.
  if (const auto container = viewIfLoaded()) showTopViewController(container);
}

void UINavigationController::transition(bool animated) {
  const auto container = viewIfLoaded();
  const auto top = topViewController();
  // Will-appear hooks go out only while the view is in a window and the top differs from the
  // controller shown.
  if (container && container->window() && top != shown_) {
    if (shown_) shown_->viewWillDisappear(animated);
    if (top) top->viewWillAppear(animated);
  }
  // The block holds this controller strongly so it outlives the call. It compares against shown_
  // as it is when the block runs, so a block that finds the top already shown sends no hooks.
  PresentationAccess::endTransition(animated, [self = shared_from_this(), animated] {
    auto& navigation = static_cast<UINavigationController&>(*self);
    const auto container = navigation.viewIfLoaded();
    if (!container) return;
    const auto hidden = navigation.shown_;
    navigation.showTopViewController(container);
    // No did-hooks when nothing changed or the view has left the window, matching the will-hooks,
    // which are only sent inside a window.
    if (navigation.shown_ == hidden || !container->window()) return;
    if (hidden) hidden->viewDidDisappear(animated);
    if (navigation.shown_) navigation.shown_->viewDidAppear(animated);
  });
}

void UINavigationController::loadView() {
  UIViewController::loadView();
  navigationBar_ = std::make_shared<UIView>();
  navigationBar_->setBackgroundColor(UIColor{0.97, 0.97, 0.97, 1});
  // The bar must exist before showTopViewController runs; loading late still shows whatever the
  // stack already holds.
  showTopViewController(viewIfLoaded());
}

void UINavigationController::showTopViewController(const std::shared_ptr<UIView>& container) {
  const foundation::CGSize size = container->bounds().size;
  const double barHeight = navigationBarHidden_ ? 0 : kNavigationBarHeight;
  if (navigationBarHidden_) {
    navigationBar_->removeFromSuperview();
  } else {
    navigationBar_->setFrame({{0, 0}, {size.width, barHeight}});
    container->addSubview(navigationBar_);
  }
  const auto top = topViewController();
  if (shown_ && shown_ != top) {
    const auto formerView = shown_->viewIfLoaded();
    // The former view is removed only if it is still in this container, so a view since moved
    // elsewhere is left there.
    if (formerView && formerView->superview() == container) formerView->removeFromSuperview();
  }
  shown_ = top;
  if (top) {
    const auto topView = top->view();
    const foundation::CGRect frame{{0, barHeight}, {size.width, size.height - barHeight}};
    // The frame is set, and a hosting view rendered, only when it differs. Example: a 320 x 480
    // container with the bar showing gives a frame at y 44, 320 x 436.
    if (topView->frame() != frame) {
      topView->setFrame(frame);
      if (auto* hosting = dynamic_cast<UIHostingView*>(topView.get())) hosting->render();
    }
    container->addSubview(topView);
  }
}

}  // namespace uikit
