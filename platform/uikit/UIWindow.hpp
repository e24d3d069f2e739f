// A window: the root of a view tree that the screen shows. A window and every view inside it
// belong to the main thread; making or using one from another thread is a precondition failure.
#pragma once

#include <memory>

#include "platform/uikit/UIView.hpp"

namespace uikit {

class UIViewController;

class UIWindow : public UIView {
 public:
  // A window of the given frame; on the main thread only.
  explicit UIWindow(foundation::CGRect frame);

  std::shared_ptr<UIViewController> rootViewController() const;
  // Shows the controller's view (made on first use) filling the window, in place of the former
  // root's view; the former root hears viewWillDisappear / viewDidDisappear and the new one
  // viewWillAppear / viewDidAppear, not animated. Null removes the root.
  void setRootViewController(std::shared_ptr<UIViewController> controller);

 private:
  std::shared_ptr<UIViewController> rootViewController_;
};

}  // namespace uikit
