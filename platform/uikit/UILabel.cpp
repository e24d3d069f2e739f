/*
 * Measures and draws label text through the text-image helpers, which break it into rows and
 * render it into an image of the drawn rectangle's size. A button is a bold, centred, white
 * 17-point label on the tint colour.
 */
#include "platform/uikit/UILabel.hpp"

#include "platform/uikit/TextImage.hpp"
#include "platform/uikit/UIImage.hpp"

namespace uikit {

UILabel::UILabel(std::string text) : UILabel(std::move(text), Style{}) {}

foundation::CGSize UILabel::sizeThatFits(foundation::CGSize size) const {
  checkThread("sizeThatFits");
  return detail::measureText(text_, size.width, style_);
}

void UILabel::draw(foundation::CGRect rect) {
  if (const auto image = detail::makeTextImage(text_, rect.size, style_)) image->draw(rect);
}

UIButton::UIButton(std::string title) : UILabel(std::move(title), {17, true, UIColor::white(), true}) {
  setBackgroundColor(kTint);
}

}  // namespace uikit
