// A view controller: owns a view, made on first use. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/Presentation.hpp"
#include "platform/uikit/UIView.hpp"

namespace uikit {

class UIViewController : public std::enable_shared_from_this<UIViewController> {
 public:
  UIViewController() = default;
  virtual ~UIViewController() = default;
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;

  // The controller's view, made by loadView() on the first call; the same view afterwards.
  std::shared_ptr<UIView> view();
  bool isViewLoaded() const { return view_ != nullptr; }

  // Presentation (Presentation.hpp; made in Presentation.cpp).
  //
  // Presents `viewController` over this one (over the navigation controller when this one is in a
  // navigation stack). presentedViewController() and presentingViewController() change at once; the
  // transition ends later (see Presentation.hpp), when the presented stack's top appears and then
  // `completion` runs. Presenting from a controller that already presents one does nothing and drops
  // the completion; presenting a controller that is already presented stops the process.
  void present(const std::shared_ptr<UIViewController>& viewController, bool animated,
               std::function<void()> completion = {});
  // Dismisses what this controller presents, or, when it presents nothing, this controller from its
  // presenter; everything presented above goes with it. The links break at once; the stack below
  // appears and then `completion` runs when the transition ends. When there is nothing to dismiss
  // (a controller dismissed already, or never presented) nothing changes on screen and `completion`
  // still runs, on the next turn of the main run loop.
  void dismiss(bool animated, std::function<void()> completion = {});
  std::shared_ptr<UIViewController> presentedViewController() const;
  std::shared_ptr<UIViewController> presentingViewController() const;
  // The navigation controller whose stack holds this controller, if any.
  std::shared_ptr<UINavigationController> navigationController() const;
  UIModalPresentationStyle modalPresentationStyle() const { return presentation_.style; }
  void setModalPresentationStyle(UIModalPresentationStyle style);
  // "<ClassName: 0x...>": the dynamic class's name and the object's address.
  std::string description() const;

 protected:
  // Makes the view; the default is an empty view the size of the screen.
  virtual std::shared_ptr<UIView> loadView();

 private:
  friend struct detail::PresentationAccess;
  std::shared_ptr<UIView> view_;
  detail::PresentationLinks presentation_;
};

}  // namespace uikit
