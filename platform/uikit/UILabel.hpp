// Text in a view tree: labels and buttons. Drawn by drawHierarchy; main thread inside a window,
// any thread outside one.
#pragma once

#include <string>

#include "platform/uikit/UIColor.hpp"
#include "platform/uikit/UIView.hpp"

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

}  // namespace uikit
