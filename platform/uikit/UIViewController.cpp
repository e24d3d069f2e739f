/*
 * Implements a controller's lazily made view and its parent and child links, checking the main
 * thread at every public entry. Only view() runs loadView and then viewDidLoad; setView,
 * isViewLoaded and viewIfLoaded read or replace view_ without hooks. Children are held strongly in
 * children_ and the parent weakly in parent_, so addChild and removeFromParent always update both
 * sides together.
 */
#include "platform/uikit/UIViewController.hpp"

#include <algorithm>

#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/MainThread.hpp"
#include "platform/uikit/UIScreen.hpp"

namespace uikit {

UIViewController::UIViewController() { requireMainThread("UIViewController"); }

UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view() {
  requireMainThread("UIViewController.view");
  // A view given earlier with setView skips both loadView and viewDidLoad.
  if (!view_) {
    loadView();
    // Checked before viewDidLoad, so that hook never sees a null view.
    foundation::precondition(view_ != nullptr, "UIViewController.loadView must set the controller's view");
    viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  requireMainThread("UIViewController.setView");
  view_ = std::move(view);
}

bool UIViewController::isViewLoaded() const {
  requireMainThread("UIViewController.isViewLoaded");
  return view_ != nullptr;
}

std::shared_ptr<UIView> UIViewController::viewIfLoaded() const {
  requireMainThread("UIViewController.viewIfLoaded");
  return view_;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(UIScreen::main()->bounds())); }

void UIViewController::viewDidLoad() {}
void UIViewController::viewWillAppear(bool) {}
void UIViewController::viewDidAppear(bool) {}
void UIViewController::viewWillDisappear(bool) {}
void UIViewController::viewDidDisappear(bool) {}

std::shared_ptr<UIViewController> UIViewController::parent() const {
  requireMainThread("UIViewController.parent");
  return parent_.lock();
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::children() const {
  requireMainThread("UIViewController.children");
  return children_;
}

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
  requireMainThread("UIViewController.addChild");
  // Re-adding a current child takes it out and pushes it again, moving it to the end of children_.
  if (!child || child.get() == this) return;
  child->removeFromParent();
  children_.push_back(child);
  // weak_from_this is empty unless this controller is owned by a shared_ptr.
  child->parent_ = weak_from_this();
}

void UIViewController::removeFromParent() {
  requireMainThread("UIViewController.removeFromParent");
  const auto parent = parent_.lock();
  if (!parent) return;
  // Erases every copy of this controller from the parent's list.
  std::erase(parent->children_, shared_from_this());
  parent_.reset();
}

}  // namespace uikit
