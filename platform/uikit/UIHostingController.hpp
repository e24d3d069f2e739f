// Hosting a view value (View.hpp) in a view controller.
//
// UIHostingController<Content> shows its root screen in its view, a UIHostingView. The hosting view
// holds its own copy of the screen: it stays usable (shown, redrawn, acted on) after the controller
// is dropped, as when only the view is laid over another screen. The view shows the screen's body as
// a simple tree of views (a title, the lines a person sees, each text field's name over a box with
// what was typed into it, a button per action; texts wrapped to the screen's width, on a light plate
// that keeps them readable over a camera picture), builds it again whenever the screen's shared
// display state changes, and calls the screen's appear action each time it enters a window. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/View.hpp"

namespace uikit {

class UIHostingView : public UIView {
 public:
  // A view that shows `rootView`, the size of the main screen.
  static std::shared_ptr<UIHostingView> create(AnyView rootView);

  const AnyView& rootView() const { return rootView_; }

  // Builds the subviews again from the screen's body, laid out in the view's bounds.
  void render();

  explicit UIHostingView(AnyView rootView) : rootView_(std::move(rootView)) {}

 protected:
  void didMoveToWindow() override;

 private:
  AnyView rootView_;
  ViewState::Token observation_;
};

template <View Content>
class UIHostingController : public UIViewController {
 public:
  explicit UIHostingController(Content rootView) : rootView_(std::move(rootView)) {}

  // The screen as given (a copy of it is in the view).
  const Content& rootView() const { return rootView_; }

 protected:
  void loadView() override { setView(UIHostingView::create(AnyView(rootView_))); }

 private:
  Content rootView_;
};

}  // namespace uikit
