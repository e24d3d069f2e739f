// Hosting a view value (View.hpp) in a view controller.
//
// UIHostingController<Content> shows its root screen in its view, a UIHostingView. The hosting view
// holds its own copy of the screen: it stays usable (shown, redrawn, acted on) after the controller
// is dropped, as when only the view is laid over another screen. The view shows the screen's body as
// a simple tree of views (a title, one line per state line, a button per action), builds it again
// whenever the screen's shared display state changes, and calls the screen's appear action each
// time it enters a window. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/View.hpp"

namespace uikit {

// One line of text in a view tree, drawn in a sans-serif font.
class UILabel : public UIView {
 public:
  struct Style {
    double fontSize = 17;
    bool bold = false;
    UIColor color = UIColor::black();
    bool centered = false;
  };

  explicit UILabel(std::string text);
  UILabel(std::string text, Style style) : text_(std::move(text)), style_(style) {}
  const std::string& text() const { return text_; }
  const Style& style() const { return style_; }

  void draw(foundation::CGRect rect) override;

 private:
  std::string text_;
  Style style_;
};

// A button in a view tree: its title, centred in white on a filled bar. Pressing it goes
// through the hosted screen (UserActions.hpp).
class UIButton : public UILabel {
 public:
  static constexpr UIColor kTint{0, 0.48, 1, 1};

  explicit UIButton(std::string title);
  const std::string& title() const { return text(); }
};

class UIHostingView : public UIView {
 public:
  // A view that shows `rootView`, the size of the main screen.
  static std::shared_ptr<UIHostingView> create(AnyView rootView);

  const AnyView& rootView() const { return rootView_; }

  // Builds the subviews again from the screen's body.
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
