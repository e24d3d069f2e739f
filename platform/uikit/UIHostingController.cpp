#include "platform/uikit/UIHostingController.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/uikit/UIScreen.hpp"

namespace uikit {
namespace {

// A phone's screen in points, for a view laid out before the host has set the screen's size.
constexpr foundation::CGSize kFallbackSize{390, 844};
constexpr double kMargin = 16;
constexpr double kTitleTop = 60;
constexpr double kTitleHeight = 40;
constexpr double kLineHeight = 24;
constexpr double kButtonHeight = 48;
constexpr double kButtonSpacing = 12;
constexpr double kFieldLabelHeight = 20;
constexpr double kFieldHeight = 44;
constexpr double kFieldInset = 10;
constexpr double kFieldSpacing = 8;
// Room around the rows of a text that needs more than the least height.
constexpr double kTextPadding = 6;

constexpr UILabel::Style kTitleStyle{24, true, UIColor::black(), false};
constexpr UILabel::Style kLineStyle{15, false, UIColor{0.25, 0.25, 0.25, 1}, false};
constexpr UILabel::Style kFieldLabelStyle{13, false, UIColor{0.4, 0.4, 0.4, 1}, false};
constexpr UILabel::Style kFieldTextStyle{17, false, UIColor::black(), false};
constexpr UIColor kFieldColor{0.93, 0.93, 0.95, 1};
// Behind texts, so that they read over a camera picture too (a screen laid over one has a clear
// background); white on a white screen.
constexpr UIColor kTextPlateColor{1, 1, 1, 0.75};

// A label of `text` in `parent` at `origin`, `width` wide and as high as its rows need, at least
// `minimumHeight`, on `background`. Gives its height.
double addLabel(UIView& parent, const std::string& text, const UILabel::Style& style,
                foundation::CGPoint origin, double width, double minimumHeight,
                std::optional<UIColor> background = kTextPlateColor) {
  auto label = std::make_shared<UILabel>(text, style);
  const double needed = label->sizeThatFits({width, 0}).height + kTextPadding;
  const double height = std::max(minimumHeight, std::ceil(needed));
  label->setFrame({origin, {width, height}});
  label->setBackgroundColor(background);
  parent.addSubview(label);
  return height;
}

// A text field: its name above a box that shows what was typed into it. Gives its height.
double addField(UIView& parent, const std::string& name, const std::string& text, double top, double width) {
  const double labelHeight =
      addLabel(parent, name, kFieldLabelStyle, {kMargin, top}, width, kFieldLabelHeight);
  auto box = std::make_shared<UIView>();
  box->setBackgroundColor(kFieldColor);
  const double textHeight = addLabel(*box, text, kFieldTextStyle, {kFieldInset, 0}, width - 2 * kFieldInset,
                                     kFieldHeight, std::nullopt);
  box->setFrame({{kMargin, top + labelHeight}, {width, textHeight}});
  parent.addSubview(box);
  return labelHeight + textHeight;
}

}  // namespace

std::shared_ptr<UIHostingView> UIHostingView::create(AnyView rootView) {
  auto view = std::make_shared<UIHostingView>(std::move(rootView));
  view->setFrame(UIScreen::main()->bounds());
  view->setBackgroundColor(UIColor::white());
  if (const auto state = view->rootView_.displayState()) {
    view->observation_ = state->observe([weak = std::weak_ptr<UIHostingView>(view)] {
      if (const auto alive = weak.lock()) alive->render();
    });
  }
  view->render();
  return view;
}

void UIHostingView::render() {
  const auto children = subviews();
  for (const auto& child : children) child->removeFromSuperview();

  const ViewBody body = rootView_.body();
  foundation::CGSize size = bounds().size;
  if (size.width <= 0 || size.height <= 0) size = kFallbackSize;
  const double width = size.width - 2 * kMargin;

  // Top down: the title, the lines, then the text fields of the buttons; each as high as its text
  // needs, so that nothing is drawn over another.
  double top = kTitleTop;
  top += addLabel(*this, body.title, kTitleStyle, {kMargin, top}, width, kTitleHeight) + kButtonSpacing;
  for (const auto& text : body.shownLines.value_or(body.lines)) {
    top += addLabel(*this, text, kLineStyle, {kMargin, top}, width, kLineHeight);
  }
  for (const auto& action : body.buttons) {
    for (std::size_t field = 0; field < action.fields.size(); ++field) {
      const std::string text = field < action.fieldTexts.size() ? action.fieldTexts[field] : std::string();
      top += kFieldSpacing + addField(*this, action.fields[field], text, top + kFieldSpacing, width);
    }
  }
  // Buttons stack up from the bottom edge, the first one highest.
  double bottom = size.height - kMargin - body.buttons.size() * (kButtonHeight + kButtonSpacing);
  for (const auto& action : body.buttons) {
    auto button = std::make_shared<UIButton>(action.title);
    button->setFrame({{kMargin, bottom + kButtonSpacing}, {width, kButtonHeight}});
    addSubview(button);
    bottom += kButtonHeight + kButtonSpacing;
  }
}

void UIHostingView::didMoveToWindow() {
  if (window()) rootView_.appeared();
}

}  // namespace uikit
