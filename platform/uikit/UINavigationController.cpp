#include "platform/uikit/UINavigationController.hpp"

#include <algorithm>

#include "platform/foundation/Precondition.hpp"

namespace uikit {

using detail::PresentationAccess;

void UINavigationController::adopt(const std::shared_ptr<UIViewController>& viewController) {
  foundation::precondition(viewController != nullptr, "UINavigationController: a null view controller");
  foundation::precondition(dynamic_cast<UINavigationController*>(viewController.get()) == nullptr,
                           "UINavigationController: pushing a navigation controller is not supported");
  auto& links = PresentationAccess::links(*viewController);
  const auto parent = links.navigationParent.lock();
  foundation::precondition(parent == nullptr || parent.get() == this,
                           "UINavigationController: the view controller is in another navigation stack");
  links.navigationParent = std::static_pointer_cast<UINavigationController>(shared_from_this());
}

void UINavigationController::release(const std::shared_ptr<UIViewController>& viewController) {
  PresentationAccess::links(*viewController).navigationParent.reset();
  if (viewController->isViewLoaded()) viewController->view()->removeFromSuperview();
}

void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers, bool animated) {
  PresentationAccess::requireMainThread("UINavigationController.setViewControllers");
  for (std::size_t index = 0; index < viewControllers.size(); ++index) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      foundation::precondition(viewControllers[earlier] != viewControllers[index],
                               "UINavigationController: a view controller appears twice in the stack");
    }
  }
  for (const auto& viewController : stack_) {
    if (std::find(viewControllers.begin(), viewControllers.end(), viewController) == viewControllers.end()) {
      release(viewController);
    }
  }
  for (const auto& viewController : viewControllers) adopt(viewController);
  stack_ = std::move(viewControllers);
  transition(animated);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& viewController,
                                                bool animated) {
  PresentationAccess::requireMainThread("UINavigationController.pushViewController");
  foundation::precondition(std::find(stack_.begin(), stack_.end(), viewController) == stack_.end(),
                           "UINavigationController: pushing a view controller that is already in the stack");
  adopt(viewController);
  stack_.push_back(viewController);
  transition(animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
  PresentationAccess::requireMainThread("UINavigationController.popViewController");
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  stack_.pop_back();
  release(popped);
  transition(animated);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(
    bool animated) {
  PresentationAccess::requireMainThread("UINavigationController.popToRootViewController");
  if (stack_.size() < 2) return {};
  std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
  stack_.resize(1);
  for (const auto& viewController : popped) release(viewController);
  transition(animated);
  return popped;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
  PresentationAccess::requireMainThread("UINavigationController.setNavigationBarHidden");
  navigationBarHidden_ = hidden;
  if (isViewLoaded()) showTopViewController(view());
}

void UINavigationController::transition(bool animated) {
  PresentationAccess::endTransition(animated, [self = shared_from_this()] {
    auto& navigation = static_cast<UINavigationController&>(*self);
    if (navigation.isViewLoaded()) navigation.showTopViewController(navigation.view());
    PresentationAccess::settle(self);
  });
}

std::shared_ptr<UIView> UINavigationController::loadView() {
  auto container = UIViewController::loadView();
  navigationBar_ = std::make_shared<UIView>();
  showTopViewController(container);
  return container;
}

void UINavigationController::showTopViewController(const std::shared_ptr<UIView>& container) {
  const foundation::CGSize size = container->frame().size;
  const double barHeight = navigationBarHidden_ ? 0 : kNavigationBarHeight;
  if (navigationBarHidden_) {
    navigationBar_->removeFromSuperview();
  } else {
    navigationBar_->setFrame({{0, 0}, {size.width, barHeight}});
    container->addSubview(navigationBar_);
  }
  const auto top = topViewController();
  const auto topView = top ? top->view() : nullptr;
  if (shownView_ && shownView_ != topView && shownView_->superview() == container)
    shownView_->removeFromSuperview();
  shownView_ = topView;
  if (topView) {
    topView->setFrame({{0, barHeight}, {size.width, size.height - barHeight}});
    container->addSubview(topView);
  }
}

}  // namespace uikit
