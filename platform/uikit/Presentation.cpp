#include "platform/uikit/Presentation.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace uikit {

namespace detail {
namespace {

// Where a controller's stack begins: up through navigation parents and presenters.
std::shared_ptr<UIViewController> rootOf(std::shared_ptr<UIViewController> controller) {
  while (true) {
    auto& links = PresentationAccess::links(*controller);
    if (auto parent = links.navigationParent.lock()) {
      controller = std::move(parent);
    } else if (auto presenter = links.presenting.lock()) {
      controller = std::move(presenter);
    } else {
      return controller;
    }
  }
}

// The last controller presented over `root`, or the top of its navigation stack.
std::shared_ptr<UIViewController> topOf(std::shared_ptr<UIViewController> root) {
  while (auto presented = PresentationAccess::links(*root).presented) root = std::move(presented);
  if (auto* navigation = dynamic_cast<UINavigationController*>(root.get()))
    return navigation->topViewController();
  return root;
}

void appearHostedScreens(const std::shared_ptr<UIView>& view) {
  if (auto* hosting = dynamic_cast<UIHostingView*>(view.get())) hosting->rootView().appeared();
  // A copy: an appear action may change the tree.
  const auto subviews = view->subviews();
  for (const auto& subview : subviews) appearHostedScreens(subview);
}

}  // namespace

PresentationLinks& PresentationAccess::links(UIViewController& controller) {
  return controller.presentation_;
}

void PresentationAccess::requireMainThread(const char* operation) {
  if (!dispatch::isMainThread()) {
    foundation::preconditionFailure(std::string(operation) + " must be used from the main thread only");
  }
}

void PresentationAccess::endTransition(bool animated, std::function<void()> finish) {
  if (animated) {
    dispatch::mainQueue()->asyncAfter(dispatch::Time::now() + kTransitionDuration, std::move(finish));
  } else {
    dispatch::mainQueue()->async(std::move(finish));
  }
}

std::shared_ptr<UIViewController> PresentationAccess::visibleTop(
    const std::shared_ptr<UIViewController>& controller) {
  const auto root = rootOf(controller);
  if (links(*root).offScreen) return nullptr;
  return topOf(root);
}

void PresentationAccess::settle(const std::shared_ptr<UIViewController>& controller) {
  const auto root = rootOf(controller);
  const auto top = visibleTop(root);
  auto& rootLinks = links(*root);
  if (!top || top == rootLinks.lastAppeared.lock()) return;
  rootLinks.lastAppeared = top;
  appearHostedScreens(top->view());
}

}  // namespace detail

using detail::PresentationAccess;

void UIViewController::present(const std::shared_ptr<UIViewController>& viewController, bool animated,
                               std::function<void()> completion) {
  PresentationAccess::requireMainThread("UIViewController.present");
  foundation::precondition(viewController != nullptr,
                           "UIViewController.present: the view controller is null");
  // A controller in a navigation stack presents through its navigation controller.
  std::shared_ptr<UIViewController> presenter = shared_from_this();
  while (auto parent = presenter->presentation_.navigationParent.lock()) presenter = parent;
  auto& presented = viewController->presentation_;
  foundation::precondition(
      presented.presenting.expired() && presented.navigationParent.expired() && viewController != presenter,
      "UIViewController.present: the view controller is already presented or in a stack");
  if (presenter->presentation_.presented) return;
  presenter->presentation_.presented = viewController;
  presented.presenting = presenter;
  presented.offScreen = false;
  PresentationAccess::endTransition(animated, [viewController, completion = std::move(completion)] {
    PresentationAccess::settle(viewController);
    if (completion) completion();
  });
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
  PresentationAccess::requireMainThread("UIViewController.dismiss");
  std::shared_ptr<UIViewController> presenter = shared_from_this();
  while (auto parent = presenter->presentation_.navigationParent.lock()) presenter = parent;
  if (!presenter->presentation_.presented) presenter = presenter->presentation_.presenting.lock();
  if (!presenter) {
    if (completion) PresentationAccess::endTransition(false, std::move(completion));
    return;
  }
  // Everything presented above goes too, and is off screen from now on.
  auto covered = std::move(presenter->presentation_.presented);
  while (covered) {
    covered->presentation_.presenting.reset();
    covered->presentation_.offScreen = true;
    covered = std::move(covered->presentation_.presented);
  }
  PresentationAccess::endTransition(animated, [presenter, completion = std::move(completion)] {
    PresentationAccess::settle(presenter);
    if (completion) completion();
  });
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
  PresentationAccess::requireMainThread("UIViewController.presentedViewController");
  return presentation_.presented;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
  PresentationAccess::requireMainThread("UIViewController.presentingViewController");
  return presentation_.presenting.lock();
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  PresentationAccess::requireMainThread("UIViewController.navigationController");
  return presentation_.navigationParent.lock();
}

void UIViewController::setModalPresentationStyle(UIModalPresentationStyle style) {
  PresentationAccess::requireMainThread("UIViewController.modalPresentationStyle");
  presentation_.style = style;
}

std::string UIViewController::description() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // The class's own name, without its namespaces (template arguments keep theirs).
  const auto templateStart = name.find('<');
  const auto scope = name.rfind("::", templateStart);
  if (scope != std::string::npos) name.erase(0, scope + 2);
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + name + ": " + address + ">";
}

}  // namespace uikit
