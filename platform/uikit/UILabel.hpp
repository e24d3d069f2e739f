// Text in a view tree: labels and buttons. Drawn by drawHierarchy; main thread inside a window,
// any thread outside one.
#pragma once

#include <string>

#include "platform/uikit/UIColor.hpp"
#include "platform/uikit/UIView.hpp"

namespace uikit {

// Text in a view tree, drawn in a sans-serif font: broken into rows at spaces (and line feeds) so that
// it fits the label's width, a word wider than the width broken at the edge; the rows vertically
// centred in the label. Rows that do not fit the label's height are cut off: size the label with
// sizeThatFits.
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

  // The size the text takes when its rows fit within `size.width`: the widest row's width and the
  // rows' height (zero for no text). `size.height` plays no part.
  foundation::CGSize sizeThatFits(foundation::CGSize size) const;

  void draw(foundation::CGRect rect) override;

 private:
  std::string text_;
  Style style_;
};

// A button in a view tree: its title, each row centred, in white on a filled bar. Pressing it goes
// through the hosted screen (UserActions.hpp).
class UIButton : public UILabel {
 public:
  static constexpr UIColor kTint{0, 0.48, 1, 1};

  explicit UIButton(std::string title);
  const std::string& title() const { return text(); }
};

}  // namespace uikit
