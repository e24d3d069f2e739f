// A view controller: owns one screen's view, made on first use, and hears when it appears.
//
// Containers (a window's root, navigation, presentation) hold their controllers, link children to
// parents with addChild / removeFromParent, and call the appearance hooks around showing and hiding
// a controller's view; subclasses override the hooks and loadView. A controller belongs to the main
// thread: making or using one elsewhere is a precondition failure ("Fatal error: ..."). Releasing
// the last reference may happen on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Presentation.hpp"
#include "platform/uikit/UIView.hpp"

namespace uikit {

class UIViewController : public std::enable_shared_from_this<UIViewController> {
 public:
  UIViewController();
  virtual ~UIViewController();
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;

  // The controller's view: on first use loadView makes it and viewDidLoad follows; the same view
  // afterwards.
  std::shared_ptr<UIView> view();
  // Replaces the view (no loading hooks run).
  void setView(std::shared_ptr<UIView> view);
  bool isViewLoaded() const;
  // The view if it has been made, else null; never loads it.
  std::shared_ptr<UIView> viewIfLoaded() const;

  // Makes the view and sets it with setView. The default makes a plain view of the main screen's
  // bounds. An override must set a view: leaving none is a precondition failure.
  virtual void loadView();
  // After the view has been loaded. Does nothing by default.
  virtual void viewDidLoad();
  // Around the view's showing and hiding, as the container says. Do nothing by default.
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);

  // The container controller this one is a child of, or null; held weakly.
  std::shared_ptr<UIViewController> parent() const;
  // The children in the order added; held strongly.
  std::vector<std::shared_ptr<UIViewController>> children() const;
  // Makes `child` a child of this controller, taking it from a former parent first. Adding the
  // controller itself or null is ignored.
  void addChild(const std::shared_ptr<UIViewController>& child);
  // Leaves the parent (nothing without one). The view stays where it is.
  void removeFromParent();

  // Presentation of one controller over another; transitions end as Presentation.hpp says.
  //
  // Presents `viewController` over this one (over its navigation controller when this one is in a
  // navigation stack). presentedViewController() and presentingViewController() change at once;
  // when the transition ends the presented view is shown over the window of this one (in place of
  // it for a full-screen presentation) and then `completion` runs. Asked for while a dismissal of
  // what this controller presented is still running, the transition begins when that dismissal has
  // ended. When the transition ends with this controller's view in no window, nothing shows, a
  // warning line goes to standard error and `completion` still runs. Presenting from a controller
  // that already presents one writes a warning line to standard error, does nothing else and drops
  // the completion; presenting a controller that is already presented or in a navigation stack
  // stops the process.
  void present(const std::shared_ptr<UIViewController>& viewController, bool animated,
               std::function<void()> completion = {});
  // Dismisses what this controller presents or, when it presents nothing, this controller from its
  // presenter; whatever was presented above goes too. The links break at once; when the transition
  // ends the presenter shows again and then `completion` runs. With nothing to dismiss (a controller
  // dismissed already, or never presented) nothing changes and `completion` still runs, on the next
  // turn of the main run loop.
  void dismiss(bool animated, std::function<void()> completion = {});
  std::shared_ptr<UIViewController> presentedViewController() const;
  std::shared_ptr<UIViewController> presentingViewController() const;
  // The navigation controller whose stack holds this controller, if any.
  std::shared_ptr<UINavigationController> navigationController() const;
  // `automatic` by default. A full-screen presentation takes the presenter's view out of the
  // window until it is dismissed; the others show over it.
  UIModalPresentationStyle modalPresentationStyle() const;
  void setModalPresentationStyle(UIModalPresentationStyle style);
  // "<ClassName: 0x...>": the name of the object's class and its address.
  std::string description() const;

 private:
  friend struct detail::PresentationAccess;

  std::shared_ptr<UIView> view_;
  std::weak_ptr<UIViewController> parent_;
  std::vector<std::shared_ptr<UIViewController>> children_;
  detail::PresentationLinks presentation_;
};

}  // namespace uikit
