// A view that shows an image, placed within its bounds by the view's content mode.
// Thread rules and ownership are the views' (UIView.hpp).
#pragma once

#include <memory>

#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIView.hpp"

namespace uikit {

class UIImageView : public UIView {
 public:
  explicit UIImageView(foundation::CGRect frame = {}) : UIView(frame) {}
  explicit UIImageView(std::shared_ptr<UIImage> image);

  // Null (the default) shows nothing.
  std::shared_ptr<UIImage> image() const;
  void setImage(std::shared_ptr<UIImage> image);

  // Where the image lands within `bounds` for the content mode: scaleToFill (and redraw) fills the
  // bounds; scaleAspectFit fits the whole image, centred; scaleAspectFill covers the bounds,
  // centred, the overflow clipped when drawn; the other modes keep the image's point size and
  // align it to the named edge or corner, or centre it.
  static foundation::CGRect contentRect(ContentMode mode, foundation::CGSize imageSize,
                                        foundation::CGRect bounds);

  // Draws the image, its orientation applied, into the content rectangle.
  void draw(foundation::CGRect rect) override;

 private:
  std::shared_ptr<UIImage> image_;
};

}  // namespace uikit
